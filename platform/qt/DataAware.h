#pragma once
// What the data-aware controls share: the error rule of user actions and the
// "window being loaded" state in which edits take their captions from
// their fields.

#include <functional>

class QWidget;

namespace kv {

// Runs a user action on a dataset. An AbortException (a message was already
// shown) is swallowed; any other error is shown as an error box through the
// dialog service. Returns whether fn completed.
bool runGuarded(QWidget* owner, const std::function<void()>& fn);

// While one of these lives, the window being built counts as loading from
// its description: data-aware edits then take their captions from their
// fields' display labels when their data field is set.
class ComponentLoading {
 public:
  ComponentLoading();
  ~ComponentLoading();
  ComponentLoading(const ComponentLoading&) = delete;
  ComponentLoading& operator=(const ComponentLoading&) = delete;
  static bool active();
};

// Makes every data-aware class known to the property facade (idempotent;
// the classes call it when they are created).
void registerDataAwareProperties();

}  // namespace kv
