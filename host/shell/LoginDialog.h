#pragma once
// Log-in: server from the client settings' list, user, password, and one of
// the user's companies. The companies appear once user and password are
// checked; a refused log-in shows its reason and keeps the dialog open.

#include <QDialog>
#include <string>
#include <vector>

#include "host/lib/WorkCenterSession.h"

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace kv {

class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  LoginDialog(WorkCenterSession& session, QWidget* parent = nullptr);

  QComboBox* serverBox() const { return server_; }
  QLineEdit* userEdit() const { return user_; }
  QLineEdit* passwordEdit() const { return password_; }
  QComboBox* companyBox() const { return company_; }
  QLabel* statusLabel() const { return status_; }

  // Fills the fields (tests, the scripted tour, remembered settings).
  void fill(const std::string& user, const std::string& password, const std::string& company);
  // Checks what is filled in; true when the session is open in a company.
  // A refusal is shown through the dialog service and in the status line.
  bool tryLogIn();

 private:
  bool checkPassword(bool quiet);
  void refuse(const std::string& text, bool quiet);
  void credentialsEdited();

  WorkCenterSession& session_;
  std::vector<ServerEntry> servers_;
  QComboBox* server_;
  QLineEdit* user_;
  QLineEdit* password_;
  QComboBox* company_;
  QLabel* status_;
  QPushButton* ok_;
  std::string checkedKey_;  // server, user and password the companies belong to
  std::string wantedCompany_;
};

}  // namespace kv
