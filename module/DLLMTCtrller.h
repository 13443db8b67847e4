#pragma once
// The controller of multi-tier document windows: creates the module window,
// checks the host's version, forwards the window's events to the host.

#include <QPointer>
#include <functional>
#include <string>

#include "module/ControllerContract.h"
#include "windows/RadicalForm.h"

namespace kv {

class TDLLMTCtrller : public TDLLBaseController {
 public:
  static constexpr int kModuleVersion = 8000;

  TDLLMTCtrller() = default;
  ~TDLLMTCtrller() override;

  void GetCaption(std::u16string& caption) override;
  bool GetVisible() override;
  void SetVisible(bool value) override;
  uintptr_t GetHandle() override;
  int CreateModule(const Variant& param) override;
  int SetParam(const Variant& param) override;
  int SetOpenMode(int mode, int rights, const Variant& modeParam) override;
  void RunModal(Variant& result) override;
  void FreeModule(bool skipClose) override;
  int GetConnectInfo(Variant& info) override;
  bool IsFreed() override;
  void DoShow(QObject* sender) override;
  void DoHide(QObject* sender) override;
  void DoDestroy(QObject* sender) override;
  void DoClose(QObject* sender, TCloseActionValue& action) override;

  TfrmRadical* Form() const { return form_.data(); }

  // The controller's messages go through the dialog service.
  static void ShowMessage(const std::string& text);

 private:
  void CheckHostVersion();
  void HookForm();

  QPointer<TfrmRadical> form_;
  bool hooked_ = false;
  TfrmRadical::NotifyEvent SavedOnShow;
  TfrmRadical::NotifyEvent SavedOnHide;
  TfrmRadical::NotifyEvent SavedOnDestroy;
  TfrmRadical::CloseEvent SavedOnClose;
};

// Class references set when the library is loaded.
using TDLLControllerClass = TDLLBaseController* (*)();
extern TDLLControllerClass DLLControllerClass;
extern TfrmRadicalClass frmRadicalClass;

// The two-line error raised when a class reference is missing.
std::string NotAssignedMessage(const std::string& name);

}  // namespace kv
