#pragma once
// The desktop shell's parts together: the log-in session, the host object
// modules call, the module manager, the message centre and help, and the
// windows that show them. It shows every message through the dialog service.

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "host/dialogs/HostDialogs.h"
#include "host/lib/ExecWork.h"
#include "host/lib/HelpBook.h"
#include "host/lib/HostAutomation.h"
#include "host/lib/MessageCentre.h"
#include "host/lib/ModuleManager.h"
#include "host/lib/WorkCenterSession.h"
#include "host/shell/HelpViewer.h"
#include "host/shell/MainWindow.h"
#include "host/shell/MessageCentreWindow.h"

namespace kv {

class WorkCenter : public QObject {
  Q_OBJECT

 public:
  // `exeDir`: the shell's folder (libraries and help beside it).
  explicit WorkCenter(std::string exeDir, QObject* parent = nullptr);
  ~WorkCenter() override;

  WorkCenterSession& session() { return session_; }
  ModuleManager& manager() { return manager_; }
  MessageCentre& centre() { return centre_; }
  ExecWorkHandler& execWork() { return exec_; }
  HelpBook& help() { return help_; }
  std::shared_ptr<HostAutomation> hostObject() const { return host_; }
  MainWindow* mainWindow() const { return main_; }
  HelpViewer* helpViewer() const { return helpViewer_; }
  MessageCentreWindow* messageCentreWindow() const { return centreWindow_; }

  // The log-in dialog; true when the user logged in. `user` etc. prefill it.
  bool logIn(const std::string& user = {}, const std::string& password = {},
             const std::string& company = {});
  // After a log-in: identity for the programs, the main window shown.
  void startSession();
  // Closes every program, logs out and asks for a new log-in; quits the
  // application when the user cancels.
  void relogin();

  // Runs a program from the list; a refusal is shown. The result code.
  int runProgram(const std::string& code);
  // Opens a message-centre link; a refusal is shown. The result code.
  int openLink(const TramLink& link);
  bool receiveMessage(const std::string& raw);
  int unreadMessages();

  void showHelp(const std::string& book, const std::string& context);
  // Help of a program: its book and topic page (the F1 rule of the modules).
  void showProgramHelp(const std::string& code);
  static bool helpTopicOf(const std::string& code, std::string& book, std::string& context);
  void showMessageCentre();
  void showCalculator();
  // The pager's send dialog; true when a text was sent.
  bool showSendMessage(const std::string& program, const std::string& text);

  // Shows an error through the dialog service.
  void showError(const std::string& caption, const std::string& text);

 private:
  void registerHostClasses();

  std::string exeDir_;
  WorkCenterSession session_;
  ModuleManager manager_;
  MessageCentre centre_;
  ExecWorkHandler exec_;
  HelpBook help_;
  std::shared_ptr<HostAutomation> host_;
  std::unique_ptr<HostDialogs> dialogs_;
  QPointer<MainWindow> main_;
  QPointer<HelpViewer> helpViewer_;
  QPointer<MessageCentreWindow> centreWindow_;
};

}  // namespace kv
