#pragma once
// TfrmRadical: the root of the module's document windows. The controller
// creates it and opens it with the host's parameters; opening logs the
// window in (broker identity, service objects, system parameters, the data
// module's Connect and user data), decodes the user's rights, translates the
// window and its data module and builds the caption. It holds what the host
// hands in (parameters, rights, open mode) and what it reads back (return
// code and value), owns the broker, and gives the keys F1 (help), F2 to F11
// (look-ups of the subclasses) and Enter (next field).
//
// Guarantees: the rights set grants an action only after a successful log-in
// whose user data carried rights; a refused or failed log-in leaves no
// action right. Errors of the connection propagate to the controller.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/DocumentWindow.h"
#include "data/RadicalCD.h"
#include "platform/Variant.h"
#include "services/Brokers.h"
#include "services/ScreenSettings.h"
#include "windows/KvForm.h"
#include "windows/RightsSet.h"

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

// Creates the window's data module for the window (a class reference).
using TdmRadicalClass = std::unique_ptr<TdmRadical> (*)(DocumentWindow* window);
// The plain document data module.
std::unique_ptr<TdmRadical> NewBaseDataModule(DocumentWindow* window);

// What a pick-list window of another program exchanges with this window
// (the look-up package's interaction object).
struct TInteraParam {
  Variant OpenParam;  // the look-up request the window stored while capturing
  int DateMode = 1;
  std::string DateSeparator;
  bool RightA = false;  // rights element 32 or 34
  bool RightB = false;  // rights element 33 or 35
  bool WindowFlag = false;
  std::function<Variant(const Variant&)> ToDisplay, ToStorage;
  std::string Caption;
  std::string LanguageCode;
  Variant ReturnValue;  // the chosen rows, handed back by SetReturn
};

class TfrmRadical : public TKvForm, public TBrokerOwner, public DocumentWindow {
  Q_OBJECT

 public:
  using NotifyEvent = std::function<void(QObject* sender)>;
  using CloseEvent = std::function<void(QObject* sender, CloseAction& action)>;

  // The concrete window names its data module's class; the module exists
  // before any subclass code runs.
  explicit TfrmRadical(QWidget* parent = nullptr, TdmRadicalClass dataModuleClass = nullptr);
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

  // State of the log-in.
  RightsSet Rights = initialRights();
  std::string GroupList;      // GROUP_LIST of the user data
  std::string ExPower;        // EX_POWER: "component=Y;component=N;..."
  int DateMode = 1;           // SYS001
  std::string DateSeparator;  // SYS002
  int SQLType = 0;            // the server's WhatIs("SQLTYPE")
  std::string DBAccount;
  std::string ProgramItem1;  // the program's item 1, trimmed, for the first show
  // From the client settings.
  std::string SettingsFolder, ConfigFilePath, SignOffPicture;

  bool hasPermitted(int element) const { return (PermittedActions >> element) & 1; }
  void removePermitted(int element) {
    PermittedActions = static_cast<uint16_t>(PermittedActions & ~(1u << element));
  }

  TBrokers& Brokers() { return *brokers_; }
  TdmRadical& DataModule() const { return *dataModule_; }

  const std::string& ModuleFilePath() const { return moduleFilePath_; }
  void SetModuleFilePath(const std::string& path) { moduleFilePath_ = path; }
  // The module file name without folder, cut after the last digit before the
  // first "." and upper-cased: ".../BOMI21C.so" gives "BOMI21".
  std::string ProgramCode() const;
  static std::string ProgramCodeOf(const std::string& moduleFilePath);
  // True when a module file is known and is no executable (".exe"), or, with
  // none, when this program is the host.
  bool RunningInHost() const;

  // Called by the controller with the host's parameter array:
  // [0] user ID, [1] company ID, [2] database account, [3] host window
  // handle, [4] extra host value. Errors of the log-in propagate.
  virtual bool OpenWithHostParams(const Variant& params);
  // Client settings: settings folder, configuration file, sign-off picture.
  virtual void LoadClientSettings();
  // Date mode and separator; the data module's log-in; the rights.
  virtual void LoadRights();
  // The document windows' opening step, run at the end of the opening.
  virtual void OpenDocument() {}
  // Run by the first show.
  virtual void FirstShow() {}
  // Enables commands from the permitted actions; document windows override.
  virtual void UpdateActions() {}
  // Decodes POWER_DATA of the user data into Rights (E 000004 when empty).
  void DecodeRights();
  // Sets Enabled on the named controls of EX_POWER ("Y" enables, anything
  // else disables); the document windows run it after their own enabling.
  void ApplyControlOverrides();

  // The company's screen settings of this program, fetched once per window;
  // the empty document when the server has none or sends unreadable text.
  TMT_Doc& FormatDocument();
  // Applies them before the first show: controls, then the columns of every
  // data grid (keyed by the grid's name). Not in open mode 10.
  virtual void ApplyScreenSettings();
  // Their default texts for a new document and a new line ("gdBody1").
  void PrepareNewDocument() override;
  void PrepareNewLine(ClientDataSet& line) override;

  // Runs another program with a parameter text.
  int RunOtherProgram(const std::string& program, const std::string& parameter);
  std::string ServerText(const std::string& name) const;

  // Pick-list exchange with windows of other programs: the subclass's F2
  // fills the request (captured, not sent) or takes the chosen rows over.
  void GetBaseClassParam(QWidget* sender, TInteraParam& param);
  void SetReturn(QWidget* sender, const TInteraParam& param);
  uint8_t InteractionState() const { return interactionState_; }
  Variant PickListOpenParam, PickListReturnValue;

  // F1: the host's CallHelp with the program's book and the context of the
  // focused control.
  void ShowHelp();
  std::string HelpContextOf(QWidget* control) const;

  // What the broker reads of its window.
  std::string OwnerCaption() const override { return windowTitle().toStdString(); }
  int ProductID() const override { return productId_; }
  std::intptr_t WindowHandle() const override;
  std::string UICodePage() const override;
  std::string SysCodePage() const override;
  int UIConvertMode() const override;
  std::string ConvertText(int kind, const std::string& text) const override;
  unsigned RightsFlags() const override;
  int CaptureMode() const override { return interactionState_; }
  void StoreLookupRequest(const Variant& request) override { PickListOpenParam = request; }
  Variant LookupAnswer() const override { return PickListReturnValue; }

  // What the data module reads of its window.
  std::string ToDisplay(std::string_view text) const override;
  std::string ToStorage(std::string_view text) const override;
  std::string Translate(std::string_view owner, std::string_view key,
                        std::string_view defaultText) const override;
  std::string LanguageCode() const override;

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
  // The window sees keys before its controls: help, look-up keys, and
  // Enter moving to the next field outside grids and multi-line texts.
  bool eventFilter(QObject* watched, QEvent* e) override;
  // Answers the look-up request of look-up buttons like F2.
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Translates the window and the data module's field labels.
  void TranslateWindow();
  void ShowModuleProperties();

 private:
  std::unique_ptr<TBrokers> brokers_;
  std::unique_ptr<TdmRadical> dataModule_;
  std::unique_ptr<TMT_Doc> formatDocument_;
  // The client's language folder, read from its settings once per window.
  mutable std::optional<std::string> languageFolder_;
  std::string moduleFilePath_;
  bool destroying_ = false;
  bool shown_ = false;
  uint8_t interactionState_ = 0;
  int productId_ = 3;  // the host's, read once when the window opens
};

// Window class reference: what the controller creates.
using TfrmRadicalClass = TfrmRadical* (*)();

}  // namespace kv
