/*
 * A dialog that sends one text to a chosen recipient through the message centre, optionally tied
 * to a program code. A given text that contains '<' is treated as HTML. It is shown rendered, and
 * both the HTML and its visible text are remembered. send posts that HTML unchanged if the visible
 * text was not edited; otherwise it wraps the current plain text in an escaped paragraph. The
 * dialog closes only after the post succeeds.
 */
#include "host/shell/PagerDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "host/shell/WorkCenter.h"

namespace kv {

PagerDialog::PagerDialog(WorkCenter& center, std::string program, const std::string& text,
                         QWidget* parent)
    : QDialog(parent), center_(center), program_(std::move(program)) {
  setObjectName("frmSendPelion");
  setWindowTitle("发送消息");
  recipient_ = new QComboBox(this);
  recipient_->setObjectName("cbRecipient");
  try {
    // If the recipients cannot be read, the error is shown and the dialog still opens with an
    // empty list; send then refuses for lack of a recipient.
    for (const auto& [id, name] : center_.centre().recipients())
      recipient_->addItem(QString::fromStdString(id + "  " + name), QString::fromStdString(id));
  } catch (const std::exception& e) {
    center_.showError("发送消息", e.what());
  }
  // The current user is preselected when they appear among the recipients.
  int self = recipient_->findData(QString::fromStdString(center_.session().user()));
  if (self >= 0) recipient_->setCurrentIndex(self);
  text_ = new QTextEdit(this);
  text_->setObjectName("edText");
  text_->setAcceptRichText(false);
  // Any '<' makes the text count as HTML, so "a < b" is also set through setHtml.
  if (text.find('<') != std::string::npos) {
    text_->setHtml(QString::fromStdString(text));
    original_ = text;
    // The trimmed visible text is kept so that send can tell whether the user changed the message.
    originalPlain_ = text_->toPlainText().trimmed();
  } else {
    text_->setPlainText(QString::fromStdString(text));
  }

  auto* form = new QFormLayout;
  form->addRow("收件人(&R)：", recipient_);
  form->addRow(
      "作业：",
      new QLabel(program_.empty() ? QString("（无）")
                                  : QString::fromStdString(program_ + " " +
                                                           center_.session().programName(program_)),
                 this));
  form->addRow("内容(&T)：", text_);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("发送(&S)", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnSend");
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (send()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  resize(480, 320);
}

bool PagerDialog::send() {
  std::string to = recipient_->currentData().toString().toStdString();
  QString plain = text_->toPlainText().trimmed();
  if (to.empty() || plain.isEmpty()) {
    center_.showError("发送消息", to.empty() ? "请选择收件人" : "请输入消息内容");
    return false;
  }
  // Plain text is kept as HTML so the centre shows it the same way.
  std::string html =
      !original_.empty() && plain == originalPlain_
          ? original_
          : "<p>" + plain.toHtmlEscaped().replace('\n', "<br>").toStdString() + "</p>";
  try {
    // On failure the error is shown and false keeps the dialog open, so the text is not lost.
    center_.centre().post(to, program_, html);
    return true;
  } catch (const std::exception& e) {
    center_.showError("发送消息", e.what());
    return false;
  }
}

}  // namespace kv
