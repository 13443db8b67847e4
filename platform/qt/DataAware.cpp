/*
 * Runs user actions so that their errors are shown as error boxes, and keeps a per-thread count of
 * nested loading scopes.
 */
#include "platform/qt/DataAware.h"

#include <QWidget>
#include <exception>

#include "platform/dataset/DataSetTypes.h"
#include "platform/qt/DialogService.h"

namespace kv {

namespace {
// This is per thread, so loading on one thread does not make active() true on another; nested
// scopes add up.
thread_local int loadingDepth = 0;
}

bool runGuarded(QWidget* owner, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const AbortException&) {
    return false;
  } catch (const std::exception& e) {
    MessageRequest r;
    r.caption = owner && owner->window() ? owner->window()->windowTitle().toStdString() : "";
    r.text = e.what();
    r.kind = DialogKind::Error;
    r.buttons = dbOK;
    r.owner = owner;
    DialogService::instance().messageBox(r);
    return false;
  }
}

ComponentLoading::ComponentLoading() { ++loadingDepth; }
ComponentLoading::~ComponentLoading() { --loadingDepth; }
bool ComponentLoading::active() { return loadingDepth > 0; }

}  // namespace kv
