#pragma once
// Sending a text to a colleague of the same company (the pager's dialog):
// recipient, the program it concerns, and the text.

#include <QDialog>
#include <string>

class QComboBox;
class QTextEdit;

namespace kv {

class WorkCenter;

class PagerDialog : public QDialog {
  Q_OBJECT

 public:
  PagerDialog(WorkCenter& center, std::string program, const std::string& text,
              QWidget* parent = nullptr);

  QComboBox* recipientBox() const { return recipient_; }
  QTextEdit* textEdit() const { return text_; }
  // Posts the text; false (with the reason shown) when it cannot.
  bool send();

 private:
  WorkCenter& center_;
  std::string program_;
  std::string original_;  // a module's text, sent as it came unless edited
  QString originalPlain_;
  QComboBox* recipient_;
  QTextEdit* text_;
};

}  // namespace kv
