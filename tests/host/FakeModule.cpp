// A module library for the shell's tests, built in several variants (one per
// way a program can fail to start). Its window's title is the host parameter
// text, so tests read back what the host handed over through GetConnectInfo.

#include <QCloseEvent>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "module/ControllerContract.h"

namespace {

// Implements the controller contract around at most one FakeWindow at a time. CreateModule makes
// the window, and the window's destroyed signal clears the pointer, sets ReturnCode to 7 and sends
// the destroy notice. The window is destroyed either by FreeModule's delete or by its own
// delete-on-close, so the host learns of both paths the same way. A user closing the window sends
// the close notice through closeEvent, and FreeModule sends it unless told to skip. Most other
// calls answer -1 or do nothing until a window exists. The build macros make CreateModule fail,
// SetOpenMode throw, GetController throw or the export vanish.
class FakeController;

class FakeWindow : public QWidget {
 public:
  explicit FakeWindow(FakeController* c) : QWidget(nullptr, Qt::Window), controller_(c) {
    setObjectName("frmFake");
    setAttribute(Qt::WA_DeleteOnClose);
  }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  FakeController* controller_;
};

class FakeController : public kv::TDLLBaseController {
 public:
  ~FakeController() override { FreeModule(false); }

  void GetCaption(std::u16string& caption) override { caption.clear(); }
  bool GetVisible() override { return window_ && window_->isVisible(); }
  void SetVisible(bool value) override {
    if (window_) window_->setVisible(value);
  }
  uintptr_t GetHandle() override { return window_ ? window_->winId() : 0; }
  int CreateModule(const kv::Variant& param) override {
#ifdef FAKE_CREATE_FAILS
    return -1;
#endif
    // A second create keeps the first window and the user read the first time, and still answers
    // success.
    if (window_) return 0;
    user_ = param[0].toString();
    window_ = new FakeWindow(this);
    QObject::connect(window_, &QObject::destroyed, [this] {
      window_ = nullptr;
      ReturnCode = 7;
      Notify(kv::kNotifyDestroy);
    });
    Notify(kv::kNotifyCreated);
    return 0;
  }
  int SetParam(const kv::Variant& param) override {
    if (!window_) return -1;
    const kv::Variant& x = param[1];
    // The second parameter may be an array; then only its first element becomes the text.
    paramText_ = x.isArray() ? x[0].toString() : x.toString();
    return 0;
  }
  int SetOpenMode(int mode, int rights, const kv::Variant&) override {
#ifdef FAKE_OPEN_MODE_THROWS
    throw std::runtime_error("open mode refused");
#endif
    mode_ = mode;
    rights_ = rights;
    return window_ ? 0 : -1;
  }
  void RunModal(kv::Variant& result) override {
    if (!window_) return;
    // Echoes the parameter text with a "modal:" prefix, then frees the window, so IsFreed turns
    // true at once.
    result = kv::Variant("modal:" + paramText_);
    FreeModule(false);
  }
  void FreeModule(bool skipClose) override {
    if (!window_) return;
    if (!skipClose) Notify(kv::kNotifyClose);
    delete window_;
  }
  int GetConnectInfo(kv::Variant& info) override {
    if (!window_) return -1;
    info = kv::Variant::arrayOf(
        {user_, std::to_string(mode_) + "/" + std::to_string(rights_), "FAKE", paramText_});
    return 0;
  }
  bool IsFreed() override { return window_ == nullptr; }

  void closing() { Notify(kv::kNotifyClose); }

 private:
  FakeWindow* window_ = nullptr;
  std::string user_, paramText_;
  int mode_ = -1, rights_ = -1;
};

void FakeWindow::closeEvent(QCloseEvent* e) {
  controller_->closing();
  e->accept();
}

}  // namespace

#ifndef FAKE_NO_EXPORT
extern "C" __attribute__((visibility("default"))) kv::TDLLBaseController* GetController() {
#ifdef FAKE_GET_THROWS
  throw std::runtime_error("no controller class");
#endif
  return new FakeController();
}
#endif
