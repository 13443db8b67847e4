/*
 * Runs a modeless progress window for export callers. ShowStatus() sets the text and either a
 * ranged gauge or a busy bar with a batch counter. Step() advances the gauge or the counter, and
 * CloseStatus() closes the window. The cancel button only raises a flag, which the running loop
 * reads through Cancelled(). Every repaint and every pass of the event loop goes through pump(),
 * so the caller's own loop decides when clicks are handled.
 */
#include "dialogs/ShowStatus.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "services/CodeConverter.h"

namespace kv {

TfrmShowStatus::TfrmShowStatus(QWidget* owner, TCodeConverter* converter)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint),
      converter_(converter) {
  setObjectName("frmShowStatus");
  setWindowTitle("Status");
  setWindowModality(Qt::NonModal);
  auto* layout = new QVBoxLayout(this);
  Label1_ = new QLabel(QStringLiteral("处理进度"), this);
  Label1_->setObjectName("Label1");
  layout->addWidget(Label1_);
  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(bevel);
  StatusBar_ = new QProgressBar(this);
  StatusBar_->setObjectName("StatusBar");
  StatusBar_->setStyleSheet(
      "QProgressBar { border: 1px solid #808080; background: white; text-align: center; }"
      "QProgressBar::chunk { background: #0000c0; }");
  layout->addWidget(StatusBar_);
  count_ = new QLabel(this);
  count_->setObjectName("lblCount");
  layout->addWidget(count_);
  btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
  btnCancel_->setObjectName("btnCancel");
  layout->addWidget(btnCancel_, 0, Qt::AlignRight);
  // Cancelling does not stop anything itself. The loop must poll Cancelled(), and disabling the
  // button makes later clicks do nothing.
  connect(btnCancel_, &QPushButton::clicked, this, [this] {
    cancelled_ = true;
    btnCancel_->setEnabled(false);
    Label1_->setText(QStringLiteral("正在取消…"));
  });
  setFixedWidth(360);
}

void TfrmShowStatus::ShowStatus(const std::string& text, int min, int max) {
  const QString shown =
      QString::fromStdString(converter_ ? converter_->ToDisplay(Variant(text)).toString() : text);
  setWindowTitle(shown);
  Label1_->setText(shown);
  steps_ = 0;
  // Busy only when both bounds are zero: (0,0) gives a busy bar, while (3,3) or (0,5) give a
  // ranged gauge.
  busy_ = !(min != max || max != 0);
  // A length not known yet runs as a busy bar rather than no gauge at all.
  StatusBar_->setRange(busy_ ? 0 : min, busy_ ? 0 : max);
  StatusBar_->setValue(busy_ ? 0 : min);
  count_->setText(busy_ ? QStringLiteral("已读取 0 批") : QString());
  count_->setVisible(busy_);
  // Sizing and centring happen only on the first showing, so a second ShowStatus() keeps the
  // window where it is.
  if (!isVisible()) {
    adjustSize();
    if (QScreen* s = QApplication::primaryScreen())
      move(s->availableGeometry().center() - rect().center());
    show();
  }
  // Forced, so the new text paints at once even within 50 ms of the last pump.
  pump(true);
}

void TfrmShowStatus::Step() {
  ++steps_;
  if (busy_)
    count_->setText(QStringLiteral("已读取 %1 批").arg(steps_));
  else if (StatusBar_->value() < StatusBar_->maximum())
    StatusBar_->setValue(StatusBar_->value() + 1);
  pump(false);
}

void TfrmShowStatus::CloseStatus() {
  close();
  pump(true);
}

void TfrmShowStatus::pump(bool force) {
  // The first call always runs because the timer is not yet valid. After that, unforced calls
  // within 50 ms return without repainting.
  if (!force && sinceEvents_.isValid() && sinceEvents_.elapsed() < 50) return;
  sinceEvents_.restart();
  if (isVisible()) repaint();
  // Button clicks are handled here, but socket notifications wait until the caller's loop returns
  // to the event loop.
  QApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

}  // namespace kv
