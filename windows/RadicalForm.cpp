/*
 * Implements the root document window. Construction picks the data module, and OpenWithHostParams
 * runs the log-in in a fixed order, from the client settings and broker identity through the
 * rights, translation and caption to the subclass's OpenDocument, with the dataset controls held
 * until it is done. The rights are emptied before the server is asked, so only decoded user data
 * grants anything. The window filters the application's key presses for its own focused control
 * and routes F1 to help and the look-up keys to virtual handlers. The pick-list exchange reuses
 * DoF2, with interactionState_ telling the broker whether to capture a request or hand over an
 * answer.
 */
#include "windows/RadicalForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <cctype>
#include <exception>

#include "data/BaseCD.h"
#include "platform/Dispatch.h"
#include "platform/qt/DBEdit.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DialogService.h"
#include "services/KeelsonIni.h"
#include "services/NameValueList.h"
#include "widgets/LookUpRequest.h"
#include "windows/HelpContext.h"
#include "windows/ScreenSettingsApplier.h"

namespace kv {

std::unique_ptr<TdmRadical> NewBaseDataModule(DocumentWindow* window) {
  return std::make_unique<TdmBase>(window);
}

namespace {

// The opening relabels, hides and resizes fields many times over; the
// grids and edits follow once, when it is done, instead of at every change.
class ControlsHeld {
 public:
  // Disables every dataset's controls at once; the destructor or Release re-enables them, so a
  // failing opening never leaves the grids frozen.
  explicit ControlsHeld(const std::vector<ClientDataSet*>& dataSets) : dataSets_(dataSets) {
    for (auto* ds : dataSets_) ds->disableControls();
  }
  ~ControlsHeld() {
    for (auto* ds : dataSets_) {
      try {
        ds->enableControls();
      } catch (...) {
        // Unwinding already: the opening's own error is the one to report.
      }
    }
  }
  // Moving the list out first empties it, so the destructor does nothing after a Release. Every
  // dataset is re-enabled even when one of them fails, and the first failure is rethrown
  // afterwards.
  void Release() {
    auto dataSets = std::move(dataSets_);
    dataSets_.clear();
    std::exception_ptr failed;
    for (auto* ds : dataSets) {
      try {
        ds->enableControls();
      } catch (...) {
        if (!failed) failed = std::current_exception();
      }
    }
    if (failed) std::rethrow_exception(failed);
  }

 private:
  std::vector<ClientDataSet*> dataSets_;
};

}  // namespace

TfrmRadical::TfrmRadical(QWidget* parent, TdmRadicalClass dataModuleClass)
    : TKvForm(parent, Qt::Window), brokers_(std::make_unique<TBrokers>(this)) {
  setObjectName("frmRadical");
  // A null class reference falls back to the plain document data module.
  dataModule_ = (dataModuleClass ? dataModuleClass : &NewBaseDataModule)(this);
  // The opening translates the window; the show must not do it again.
  TranslateOnShow = false;
  // Filtering at the application level lets eventFilter see key presses before the window's
  // controls do.
  if (qApp) qApp->installEventFilter(this);
}

TfrmRadical::~TfrmRadical() {
  destroying_ = true;
  if (OnDestroy) OnDestroy(this);
}

std::string TfrmRadical::ProgramCodeOf(const std::string& path) {
  std::string name = path;
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto dot = name.find('.');
  // With no dot, find returns npos and the whole name is kept; with no digit, the stem stays
  // whole. For lib/bomi21c.v2.so the stem is bomi21c, which is cut after the 1 to bomi21 and
  // upper-cased to BOMI21.
  std::string stem = name.substr(0, dot);
  auto lastDigit = stem.find_last_of("0123456789");
  if (lastDigit != std::string::npos) stem = stem.substr(0, lastDigit + 1);
  for (auto& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem;
}

std::string TfrmRadical::ProgramCode() const { return ProgramCodeOf(moduleFilePath_); }

bool TfrmRadical::RunningInHost() const {
  if (!moduleFilePath_.empty())
    return QFileInfo(QString::fromStdString(moduleFilePath_))
               .suffix()
               .compare("exe", Qt::CaseInsensitive) != 0;
  return QFileInfo(QApplication::applicationFilePath()).fileName().toUpper().contains("PELION");
}

// Only a window that exists natively has a handle; asking for one would
// create it.
std::intptr_t TfrmRadical::WindowHandle() const {
  return testAttribute(Qt::WA_WState_Created) ? static_cast<std::intptr_t>(winId()) : 0;
}

// --- opening -------------------------------------------------------------

bool TfrmRadical::OpenWithHostParams(const Variant& params) {
  // Any index outside a one-dimensional array gives an empty Variant, so short or malformed
  // parameters read as blanks instead of failing.
  auto element = [&](int i) -> Variant {
    if (!params.isArray() || params.dimCount() != 1) return {};
    if (i < params.lowBound() || i > params.highBound()) return {};
    return params[i];
  };
  auto text = [&](int i) {
    Variant v = element(i);
    // Nested arrays and objects become empty text instead of being converted.
    return v.isArray() || v.isObject() ? std::string() : v.toString();
  };
  hide();
  if (!RunningInHost()) {
    ExtraHostValue = Variant::array(0, 3);
  } else if (params.isArray() && params.dimCount() == 1 && params.highBound() >= 4) {
    ExtraHostValue = element(4);
  } else {
    Brokers().ShowMessageByCode("E", "000038");
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
  }
  // Held from here until Release, because the settings, log-in, translation and OpenDocument all
  // change fields; the grids redraw once afterwards.
  ControlsHeld held(DataModule().DataSets());
  LoadClientSettings();
  Brokers().UserID = text(0);
  Brokers().CompanyID = text(1);
  Brokers().DBAccount = text(2);
  Brokers().ProgramCode = ProgramCode();
  productId_ = Brokers().HostProductID();
  // The broker's service objects and the system parameters.
  Brokers().ConnectServices();
  Brokers().LoadSystemInfo();
  LoadRights();
  TranslateWindow();
  // The caption is the program title followed by the setting KVN002 in brackets; for example, the
  // title Orders with the setting A gives Orders[A].
  setWindowTitle(
      QString::fromStdString(Brokers().ProgramTitle + "[" + Brokers().GetSetting("KVN002") + "]"));
  KvConverter().ConvertCaption(this);
  OpenDocument();
  held.Release();
  // A missing or non-numeric element 3 leaves the handle at 0.
  HostWindowHandle = element(3).toIntDef(0);
  std::string item1 = Brokers().ProgramItem1;
  // An all-blank item is erased completely, so only real text replaces ProgramItem1.
  item1.erase(0, item1.find_first_not_of(" \t"));
  item1.erase(item1.find_last_not_of(" \t") + 1);
  if (!item1.empty()) ProgramItem1 = item1;
  DBAccount = text(2);
  return true;
}

void TfrmRadical::LoadClientSettings() {
  TKeelsonIniC ini;
  SettingsFolder = ini.settingsPath;
  ConfigFilePath = ini.filePath;
  SignOffPicture = ini.createGifBeforeSendSL;
}

void TfrmRadical::LoadRights() {
  Variant mode(Brokers().GetSetting("SYS001"));
  // A date-mode setting that is not a number gives mode 1.
  DateMode = static_cast<int>(mode.toIntDef(1));
  DateSeparator = Brokers().GetSetting("SYS002");
  TdmRadical& dm = DataModule();
  dm.SetBroker(&Brokers());
  // Until the server has said who the user is, nothing is granted: a
  // refused or failed log-in must not leave the creation-time rights.
  Rights = emptyPowerDataRights();
  // A failed connection returns here with no rights, but with the date mode and separator already
  // read.
  if (!dm.ConnectServer()) return;
  Brokers().UserGroup = Brokers().ServerParam("USER_GROUP");
  DecodeRights();
  dm.DateMode = DateMode;
  dm.DateSeparator = DateSeparator;
  // SQLType keeps its value when the data module has no server object.
  if (dm.ServerObject.isObject())
    SQLType =
        static_cast<int>(lateCall(dm.ServerObject, "WhatIs", {Variant("SQLTYPE")}).toIntDef(0));
}

void TfrmRadical::DecodeRights() {
  GroupList = Brokers().ServerParam("GROUP_LIST");
  ExPower = Brokers().ServerParam("EX_POWER");
  std::string power = Brokers().ServerParam("POWER_DATA");
  // Empty POWER_DATA grants nothing and tells the user with a coded message instead of failing the
  // opening.
  if (power.empty()) {
    Rights = emptyPowerDataRights();
    Brokers().ShowMessageByCode("E", "000004", dbOK, false);
    return;
  }
  Rights = decodePowerData(power);
}

void TfrmRadical::ApplyControlOverrides() {
  size_t start = 0;
  // Using <= lets the last entry be read, whether it follows the final semicolon or there is no
  // semicolon at all; empty text yields one empty entry, which is skipped. For btnA=Y;btnB=N, btnA
  // is enabled and btnB disabled; any value other than Y, including y, disables.
  while (start <= ExPower.size()) {
    size_t end = ExPower.find(';', start);
    if (end == std::string::npos) end = ExPower.size();
    std::string entry = ExPower.substr(start, end - start);
    start = end + 1;
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    auto* c = findChild<QObject*>(QString::fromStdString(entry.substr(0, eq)));
    if (!c) continue;
    bool on = entry.substr(eq + 1) == "Y";
    // Non-widget objects such as actions take the setting through their enabled property; objects
    // without one are left alone.
    if (auto* w = qobject_cast<QWidget*>(c))
      w->setEnabled(on);
    else if (c->metaObject()->indexOfProperty("enabled") >= 0)
      c->setProperty("enabled", on);
  }
}

void TfrmRadical::TranslateWindow() {
  TranslateByClassChain();
  KvConverter().ConvertForm(this, false, true);
  TdmRadical& dm = DataModule();
  dm.PrepareFieldTexts();
}

// --- screen settings -----------------------------------------------------

TMT_Doc& TfrmRadical::FormatDocument() {
  // Built once per window. A failure to fetch or parse the settings yields the empty document, and
  // the display converter is attached either way.
  if (!formatDocument_) {
    std::string text;
    try {
      text = DataModule().ScreenSettingsText();
      formatDocument_ = std::make_unique<TMT_Doc>(text);
    } catch (const std::exception&) {
      // The settings are optional: a window without them is still whole.
      formatDocument_ = std::make_unique<TMT_Doc>();
    }
    formatDocument_->SetConverter([this](const std::string& t) { return ToDisplay(t); });
  }
  return *formatDocument_;
}

void TfrmRadical::ApplyScreenSettings() {
  if (OpenMode == 10) return;
  TMT_Doc& doc = FormatDocument();
  TScreenSettingsApplier(doc, this).ApplyToWindow();
  for (DBGrid* grid : findChildren<DBGrid*>()) {
    ClientDataSet* ds = grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    // Each grid's columns are keyed by the grid's object name; grids without a data source or
    // dataset are skipped.
    if (ds) doc.ApplyGridFields(*ds, grid->objectName().toStdString());
  }
}

void TfrmRadical::PrepareNewDocument() {
  TScreenSettingsApplier(FormatDocument(), this).ApplyDefaultTexts();
}

void TfrmRadical::PrepareNewLine(ClientDataSet& line) {
  FormatDocument().ApplyGridDefaults(line, "gdBody1");
}

// --- services ------------------------------------------------------------

int TfrmRadical::RunOtherProgram(const std::string& program, const std::string& parameter) {
  return Brokers().RunProgram(program, Variant(parameter),
                              Variant::arrayOf({Variant(0), Variant(0), Variant()}));
}

std::string TfrmRadical::ServerText(const std::string& name) const {
  return brokers_->GetSetting(name);
}

std::string TfrmRadical::UICodePage() const { return KvConverter().uiCodePage(); }
std::string TfrmRadical::SysCodePage() const { return KvConverter().systemCodePage(); }
int TfrmRadical::UIConvertMode() const { return KvConverter().uiMode(); }

std::string TfrmRadical::ConvertText(int kind, const std::string& text) const {
  return KvConverter().ConvertValue(kind, Variant(text)).toString();
}

// Elements 32 to 35 (the two look-up rights in their two strengths) as
// flags 1, 2, 4, 8.
unsigned TfrmRadical::RightsFlags() const {
  unsigned flags = 0;
  // With elements 32 and 35 set, the flags are 1 | 8 = 9.
  for (int i = 0; i < 4; ++i)
    if (Rights.test(32 + i)) flags |= 1u << i;
  return flags;
}

std::string TfrmRadical::ToDisplay(std::string_view text) const {
  return KvConverter().ToDisplay(Variant(std::string(text))).toString();
}

std::string TfrmRadical::ToStorage(std::string_view text) const {
  return KvConverter().FromDisplay(Variant(std::string(text))).toString();
}

std::string TfrmRadical::Translate(std::string_view owner, std::string_view key,
                                   std::string_view defaultText) const {
  // Looked up on the first translation and then kept, even across const calls, through the mutable
  // member.
  if (!languageFolder_) languageFolder_ = TLanguageController::LanguageFolder(dtClient);
  return TLanguageController::LangMessageIn(*languageFolder_, std::string(owner), std::string(key),
                                            std::string(defaultText));
}

std::string TfrmRadical::LanguageCode() const { return KvConverter().uiCodePage(); }

// --- pick-list exchange --------------------------------------------------

void TfrmRadical::GetBaseClassParam(QWidget* sender, TInteraParam& param) {
  // While DoF2 runs, state 1 makes CaptureMode report capture, so the subclass's look-up is stored
  // into PickListOpenParam. The field is cleared first, so a subclass that stores nothing hands
  // back an empty request.
  interactionState_ = 1;
  PickListOpenParam = Variant();
  try {
    int key = 113;
    DoF2(key, sender);
  } catch (...) {
    interactionState_ = 0;
    throw;
  }
  param.OpenParam = PickListOpenParam;
  param.DateMode = DateMode;
  param.DateSeparator = DateSeparator;
  param.RightA = Rights.test(32) || Rights.test(34);
  param.RightB = Rights.test(33) || Rights.test(35);
  param.WindowFlag = false;
  param.ToDisplay = [this](const Variant& v) { return KvConverter().ToDisplay(v); };
  param.ToStorage = [this](const Variant& v) { return KvConverter().FromDisplay(v); };
  param.Caption = windowTitle().toStdString();
  param.LanguageCode = KvConverter().uiCodePage();
  interactionState_ = 0;
}

void TfrmRadical::SetReturn(QWidget* sender, const TInteraParam& param) {
  // State 2 makes LookupAnswer hand the chosen rows in PickListReturnValue to the subclass's DoF2.
  interactionState_ = 2;
  PickListReturnValue = param.ReturnValue;
  try {
    int key = 113;
    DoF2(key, sender);
  } catch (...) {
    interactionState_ = 0;
    throw;
  }
  interactionState_ = 0;
}

// --- help ----------------------------------------------------------------

std::string TfrmRadical::HelpContextOf(QWidget* control) const {
  std::string topic = helpTopic(ProgramCode());
  if (topic.empty()) return {};
  std::string own, editField, gridField;
  if (control && control->window() == this) {
    own = control->whatsThis().toStdString();
    QWidget* gridHost = control;
    DBGrid* grid = nullptr;
    // Climbs at most three levels, from the control up to its grandparent, so an editor inside a
    // grid cell still finds the grid and its selected column.
    for (int i = 0; i < 3 && gridHost && !grid; ++i, gridHost = gridHost->parentWidget())
      grid = qobject_cast<DBGrid*>(gridHost);
    if (grid) {
      if (Field* f = grid->selectedField()) gridField = f->fieldName();
    } else if (auto* edit = qobject_cast<DBEdit*>(control)) {
      ClientDataSet* ds = edit->dataSource() ? edit->dataSource()->dataSet() : nullptr;
      // Only edits bound to the dataset named cdsMain contribute their field.
      if (ds && ds->name() == "cdsMain") editField = edit->dataField().toStdString();
    }
  }
  return helpContext(topic, own, editField, gridField);
}

void TfrmRadical::ShowHelp() {
  std::string code = ProgramCode();
  // Focus is taken only while this window is active; otherwise the context is computed with no
  // control.
  QWidget* focused = isActiveWindow() ? QApplication::focusWidget() : nullptr;
  std::string context = HelpContextOf(focused);
  if (context.empty() || !Brokers().HostApp.isObject()) return;
  lateCall(Brokers().HostApp, "CallHelp",
           {Variant::arrayOf({Variant(code.substr(0, 3)), Variant(context)})});
}

void TfrmRadical::ShowModuleProperties() {
  QFileInfo info(QString::fromStdString(moduleFilePath_));
  MessageRequest r;
  r.caption = info.fileName().toStdString();
  r.text = "文件: " + moduleFilePath_ + "\n大小: " + std::to_string(info.size()) +
           " 字节\n修改时间: " +
           info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  r.owner = this;
  DialogService::instance().messageBox(r);
}

// --- keys ----------------------------------------------------------------

namespace {

QAbstractItemView* gridOf(QWidget* w) { return qobject_cast<QAbstractItemView*>(w); }

// A grid itself, not an editor inside one.
bool isGrid(QWidget* control) { return gridOf(control) != nullptr; }

bool inGrid(QWidget* control) {
  // The grandparent is checked too, because an item view's cell editor sits on its viewport, which
  // is a child of the view.
  return control && (isGrid(control) || isGrid(control->parentWidget()) ||
                     (control->parentWidget() && isGrid(control->parentWidget()->parentWidget())));
}

void focusGrid(QWidget* control) {
  // Disabled, hidden or non-focusable grids, and anything that is not a grid, leave the focus
  // where it is.
  if (isGrid(control) && control->isEnabled() && control->isVisible() &&
      control->focusPolicy() != Qt::NoFocus)
    control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void TfrmRadical::DoF2(int&, QWidget* control) { focusGrid(control); }
void TfrmRadical::DoF3(int&, QWidget* control) { focusGrid(control); }
void TfrmRadical::DoF4(int&, QWidget* control) { focusGrid(control); }
void TfrmRadical::DoF11(int&, QWidget* control) { focusGrid(control); }

bool TfrmRadical::event(QEvent* e) {
  // Look-up buttons post this event; it is handled like F2 with key 113 and is always consumed.
  if (e->type() == LookUpRequestEvent::eventType()) {
    int key = 113;
    DoF2(key, static_cast<LookUpRequestEvent*>(e)->control());
    return true;
  }
  return QWidget::event(e);
}

bool TfrmRadical::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  // The filter sees the whole application's key presses; only those of this window's focused
  // widget are handled.
  if (w->window() != this || w != QApplication::focusWidget()) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // Shift is masked out, so Shift with a function key acts like the key alone; any other Ctrl or
  // Alt combination passes through.
  const auto mods = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (mods == (Qt::ControlModifier | Qt::AltModifier) && k->key() == Qt::Key_V) {
    ShowModuleProperties();
    return true;
  }
  if (mods) return false;
  int key = 0;
  switch (k->key()) {
    case Qt::Key_F1:
      ShowHelp();
      return true;
    case Qt::Key_F2:
      key = 113;
      // A key press is never a pick-list exchange, so any leftover capture state is cleared.
      interactionState_ = 0;
      DoF2(key, w);
      // The key is consumed only when the handler has set it to 0.
      return key == 0;
    case Qt::Key_F3:
      key = 114;
      DoF3(key, w);
      return key == 0;
    case Qt::Key_F4:
      key = 115;
      DoF4(key, w);
      return key == 0;
    case Qt::Key_F11:
      key = 122;
      DoF11(key, w);
      return key == 0;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Grids and multi-line texts keep Enter for themselves; elsewhere it moves to the next
      // field, like Tab.
      if (inGrid(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
        return false;
      focusNextChild();
      return true;
    default:
      return false;
  }
}

void TfrmRadical::showEvent(QShowEvent* e) {
  TKvForm::showEvent(e);
  // Shows that come from the window system, such as a restore, are skipped; only shows the program
  // requests run the rest.
  if (e->spontaneous()) return;
  if (isMinimized()) showNormal();
  // Screen settings and FirstShow run once, on the first programmatic show.
  if (!shown_) {
    shown_ = true;
    ApplyScreenSettings();
    FirstShow();
  }
  raise();
  activateWindow();
  if (OnShow) OnShow(this);
}

void TfrmRadical::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // OnHide is not called while the destructor runs, when the handler would see a half-destroyed
  // window.
  if (OnHide && !destroying_) OnHide(this);
}

void TfrmRadical::closeEvent(QCloseEvent* e) {
  CloseAction action = DefaultCloseAction;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case CloseAction::None:
      e->ignore();
      return;
    case CloseAction::Minimize:
      e->ignore();
      showMinimized();
      return;
    case CloseAction::Free:
      e->accept();
      break;
    case CloseAction::Hide:
      e->accept();
      break;
  }
  // The server connections end with the window.
  DataModule().MIDAS.close();
  DataModule().scLookUpData.close();
  if (action == CloseAction::Free) deleteLater();
}

}  // namespace kv
