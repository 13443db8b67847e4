#pragma once
// Root of the module's document windows: holds what the host hands in
// (parameters, rights, open mode) and what it reads back (return code and
// value), and owns the broker connection.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Variant.h"
#include "services/Brokers.h"

namespace kv {

// What a close handler may decide, as the platform's close actions.
enum class CloseAction : int { None = 0, Hide = 1, Free = 2, Minimize = 3 };

// Elements of the permitted-actions set; the host narrows them.
enum PermittedAction : int {
  paAdd = 0,
  paEdit = 1,
  paQuery = 2,
  paDelete = 3,
  paPrint = 4,
  paConfirm = 5,
  paUnconfirm = 6,
  paInvalidate = 7,
  paOther = 8,
};

class TfrmRadical : public QWidget, public TBrokerOwner {
  Q_OBJECT

 public:
  using NotifyEvent = std::function<void(QObject* sender)>;
  using CloseEvent = std::function<void(QObject* sender, CloseAction& action)>;

  explicit TfrmRadical(QWidget* parent = nullptr);
  ~TfrmRadical() override;

  // Window events the controller hooks.
  NotifyEvent OnShow;
  NotifyEvent OnHide;
  NotifyEvent OnDestroy;
  CloseEvent OnClose;

  // State written and read by the controller.
  uint16_t PermittedActions = 0x1FF;
  uint8_t OpenMode = 0;
  Variant OpenModeParam;
  std::string HostParamText;
  Variant HostParamVariant;
  std::string HostTitle;
  int ReturnCode = 0;
  Variant ReturnValue;
  Variant ExtraHostValue;
  int64_t HostWindowHandle = 0;

  bool hasPermitted(int element) const { return (PermittedActions >> element) & 1; }
  void removePermitted(int element) {
    PermittedActions = static_cast<uint16_t>(PermittedActions & ~(1u << element));
  }

  TBrokers& Brokers() { return *brokers_; }

  const std::string& ModuleFilePath() const { return moduleFilePath_; }
  void SetModuleFilePath(const std::string& path) { moduleFilePath_ = path; }
  // The module file name without folder, cut after the last digit before the
  // first "." and upper-cased: ".../BOMI21C.so" gives "BOMI21".
  std::string ProgramCode() const;
  static std::string ProgramCodeOf(const std::string& moduleFilePath);

  // Called by the controller with the host's parameter array:
  // [0] user ID, [1] company ID, [2] database account, [3] host window
  // handle, [4] extra host value.
  virtual bool OpenWithHostParams(const Variant& params);
  // Enables commands from the permitted actions; document windows override.
  virtual void UpdateActions() {}

  // What the broker reads of its window.
  std::string OwnerCaption() const override { return windowTitle().toStdString(); }
  int ProductID() const override { return productId_; }
  std::intptr_t WindowHandle() const override;

  // Look-up keys F2, F3, F4, F11 with the active control (key codes 113,
  // 114, 115, 122); look-up buttons send F2's request. The root focuses the
  // control when it is a grid (not a cell editor) that can take the focus.
  // A handler that sets key to 0 keeps the key from the control.
  virtual void DoF2(int& key, QWidget* control);
  virtual void DoF3(int& key, QWidget* control);
  virtual void DoF4(int& key, QWidget* control);
  virtual void DoF11(int& key, QWidget* control);

  bool Destroying() const { return destroying_; }
  // The close action a plain close takes; document windows free themselves.
  CloseAction DefaultCloseAction = CloseAction::Hide;

 protected:
  // The window sees keys before its controls: look-up keys, and Enter
  // moving to the next field outside grids and multi-line texts.
  bool eventFilter(QObject* watched, QEvent* e) override;
  // Answers the look-up request of look-up buttons like F2.
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  std::unique_ptr<TBrokers> brokers_;
  std::string moduleFilePath_;
  bool destroying_ = false;
  int productId_ = 3;  // the host's, read once when the window opens
};

// Window class reference: what the controller creates.
using TfrmRadicalClass = TfrmRadical* (*)();

}  // namespace kv
