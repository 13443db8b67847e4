#pragma once
// The shell's calculator: an expression in, its value out (muparser).

#include <QDialog>
#include <string>

class QLineEdit;
class QLabel;

namespace kv {

// The value of an arithmetic expression; throws with a readable text.
double evaluateExpression(const std::string& expression);

class CalculatorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CalculatorDialog(QWidget* parent = nullptr);
  QLineEdit* expressionEdit() const { return expression_; }
  QLabel* resultLabel() const { return result_; }
  // Calculates; true when the expression had a value.
  bool calculate();
  // The last value as text ("" when none).
  QString value() const { return value_; }

 private:
  QLineEdit* expression_;
  QLabel* result_;
  QString value_;
};

}  // namespace kv
