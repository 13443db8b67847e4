/*
 * Implements the controller the host gets from this library. CreateModule builds the module window
 * through frmRadicalClass, checks the host's version and hooks the window's show, hide, destroy
 * and close events, so each runs the window's saved handler and then notifies the host. form_ is a
 * QPointer, so it turns null once the window is deleted. DoDestroy also clears it, after copying
 * the window's return code and value. RunModal, FreeModule and the destructor all end by deleting
 * the window; a later CreateModule then starts again with a fresh window and fresh hooks.
 */
#include "module/DLLMTCtrller.h"

#include <dlfcn.h>

#include <QEventLoop>
#include <QWidget>
#include <stdexcept>

#include "platform/Dispatch.h"
#include "platform/qt/DialogService.h"

namespace kv {

// Both stay null until this library's load-time registration objects set them. GetController and
// CreateModule raise the not-assigned error while they are null.
TDLLControllerClass DLLControllerClass = nullptr;
TfrmRadicalClass frmRadicalClass = nullptr;

std::string NotAssignedMessage(const std::string& name) {
  return "KVN DLL Internal Error :\rNot Assign \"" + name + "\" varible";
}

namespace {

TDLLBaseController* NewMTController() { return new TDLLMTCtrller(); }

// Registers the controller class when the library is loaded.
struct ControllerClassRegistration {
  ControllerClassRegistration() { DLLControllerClass = &NewMTController; }
} controllerClassRegistration;

std::string ModuleLibraryPath() {
  Dl_info info{};
  // Asks the dynamic loader which file holds NewMTController, which is this library. The path is
  // made absolute with realpath when that works, otherwise returned as reported, and empty when
  // the lookup fails.
  if (dladdr(reinterpret_cast<void*>(&NewMTController), &info) && info.dli_fname) {
    char resolved[4096];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
  }
  return {};
}

const char* const kProgramTooOld = "This program's version is too old, please update.";
const char* const kHostTooOld = "PelionWorkCenter version too old,please update.";
const char* const kHostTooOldGeneral = "PelionWorkCenter version too old,please update!";

}  // namespace

void TDLLMTCtrller::ShowMessage(const std::string& text) {
  MessageRequest r;
  r.text = text;
  r.kind = DialogKind::Warning;
  r.buttons = dbOK;
  DialogService::instance().messageBox(r);
}

// Deleting the controller while a window is open closes and frees the window, so the host still
// gets its notifications.
TDLLMTCtrller::~TDLLMTCtrller() {
  if (form_) FreeModule(false);
}

void TDLLMTCtrller::GetCaption(std::u16string& caption) {
  if (!form_) return;
  caption = utf8ToUtf16(form_->HostTitle);
}

bool TDLLMTCtrller::GetVisible() { return form_ && form_->isVisible(); }

void TDLLMTCtrller::SetVisible(bool value) {
  if (!form_) return;
  form_->setVisible(value);
  if (value) {
    if (form_->isMinimized()) form_->showNormal();
    form_->raise();
    form_->activateWindow();
  }
}

uintptr_t TDLLMTCtrller::GetHandle() { return form_ ? static_cast<uintptr_t>(form_->winId()) : 0; }

void TDLLMTCtrller::CheckHostVersion() {
  auto show = [](const std::string& t) { ShowMessage(t); };
  try {
    // DependencyVersion comes from the host by name. A value above kModuleVersion (8000) means
    // this module is too old; a value below means the host is too old. Any exception here,
    // including a failed late call, ends in the general message and a runtime_error whose text
    // starts with it.
    if (lateCall(HostApp, "DependencyVersion").toInt() > kModuleVersion) {
      show(kProgramTooOld);
      throw std::runtime_error(kProgramTooOld);
    }
    if (lateCall(HostApp, "DependencyVersion").toInt() < kModuleVersion) {
      show(kHostTooOld);
      throw std::runtime_error(kHostTooOld);
    }
  } catch (const std::exception& e) {
    show(kHostTooOldGeneral);
    throw std::runtime_error(std::string(kHostTooOldGeneral) + e.what());
  }
}

void TDLLMTCtrller::HookForm() {
  // Hooking twice would save our own handlers as the window's and make them
  // call themselves; a repeated CreateModule keeps the first hooks.
  if (hooked_) return;
  hooked_ = true;
  SavedOnShow = std::move(form_->OnShow);
  form_->OnShow = [this](QObject* s) { DoShow(s); };
  SavedOnHide = std::move(form_->OnHide);
  form_->OnHide = [this](QObject* s) { DoHide(s); };
  SavedOnDestroy = std::move(form_->OnDestroy);
  form_->OnDestroy = [this](QObject* s) { DoDestroy(s); };
  SavedOnClose = std::move(form_->OnClose);
  form_->OnClose = [this](QObject* s, CloseAction& a) {
    TCloseActionValue v = static_cast<int>(a);
    DoClose(s, v);
    a = static_cast<CloseAction>(v);
  };
}

int TDLLMTCtrller::CreateModule(const Variant& param) {
  int result = -1;
  // Only the first call creates the window. Later calls reuse it and only reopen it with the new
  // parameter.
  if (!form_) {
    if (!frmRadicalClass) throw std::runtime_error(NotAssignedMessage("frmRadicalClass"));
    form_ = frmRadicalClass();
    std::string path = ModuleLibraryPath();
    if (path.size() > 260) path.resize(260);
    form_->SetModuleFilePath(path);
    CheckHostVersion();
    form_->Brokers().HostApp = HostApp;
    DoCreated();
  }
  HookForm();
  // Returns 0 only when the window accepts the parameter, even for a reused window.
  if (form_->OpenWithHostParams(param)) result = 0;
  return result;
}

int TDLLMTCtrller::SetParam(const Variant& param) {
  // The parameter must be an array. Its element 1 is either a [text, value] array, which sets both
  // fields, or a single value stored as text. Any failure while reading the elements gives -1.
  if (!form_ || param.isNull() || !param.isArray()) return -1;
  try {
    Variant x = param[1];
    if (!x.isNull() && x.isArray()) {
      form_->HostParamText = x[0].toString();
      form_->HostParamVariant = x[1];
    } else {
      form_->HostParamText = param[1].toString();
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int TDLLMTCtrller::SetOpenMode(int mode, int rights, const Variant& modeParam) {
  if (!form_) return -1;
  // Host bit → permitted-actions element it takes away when clear.
  static constexpr int kRightElement[8] = {paAdd,   paDelete,  paQuery,     paEdit,
                                           paPrint, paConfirm, paUnconfirm, paInvalidate};
  // A clear bit removes its action, and a set bit adds nothing back. For example, rights 5 (bits 0
  // and 2) leaves add and query alone and removes the other six.
  for (int bit = 0; bit < 8; ++bit)
    if (!(rights & (1 << bit))) form_->removePermitted(kRightElement[bit]);
  form_->UpdateActions();

  uint8_t openMode = 0;
  bool keepParam = false;
  // Host modes 1-5, 7 and 8 pass through unchanged; 10 becomes 9, 12 becomes 10, 13 becomes 11,
  // and any other value becomes 0. Only 7, 8 and 10 also store modeParam.
  switch (mode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      openMode = static_cast<uint8_t>(mode);
      break;
    case 7:
    case 8:
      openMode = static_cast<uint8_t>(mode);
      keepParam = true;
      break;
    case 10:
      openMode = 9;
      keepParam = true;
      break;
    case 12:
      openMode = 10;
      break;
    case 13:
      openMode = 11;
      break;
    default:
      openMode = 0;
      break;
  }
  form_->OpenMode = openMode;
  if (keepParam) form_->OpenModeParam = modeParam;
  return 0;
}

void TDLLMTCtrller::RunModal(Variant& result) {
  if (!form_) return;
  // The QPointer turns null if the window is deleted while the loop runs, so the later steps can
  // test it.
  QPointer<TfrmRadical> form = form_;
  form->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // The modal run ends when the window is hidden or destroyed.
  auto onHide = form->OnHide;
  form->OnHide = [&loop, onHide](QObject* s) {
    if (onHide) onHide(s);
    loop.quit();
  };
  QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
  form->show();
  if (form && form->isVisible()) loop.exec();
  if (form) {
    form->OnHide = onHide;
    result = form->ReturnValue;
  } else {
    // When the window was destroyed, DoDestroy has already copied its return value into the
    // controller.
    result = ReturnValue;
  }
  FreeModule(false);
}

void TDLLMTCtrller::FreeModule(bool skipClose) {
  // Returns at once when there is no window or it is already being destroyed, so a free called
  // during its destruction is not repeated.
  if (!form_ || form_->Destroying()) return;
  if (!skipClose) {
    TCloseActionValue action = static_cast<int>(CloseAction::Free);
    DoClose(form_, action);
  }
  delete form_.data();  // runs DoDestroy, which forgets the window
  form_ = nullptr;
}

int TDLLMTCtrller::GetConnectInfo(Variant& info) {
  if (!form_) return -1;
  auto& b = form_->Brokers();
  info = Variant::array(0, 3);
  info[0] = b.UserID;
  info[1] = b.CompanyID;
  info[2] = b.ProgramCode;
  info[3] = b.ProgramTitle;
  return 0;
}

bool TDLLMTCtrller::IsFreed() { return !form_; }

void TDLLMTCtrller::DoShow(QObject* sender) {
  if (SavedOnShow) SavedOnShow(sender);
  Notify(kNotifyShow);
}

void TDLLMTCtrller::DoHide(QObject* sender) {
  if (SavedOnHide) SavedOnHide(sender);
  Notify(kNotifyHide);
}

// Results are copied before the window goes, so RunModal and the host can still read them.
// Clearing hooked_ lets the next window be hooked.
void TDLLMTCtrller::DoDestroy(QObject* sender) {
  if (form_) {
    ReturnCode = form_->ReturnCode;
    ReturnValue = form_->ReturnValue;
    if (SavedOnDestroy) SavedOnDestroy(sender);
    Notify(kNotifyDestroy);
  }
  form_ = nullptr;
  hooked_ = false;
}

void TDLLMTCtrller::DoClose(QObject* sender, TCloseActionValue& action) {
  if (SavedOnClose) {
    auto a = static_cast<CloseAction>(action);
    SavedOnClose(sender, a);
    action = static_cast<int>(a);
  }
  Notify(kNotifyClose);
}

}  // namespace kv
