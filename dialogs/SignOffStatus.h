#pragma once
// TfrmSLInfo ("签核状况"): the sign-off history of a document as the work
// flow returned it, one row per step, read-only, sized to its texts, and
// savable as a fixed-width text file ("存成文字档").

#include <QDialog>
#include <functional>
#include <string>

#include "platform/Variant.h"

class QTableWidget;

namespace kv {

class TfrmSLInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSLInfo(QWidget* owner = nullptr);

  // One row per element of the history; empty elements give blank rows.
  void Fill(const Variant& history);
  QTableWidget* Grid() const { return grid_; }

  // The grid as lines of cells padded to their columns' widths.
  std::string Text() const;
  // Saves the grid as text (the file name asked for); false when it could
  // not be written (after "文档保存失败 !").
  bool N1Click();

  // Asks for the file name ("" cancels) and opens a saved file; replaceable
  // for tests.
  std::function<std::string()> AskFileName;
  std::function<void(const std::string&)> OpenFile;

  // Characters of a column of that width in the saved text.
  static int TextWidth(int columnWidth);

 private:
  QTableWidget* grid_;
};

// Shows the history modally.
void ShowSignOffStatus(QWidget* owner, const Variant& history);

}  // namespace kv
