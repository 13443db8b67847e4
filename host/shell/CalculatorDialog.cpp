/*
 * Evaluates an arithmetic expression typed by the user with muparser and shows either its value or
 * an error text in a small dialog. evaluateExpression turns parser errors and non-finite results
 * into std::runtime_error with a readable message. calculate catches those errors, keeps the
 * value's text in value_ and puts either that text or the message into the result label. The
 * calculate button and Enter in the field only compute. The accept button computes first and
 * closes the dialog only when that succeeds, so after acceptance through it value() holds a
 * number.
 */
#include "host/shell/CalculatorDialog.h"

#include <muParser.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace kv {

double evaluateExpression(const std::string& expression) {
  try {
    mu::Parser p;
    p.SetExpr(expression);
    double v = p.Eval();
    // Infinite or NaN results are refused here as well, so a caller gets either a finite number or
    // an exception and never has to check the value itself.
    if (!std::isfinite(v)) throw std::runtime_error("结果不是有效的数值");
    return v;
  } catch (const mu::Parser::exception_type& e) {
    // The parser's own exception is rethrown as std::runtime_error with its message kept, so
    // calculate needs to catch only std::exception.
    throw std::runtime_error("算式有误：" + e.GetMsg());
  }
}

CalculatorDialog::CalculatorDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCalculator");
  setWindowTitle("计算器");
  expression_ = new QLineEdit(this);
  expression_->setObjectName("edExpression");
  expression_->setPlaceholderText("例如 (12.5+7.5)*3");
  result_ = new QLabel(this);
  result_->setObjectName("lblResult");
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* form = new QFormLayout;
  form->addRow("算式(&E)：", expression_);
  form->addRow("结果：", result_);
  auto* buttons = new QDialogButtonBox(this);
  auto* calc = buttons->addButton("计算(&=)", QDialogButtonBox::ActionRole);
  // As the default button, calculate is what Enter triggers in the dialog, so pressing Enter does
  // not close it.
  calc->setDefault(true);
  auto* ok = buttons->addButton("确定", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  buttons->addButton("关闭", QDialogButtonBox::RejectRole);
  connect(calc, &QPushButton::clicked, this, &CalculatorDialog::calculate);
  connect(expression_, &QLineEdit::returnPressed, this, &CalculatorDialog::calculate);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Accepts only after a successful calculation; on failure the error text stays in the result
    // label and the dialog stays open.
    if (calculate()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

bool CalculatorDialog::calculate() {
  try {
    double v = evaluateExpression(expression_->text().toStdString());
    // Uses 15 significant digits with 'g': 0.1+0.2 gives 0.30000000000000004, which prints as
    // "0.3", while large or tiny values switch to exponent form.
    value_ = QString::number(v, 'g', 15);
    result_->setText(value_);
    return true;
  } catch (const std::exception& e) {
    // Clears the stored value on failure, so value() returns "" instead of an older result that no
    // longer matches the expression.
    value_.clear();
    result_->setText(QString::fromStdString(e.what()));
    return false;
  }
}

}  // namespace kv
