#pragma once
// The contract between the host shell and a module library. The host calls
// the controller's operations through this class by their position in its
// table of virtual operations, and reads its fields directly: do not reorder,
// insert or remove anything here.

#include <cstdint>
#include <string>

#include "platform/Variant.h"

class QObject;

namespace kv {

class TDLLBaseController;

// Notification codes passed to OnNotify.
enum ControllerNotification : int {
  kNotifyCreated = 256,  // 0x100
  kNotifyShow = 272,     // 0x110
  kNotifyHide = 288,     // 0x120
  kNotifyDestroy = 304,  // 0x130
  kNotifyClose = 320,    // 0x140
};

// A method callback: code and data pair, called as Code(Data, code, controller).
struct TNotifyCallback {
  void (*Code)(void* data, int code, TDLLBaseController* controller) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

// Close actions a close handler may choose (none, hide, free, minimise).
using TCloseActionValue = int;

class TDLLBaseController {
 public:
  // Fields, in this order.
  Variant HostApp;
  int32_t ReturnCode = 0;
  Variant ReturnValue;
  TNotifyCallback OnNotify;

  // Slots 0..17, in this order. Integer results: 0 success, -1 failure.
  virtual void GetCaption(std::u16string& caption) = 0;                         // 0
  virtual bool GetVisible() = 0;                                                // 1
  virtual void SetVisible(bool value) = 0;                                      // 2
  virtual uintptr_t GetHandle() = 0;                                            // 3
  virtual int CreateModule(const Variant& param) = 0;                           // 4
  virtual int SetParam(const Variant& param) = 0;                               // 5
  virtual int SetOpenMode(int mode, int rights, const Variant& modeParam) = 0;  // 6
  virtual void RunModal(Variant& result) = 0;                                   // 7
  virtual void FreeModule(bool skipClose) = 0;                                  // 8
  virtual int GetConnectInfo(Variant& info) = 0;                                // 9
  virtual bool IsFreed() = 0;                                                   // 10
  virtual void DoCreated() { Notify(kNotifyCreated); }                          // 11
  virtual void DoShow(QObject* /*sender*/) { Notify(kNotifyShow); }             // 12
  virtual void DoHide(QObject* /*sender*/) { Notify(kNotifyHide); }             // 13
  virtual void DoDestroy(QObject* /*sender*/) { Notify(kNotifyDestroy); }       // 14
  virtual void DoClose(QObject* /*sender*/, TCloseActionValue& /*action*/) {    // 15
    Notify(kNotifyClose);
  }
  virtual void Notify(int code) {  // 16
    if (OnNotify) OnNotify.Code(OnNotify.Data, code, this);
  }
  virtual void Reserved() {}  // 17

  // The host frees the controller with delete; a held window is freed first.
  virtual ~TDLLBaseController() = default;
};

// The one function a module library exports.
extern "C" {
typedef TDLLBaseController* (*GetControllerFn)();
}
inline constexpr const char* kGetControllerSymbol = "GetController";

}  // namespace kv
