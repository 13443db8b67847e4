/*
 * Collects server, user, password and company, and opens a WorkCenterSession in two steps.
 * checkPassword logs in to list the user's companies, and tryLogIn then opens the chosen company.
 * checkedKey_ records which server, user and password the current company list belongs to. Any
 * edit of those three clears the key, the list and the status, so the next check logs in again.
 * Refusals always go to the status line, and unless quiet also to a message box through
 * DialogService. The quiet form is used when the password field is left, so typing is not
 * interrupted by pop-ups.
 */
#include "host/shell/LoginDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/DialogService.h"

namespace kv {

LoginDialog::LoginDialog(WorkCenterSession& session, QWidget* parent)
    : QDialog(parent), session_(session), servers_(configuredServers()) {
  setObjectName("frmLogin");
  setWindowTitle("登录 Pelion 工作中心");
  auto* title = new QLabel("<b>Pelion 工作中心</b><br>元件群组与单据管理", this);
  title->setObjectName("lblTitle");

  server_ = new QComboBox(this);
  server_->setObjectName("cbServer");
  for (const auto& s : servers_) server_->addItem(QString::fromStdString(s.label()));
  user_ = new QLineEdit(this);
  user_->setObjectName("edUser");
  user_->setPlaceholderText("例如 ZHANGSAN");
  password_ = new QLineEdit(this);
  password_->setObjectName("edPassword");
  password_->setEchoMode(QLineEdit::Password);
  company_ = new QComboBox(this);
  company_->setObjectName("cbCompany");
  company_->setMinimumContentsLength(18);
  company_->setPlaceholderText("输入用户与密码后选择");
  status_ = new QLabel(this);
  status_->setObjectName("lblStatus");
  status_->setWordWrap(true);
  status_->setStyleSheet("color: #b00020;");

  auto* form = new QFormLayout;
  form->addRow("服务器(&S)：", server_);
  form->addRow("用户(&U)：", user_);
  form->addRow("密码(&P)：", password_);
  form->addRow("公司(&C)：", company_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton("登录(&L)", QDialogButtonBox::AcceptRole);
  ok_->setObjectName("btnLogin");
  ok_->setDefault(true);
  auto* cancel = buttons->addButton("取消", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (tryLogIn()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Leaving the password field lists the user's companies.
  connect(password_, &QLineEdit::editingFinished, this, [this] {
    // Checks only once both fields are filled, and quietly, so a wrong password shows in the
    // status line but opens no message box.
    if (!user_->text().isEmpty() && !password_->text().isEmpty()) checkPassword(true);
  });
  connect(user_, &QLineEdit::textEdited, this, &LoginDialog::credentialsEdited);
  connect(password_, &QLineEdit::textEdited, this, &LoginDialog::credentialsEdited);
  // A different server makes the earlier company list invalid just as a changed user or password
  // does.
  connect(server_, &QComboBox::currentIndexChanged, this, &LoginDialog::credentialsEdited);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

void LoginDialog::fill(const std::string& user, const std::string& password,
                       const std::string& company) {
  user_->setText(QString::fromStdString(user));
  password_->setText(QString::fromStdString(password));
  // The company named here is preselected once the list is filled, unless the user has already
  // chosen another.
  wantedCompany_ = company;
  // setText emits no textEdited, so the checked state is cleared explicitly and the filled values
  // are checked again from scratch.
  credentialsEdited();
}

void LoginDialog::credentialsEdited() {
  checkedKey_.clear();
  company_->clear();
  status_->clear();
}

void LoginDialog::refuse(const std::string& text, bool quiet) {
  status_->setText(QString::fromStdString(text));
  if (quiet) return;
  MessageRequest r;
  r.caption = "登录";
  r.text = text;
  r.kind = DialogKind::Error;
  r.buttons = dbOK;
  r.owner = this;
  DialogService::instance().messageBox(r);
}

bool LoginDialog::checkPassword(bool quiet) {
  int index = server_->currentIndex();
  // With no configured servers the combo index is -1, so this refusal is the only result.
  if (index < 0 || index >= static_cast<int>(servers_.size())) {
    refuse("请选择服务器", quiet);
    return false;
  }
  const ServerEntry& server = servers_[static_cast<size_t>(index)];
  std::string user = user_->text().trimmed().toStdString();
  std::string password = password_->text().toStdString();
  // When server, user and password are unchanged since the last successful check, logIn is not
  // called again; pressing Login after leaving the password field therefore logs in only once.
  std::string key = server.label() + "\n" + user + "\n" + password;
  if (key == checkedKey_) return true;
  // A company already chosen takes priority over the one given to fill when the list is rebuilt.
  std::string keep = company_->currentData().toString().toStdString();
  if (keep.empty()) keep = wantedCompany_;
  company_->clear();
  try {
    auto companies = session_.logIn(server, user, password);
    for (const auto& c : companies)
      company_->addItem(QString::fromStdString(c.id + "  " + c.name), QString::fromStdString(c.id));
    int at = company_->findData(QString::fromStdString(keep));
    checkedKey_ = key;
    status_->clear();
    // Example: the wanted company "02" is not in the user's list "01", "03". No company is
    // selected, the status explains why, and true is returned; tryLogIn then refuses with this
    // same status text.
    if (at < 0 && !keep.empty()) {
      // The company asked for is not one of this user's: the user chooses.
      company_->setCurrentIndex(-1);
      status_->setText(QString::fromStdString("用户 " + session_.user() + " 没有登录公司 " + keep +
                                              " 的权限，请另选公司"));
      return true;
    }
    // With no preference, the first company of the list is chosen.
    company_->setCurrentIndex(at >= 0 ? at : 0);
    return true;
  } catch (const LoginError& e) {
    // checkedKey_ stays cleared after a refusal, so the next attempt calls logIn again.
    refuse(e.what(), quiet);
    return false;
  }
}

bool LoginDialog::tryLogIn() {
  if (!checkPassword(false)) return false;
  std::string company = company_->currentData().toString().toStdString();
  if (company.empty()) {
    // Repeats the status line's explanation, such as the missing permission, in the message box
    // when there is one.
    refuse(status_->text().isEmpty() ? "请选择公司" : status_->text().toStdString(), false);
    return false;
  }
  try {
    // If opening the company fails, the dialog stays open with the reason shown.
    session_.openCompany(company);
    return true;
  } catch (const LoginError& e) {
    refuse(e.what(), false);
    return false;
  }
}

}  // namespace kv
