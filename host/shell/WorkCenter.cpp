/*
 * Ties the shell together. The constructor wires the module manager, message centre, work executor
 * and host automation object to one another through callbacks that reach back into this
 * WorkCenter, and registers the pager class that modules create through the host. After logIn
 * succeeds, startSession hands the session's identity to the manager and shows the main window;
 * relogin tears that down and repeats both steps. Windows are created on first use and held in
 * QPointer members, and every error goes through DialogService, so a scripted service can stand in
 * for the dialogs.
 */
#include "host/shell/WorkCenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <cstdlib>

#include "host/shell/CalculatorDialog.h"
#include "host/shell/HelpViewer.h"
#include "host/shell/LoginDialog.h"
#include "host/shell/MainWindow.h"
#include "host/shell/MessageCentreWindow.h"
#include "host/shell/PagerDialog.h"
#include "platform/ClassRegistry.h"
#include "platform/qt/DialogService.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {

constexpr const char* kPagerProgId = "KVNPagerC.Class1";

// Reads element i, counted from the array's low bound. An empty string comes back for anything but
// a one-dimensional array, for an index past the high bound, and for an element that is itself an
// array, object, empty or null.
std::string itemText(const Variant& v, int i) {
  if (!v.isArray() || v.dimCount() != 1 || v.lowBound() + i > v.highBound()) return {};
  const Variant& e = v[v.lowBound() + i];
  return e.isArray() || e.isObject() || e.isEmptyOrNull() ? std::string() : e.toString();
}

// The pager: ShowSendPelion(ref user, [company, program], text, unused).
class PagerObject : public DispatchObject {
 public:
  explicit PagerObject(WorkCenter* center) : DispatchObject(kPagerProgId) {
    // Missing arguments are padded with empty values so that a[2] exists. The call returns false
    // without showing anything unless a[0] matches the logged-in user and the first item of a[1]
    // matches the logged-in company. The second item of a[1] is the program, and a non-text a[2]
    // is sent as an empty text.
    addMethod("ShowSendPelion", [center](Args& a) {
      while (a.size() < 3) a.emplace_back();
      const WorkCenterSession& s = center->session();
      if (!sameText(a[0].toString(), s.user()) || !sameText(itemText(a[1], 0), s.company()))
        return Variant(false);
      std::string text = a[2].isText() ? a[2].toString() : std::string();
      return Variant(center->showSendMessage(itemText(a[1], 1), text));
    });
  }
};

}  // namespace

// The initializers rely on declaration order in the class: session_ exists before centre_'s
// callback can read it, and manager_ and centre_ exist before exec_ is bound to them.
WorkCenter::WorkCenter(std::string exeDir, QObject* parent)
    : QObject(parent),
      exeDir_(std::move(exeDir)),
      centre_([this] { return session_.desk(); }),
      exec_(manager_, centre_),
      host_(std::make_shared<HostAutomation>()) {
  // Modules load the in-process server as a class library of their own.
  if (!std::getenv("KEELSON_TALUS_LIBRARY"))
    setenv("KEELSON_TALUS_LIBRARY", (exeDir_ + "/libtalus.so").c_str(), 0);

  help_.folders = HelpBook::defaultFolders(exeDir_);
  // If the ini file cannot be read, the manager keeps its default folders. The shell's own folder
  // is appended in both cases, so it is searched last.
  try {
    TKeelsonIniC ini;
    manager_.searchFolders = ini.workDllPaths;
  } catch (const std::exception&) {
  }
  manager_.searchFolders.push_back(exeDir_);
  manager_.hostApp = Variant(std::static_pointer_cast<Dispatch>(host_));
  manager_.rightsCheck = [this](const std::string& code) { return session_.programRight(code); };

  host_->HelpRequested = [this](const std::string& book, const std::string& context) {
    showHelp(book, context);
  };
  // The shell's members of the host object.
  host_->addMethod("ExecWork", [this](Args& a) { return Variant(exec_.execWork(a)); });
  // Objects of the host process (the pager): a module's own class registry
  // does not know them.
  host_->addMethod("CreateObject", [](Args& a) {
    if (a.empty()) throw DispatchError("CreateObject: no class name");
    return Variant(createObject(a[0].toString()));
  });
  // The look-up service's calculator (GetCalcValue): the expression to
  // start from, the value the user takes.
  host_->lookupService()->Calculator = [this](const std::string& expression, int64_t) {
    CalculatorDialog dialog(main_);
    dialog.expressionEdit()->setText(QString::fromStdString(expression));
    if (!expression.empty()) dialog.calculate();
    if (DialogService::instance().execModal(dialog) != QDialog::Accepted) return std::string();
    return dialog.value().toStdString();
  };
  exec_.showMessageCentre = [this] { showMessageCentre(); };
  // Keeps an open message-centre window in step with the centre; nothing is reloaded before that
  // window exists.
  centre_.changed = [this] {
    if (centreWindow_) centreWindow_->reload();
  };
  registerHostClasses();
  // The look-up window, date picker, phrases, special characters, printing
  // (PrintDocument) and attachments (AttachC.Class1).
  dialogs_ = std::make_unique<HostDialogs>(host_);
  dialogs_->mainWindow = [this]() -> QWidget* { return main_; };
  dialogs_->install();
}

// Programs are closed first, while the windows and host object they may call are still alive. The
// pager class is unregistered because its factory captures this. A QPointer whose window was
// already destroyed deletes null, which does nothing.
WorkCenter::~WorkCenter() {
  manager_.closeAll();
  ClassRegistry::instance().unregisterClass(kPagerProgId);
  delete main_;
  delete helpViewer_;
  delete centreWindow_;
}

void WorkCenter::registerHostClasses() {
  ClassRegistry::instance().registerClass(kPagerProgId,
                                          [this] { return std::make_shared<PagerObject>(this); });
}

bool WorkCenter::logIn(const std::string& user, const std::string& password,
                       const std::string& company) {
  QSettings settings;
  LoginDialog dialog(session_, main_);
  // Empty arguments fall back to the user and company saved by the last successful log-in.
  std::string u = user.empty() ? settings.value("login/user").toString().toStdString() : user;
  std::string c =
      company.empty() ? settings.value("login/company").toString().toStdString() : company;
  dialog.fill(u, password, c);
  // Success needs both an accepted dialog and a logged-in session. Only then are the session's own
  // user and company, not the prefills, saved for next time.
  if (DialogService::instance().execModal(dialog) != QDialog::Accepted || !session_.loggedIn())
    return false;
  settings.setValue("login/user", QString::fromStdString(session_.user()));
  settings.setValue("login/company", QString::fromStdString(session_.company()));
  return true;
}

void WorkCenter::startSession() {
  host_->setSession(session_.hostSession());
  manager_.identity.user = session_.user();
  manager_.identity.company = session_.company();
  manager_.identity.dbAccount = session_.account();
  // The main window is created once and reused after relogin; its native window id is passed to
  // programs as their host window.
  if (!main_) main_ = new MainWindow(*this);
  manager_.identity.hostWindow = static_cast<int64_t>(main_->winId());
  main_->refresh();
  main_->show();
  // LoginCheck: the message centre opens at log-in when texts are waiting.
  try {
    TKeelsonIniC ini;
    // An error reading the ini skips this check. A failed message count also skips it, because
    // unreadMessages then returns 0.
    if (ini.messageCenter[3] == "1" && unreadMessages() > 0) showMessageCentre();
  } catch (const std::exception&) {
  }
}

void WorkCenter::relogin() {
  // Programs are closed and the host object's session is cleared before logOut, so no program
  // keeps working under the old identity.
  manager_.closeAll();
  if (centreWindow_) centreWindow_->close();
  if (main_) main_->hide();
  host_->setSession(nullptr);
  session_.logOut();
  if (logIn()) {
    startSession();
  } else {
    QApplication::quit();
  }
}

int WorkCenter::runProgram(const std::string& code) {
  RunRequest r;
  r.program = code;
  int rc = manager_.run(r);
  if (rc < 0) showError("执行作业", runResultText(rc, session_.programName(code)));
  return rc;
}

int WorkCenter::openLink(const TramLink& link) {
  int rc = exec_.openLink(link);
  // The other-company case is tested before the general negative check, so it gets its own message
  // naming both companies.
  if (rc == kLinkOtherCompany)
    showError("消息中心", "这个链接属于公司 " + link.company + "，目前登录的是公司 " +
                              session_.company() + "，请以该公司重新登录后再打开。");
  else if (rc < 0)
    showError("消息中心", runResultText(rc, session_.programName(link.program)));
  return rc;
}

bool WorkCenter::receiveMessage(const std::string& raw) {
  try {
    return centre_.receive(raw);
  } catch (const std::exception& e) {
    showError("消息中心", e.what());
    return false;
  }
}

int WorkCenter::unreadMessages() {
  try {
    return centre_.unread();
  } catch (const std::exception&) {
    return 0;
  }
}

void WorkCenter::showHelp(const std::string& book, const std::string& context) {
  if (!helpViewer_) helpViewer_ = new HelpViewer(help_);
  helpViewer_->showTopic(book, context);
  helpViewer_->show();
  helpViewer_->raise();
}

// The fourth character picks the kind. For example, "BOMI21" gives book "BOM" and context
// "1"+"1"+"21"+"0000" = "11210000", and "BOMA05" gives "64050000". Codes shorter than six
// characters, or with another letter in that place, yield false.
bool WorkCenter::helpTopicOf(const std::string& code, std::string& book, std::string& context) {
  if (code.size() < 6) return false;
  char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(code[3])));
  std::string digit = kind == 'I' || kind == 'Q' ? "1" : kind == 'A' ? "6" : kind == 'M' ? "8" : "";
  if (digit.empty()) return false;
  book = code.substr(0, 3);
  context = digit + (kind == 'I' ? "1" : "4") + code.substr(code.size() - 2) + "0000";
  return true;
}

void WorkCenter::showProgramHelp(const std::string& code) {
  std::string book, context;
  if (!helpTopicOf(code, book, context)) {
    // A code that does not map to a topic opens this fixed fallback page.
    book = "PWC";
    context = "00000000";
  }
  showHelp(book, context);
}

void WorkCenter::showMessageCentre() {
  if (!centreWindow_) centreWindow_ = new MessageCentreWindow(*this);
  centreWindow_->reload();
  centreWindow_->show();
  centreWindow_->raise();
}

void WorkCenter::showCalculator() {
  CalculatorDialog dialog(main_);
  DialogService::instance().execModal(dialog);
}

bool WorkCenter::showSendMessage(const std::string& program, const std::string& text) {
  // The dialog's parent is the message-centre window when one exists, and the main window
  // otherwise.
  PagerDialog dialog(
      *this, program, text,
      centreWindow_ ? static_cast<QWidget*>(centreWindow_) : static_cast<QWidget*>(main_));
  return DialogService::instance().execModal(dialog) == QDialog::Accepted;
}

void WorkCenter::showError(const std::string& caption, const std::string& text) {
  MessageRequest r;
  r.caption = caption;
  r.text = text;
  r.kind = DialogKind::Error;
  r.buttons = dbOK;
  // main_ is null before the first startSession, so errors raised then have no owner window.
  r.owner = main_;
  DialogService::instance().messageBox(r);
}

}  // namespace kv
