#pragma once
// TfrmShowStatus ("Status"): the small modeless progress window of long
// operations such as the spreadsheet export — a text ("处理进度"), a blue
// gauge and a button to stop. While the length is not known (rows are
// still being read) the gauge runs as a busy bar.
//
// Step() keeps the window painted and the stop button answering without
// letting the caller's loop spend its time repainting: events are handled
// at most every 50 ms.

#include <QElapsedTimer>
#include <QWidget>

#include "dialogs/SpreadsheetExport.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

class TCodeConverter;

class TfrmShowStatus : public QWidget, public TExportProgress {
  Q_OBJECT

 public:
  explicit TfrmShowStatus(QWidget* owner = nullptr, TCodeConverter* converter = nullptr);

  void ShowStatus(const std::string& text, int min, int max) override;
  void Step() override;
  void CloseStatus() override;
  bool Cancelled() const override { return cancelled_; }

  QProgressBar* Gauge() const { return StatusBar_; }
  QLabel* Label() const { return Label1_; }
  // Steps since the gauge was set; for a busy bar, the rows read so far.
  int Position() const { return steps_; }

 private:
  void pump(bool force);

  TCodeConverter* converter_;
  QLabel* Label1_;
  QProgressBar* StatusBar_;
  QLabel* count_;
  QPushButton* btnCancel_;
  QElapsedTimer sinceEvents_;
  bool cancelled_ = false;
  bool busy_ = false;
  int steps_ = 0;
};

}  // namespace kv
