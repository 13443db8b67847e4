#pragma once
// The look-up window behind F2GetData: the rows of the pick-list server for
// the request's table and kind, narrowed by a filter primed with the text
// the user typed. Rows arrive in packets read between events, so the first
// ones show at once and the window answers keys while a large list is still
// being read; the filter narrows what is there at once and asks the server
// again only when it must (a wider text, or a list the row limit cut).
//
// The answer is an array of the picked rows, each the server's row array;
// unassigned when the user cancels. Request element 3 true allows several
// rows to be picked.

#include <QDialog>
#include <QString>
#include <memory>

#include "platform/Dispatch.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace kv {

class LookupRows;

class LookupDialog : public QDialog {
  Q_OBJECT
 public:
  // picker: the session's F2WindowS.Class1; request: the 19-element request.
  LookupDialog(std::shared_ptr<Dispatch> picker, Variant request, QWidget* parent = nullptr);

  // Reads the column titles and the first packet; false (with the reason
  // in errorText) when the server has no such look-up.
  bool start();
  const QString& errorText() const { return error_; }

  // Whether the look-up lists rows by the typed text (false: it finds the
  // codes its keys name, like a bar code, and is answered without a window).
  bool listsByText() const { return listed_; }
  // All rows of a look-up by keys.
  Variant keyedRows();

  // The rows picked; unassigned when none.
  const Variant& result() const { return result_; }
  // Takes the selected rows (or the current one) and closes.
  bool pick();

  bool loading() const { return loading_; }
  bool cut() const { return cut_; }
  int loadedCount() const;
  int shownCount() const;
  QLineEdit* filterEdit() const { return filter_; }
  QTableView* grid() const { return grid_; }
  LookupRows* rows() const { return rows_; }
  QSortFilterProxyModel* shown() const { return proxy_; }

  static constexpr int kFirstPacket = 200;
  static constexpr int kPacket = 2000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refetch(const QString& text);
  void fetchNext();
  void scheduleFetch();
  void filterChanged(const QString& text);
  void updateCount();

  std::shared_ptr<Dispatch> picker_;
  Variant request_;
  Variant result_;
  QString error_;
  QString serverText_;
  int generation_ = 0;
  int pending_ = -1;
  bool loading_ = false;
  bool cut_ = false;
  bool listed_ = true;
  bool multi_ = false;
  QLineEdit* filter_ = nullptr;
  QTableView* grid_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* ok_ = nullptr;
  LookupRows* rows_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTimer* debounce_ = nullptr;
};

}  // namespace kv
