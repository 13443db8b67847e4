#pragma once
// Special characters behind ShowCharaters: pages of symbols a keyboard does
// not have (punctuation, mathematics, units, Greek letters, numbering),
// inserted into the text being edited at its cursor. With `single` the
// first character chosen closes the window.

#include <QDialog>
#include <string>

class QLineEdit;
class QTabWidget;
class QTableWidget;

namespace kv {

class CharactersDialog : public QDialog {
  Q_OBJECT
 public:
  CharactersDialog(const std::string& text, bool single, QWidget* parent = nullptr);

  QLineEdit* textEdit() const { return text_; }
  QTabWidget* pages() const { return pages_; }
  // Inserts a character at the text's cursor (what a click or Enter does).
  void insert(const QString& character);
  // The characters inserted, in order.
  const QString& inserted() const { return inserted_; }

 private:
  QTableWidget* page(const QString& characters);
  QLineEdit* text_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QString inserted_;
  bool single_ = false;
};

}  // namespace kv
