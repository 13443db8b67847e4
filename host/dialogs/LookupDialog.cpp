/*
 * Look-up window over two models: LookupRows holds what the pick-list server returned, and a
 * QSortFilterProxyModel filters and sorts it for the grid. start() reads the column titles and the
 * first packet; later packets come through scheduleFetch(), which queues fetchNext() behind
 * pending events, one queued read per list. generation_ numbers each list: refetch() and pick()
 * raise it, and reads or queued calls of an older number drop their result. Typing filters the
 * local rows at once and, through the 300 ms debounce timer, reads a new list only when those rows
 * cannot answer.
 */
#include "host/dialogs/LookupDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "host/dialogs/LookupRows.h"

namespace kv {

namespace {

// Element i from the low bound; anything missing, empty, null or not a plain value reads as an
// empty string.
QString elementText(const Variant& a, int i) {
  if (!a.isArray() || a.lowBound() + i > a.highBound()) return {};
  const Variant& v = a[a.lowBound() + i];
  return v.isEmptyOrNull() || v.isArray() || v.isObject() ? QString()
                                                          : QString::fromStdString(v.toString());
}

// A value that toBool rejects counts as false rather than failing the window.
bool elementFlag(const Variant& a, int i) {
  if (!a.isArray() || a.lowBound() + i > a.highBound()) return false;
  const Variant& v = a[a.lowBound() + i];
  try {
    return !v.isEmptyOrNull() && !v.isArray() && !v.isObject() && v.toBool();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

LookupDialog::LookupDialog(std::shared_ptr<Dispatch> picker, Variant request, QWidget* parent)
    : QDialog(parent), picker_(std::move(picker)), request_(std::move(request)) {
  setObjectName("frmF2Window");
  // Request elements read here: 0 the table, 1 the kind, 3 whether several rows may be picked, 4
  // the typed text; start() also passes element 6.
  QString table = elementText(request_, 0), kind = elementText(request_, 1);
  setWindowTitle(QString("资料查询 [%1/%2]").arg(table, kind));
  multi_ = elementFlag(request_, 3);

  auto* label = new QLabel("查询(&F)：", this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName("edFilter");
  filter_->setPlaceholderText("输入文字缩小范围");
  filter_->setClearButtonEnabled(true);
  label->setBuddy(filter_);
  serverText_ = elementText(request_, 4);
  // The text is set before textChanged is connected, so priming it starts no debounce; the proxy
  // filter is applied directly at the end of the constructor.
  filter_->setText(serverText_);

  rows_ = new LookupRows(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(rows_);
  // Column -1 filters on every column, so a match in any cell keeps a row.
  proxy_->setFilterKeyColumn(-1);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortLocaleAware(true);
  grid_ = new QTableView(this);
  grid_->setObjectName("gdRows");
  grid_->setModel(proxy_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(multi_ ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // Row numbers of a filtered, sorted view would be the server's order: noise.
  grid_->verticalHeader()->hide();
  // No sort column at first, so rows stay in the server's order until a header is clicked.
  grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  grid_->horizontalHeader()->setSectionsClickable(true);
  grid_->setSortingEnabled(true);
  grid_->horizontalHeader()->setStretchLastSection(true);

  count_ = new QLabel(this);
  count_->setObjectName("lblCount");
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton("确定", QDialogButtonBox::AcceptRole);
  ok_->setObjectName("btnOK");
  ok_->setDefault(true);
  auto* cancel = buttons->addButton("取消", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  connect(ok_, &QPushButton::clicked, this, [this] { pick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(filter_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(count_, 1);
  bottom->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid_, 1);
  layout->addLayout(bottom);
  resize(720, 460);

  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(300);
  connect(debounce_, &QTimer::timeout, this, [this] { refetch(filter_->text()); });
  connect(filter_, &QLineEdit::textChanged, this, &LookupDialog::filterChanged);
  connect(grid_, &QTableView::doubleClicked, this, [this] { pick(); });
  filter_->installEventFilter(this);
  grid_->installEventFilter(this);
  proxy_->setFilterFixedString(serverText_);
}

bool LookupDialog::start() {
  try {
    // F2GetColumns gets the table, the kind and element 6, or an unassigned value when the request
    // is shorter.
    Args a{request_[request_.lowBound()], request_[request_.lowBound() + 1],
           request_.lowBound() + 6 <= request_.highBound() ? request_[request_.lowBound() + 6]
                                                           : Variant()};
    QString titles = QString::fromStdString(picker_->invoke("F2GetColumns", a).toString());
    // An empty answer leaves no titles, and the headers fall back to numbered names.
    rows_->setColumns(titles.isEmpty() ? QStringList() : titles.split(','));
    // refetch queues a read; the direct fetchNext reads the first packet now, and the queued call
    // later carries on with the next one.
    refetch(serverText_);
    fetchNext();  // the first packet before the window shows
  } catch (const std::exception& e) {
    error_ = QString::fromStdString(e.what());
    return false;
  }
  // fetchNext reports its failures in error_ instead of throwing, so they are checked here as
  // well.
  if (!error_.isEmpty()) return false;
  grid_->resizeColumnsToContents();
  for (int c = 0; c < proxy_->columnCount(); ++c)
    grid_->setColumnWidth(c, std::min(grid_->columnWidth(c), 260));
  if (proxy_->rowCount() > 0) grid_->selectRow(0);
  return true;
}

// A new server read: with the text as the server's filter, from the start.
void LookupDialog::refetch(const QString& text) {
  ++generation_;
  serverText_ = text;
  cut_ = false;
  loading_ = true;
  rows_->clear();
  scheduleFetch();
  updateCount();
}

void LookupDialog::fetchNext() {
  if (!loading_) return;
  int generation = generation_;
  Variant request = request_;
  // The request goes out with element 4 replaced by the current server text, and reads from offset
  // rows_->count().
  request[request.lowBound() + 4] = Variant(serverText_.toStdString());
  // 200 rows for the first packet, 2000 afterwards: the second read asks for rows 200 to 2199.
  int size = rows_->count() == 0 ? kFirstPacket : kPacket;
  Variant page;
  try {
    Args a{request, Variant(rows_->count()), Variant(size)};
    page = picker_->invoke("F2GetPage", a);
  } catch (const std::exception& e) {
    loading_ = false;
    error_ = QString::fromStdString(e.what());
    count_->setText("读取失败：" + error_);
    return;
  }
  if (generation != generation_) return;  // the filter asked for another list meanwhile
  bool hadRows = proxy_->rowCount() > 0;
  rows_->append(page[0]);
  // Element 1 says the list is complete; only then is element 2 read, saying whether the server's
  // row limit cut it.
  if (page[1].toBool()) {
    loading_ = false;
    cut_ = page[2].toBool();
  }
  // Element 3, when sent, says whether this look-up lists by text or finds rows by keys.
  if (page.elementCount() > 3) listed_ = page[3].toBool();
  // Row 0 is selected only when the first visible rows just arrived and the user has selected
  // nothing, so later packets never move a choice.
  if (!hadRows && proxy_->rowCount() > 0 && !grid_->selectionModel()->hasSelection())
    grid_->selectRow(0);
  updateCount();
  if (loading_) scheduleFetch();
}

// One read at a time per list: the next packet after the events waiting now.
void LookupDialog::scheduleFetch() {
  // pending_ holds the generation that already has a read queued; a second request for it is
  // dropped.
  if (pending_ == generation_) return;
  pending_ = generation_;
  int generation = generation_;
  QTimer::singleShot(0, this, [this, generation] {
    // A callback of an older list only clears the mark if it is still its own, and reads nothing.
    if (pending_ == generation) pending_ = -1;
    if (generation == generation_) fetchNext();
  });
}

void LookupDialog::filterChanged(const QString& text) {
  proxy_->setFilterFixedString(text);
  if (proxy_->rowCount() > 0 && !grid_->selectionModel()->hasSelection()) grid_->selectRow(0);
  updateCount();
  // What is here is enough while the text only gets narrower and the list
  // was complete; otherwise the server is asked again once typing pauses.
  bool narrower = text.contains(serverText_, Qt::CaseInsensitive);
  if (narrower && !cut_)
    debounce_->stop();
  else
    debounce_->start();
}

void LookupDialog::updateCount() {
  int loaded = rows_->count(), shown = proxy_->rowCount();
  // With 500 rows loaded and 20 matching, both numbers show; when every row matches, only the
  // total.
  QString t = shown == loaded ? QString("共 %1 笔").arg(loaded)
                              : QString("显示 %1 笔，共 %2 笔").arg(shown).arg(loaded);
  if (loading_) t += "，读取中…";
  if (cut_)
    t += QString("（只列出前 %1 笔：已达到服务器的笔数上限，请输入更多文字缩小范围）").arg(loaded);
  count_->setText(t);
}

int LookupDialog::loadedCount() const { return rows_->count(); }
int LookupDialog::shownCount() const { return proxy_->rowCount(); }

// A look-up of codes by their keys is answered without the window: its
// rows are what the keys name.
Variant LookupDialog::keyedRows() {
  while (loading_) fetchNext();
  std::vector<Variant> out;
  for (int i = 0; i < rows_->count(); ++i) out.push_back(rows_->rowValues(i));
  return Variant::arrayOf(std::move(out));
}

bool LookupDialog::pick() {
  QModelIndexList picked = grid_->selectionModel()->selectedRows();
  // Falls back to the current row, then to a single visible row, so Enter picks even with nothing
  // selected.
  if (picked.isEmpty() && grid_->currentIndex().isValid()) picked.push_back(grid_->currentIndex());
  if (picked.isEmpty() && proxy_->rowCount() == 1) picked.push_back(proxy_->index(0, 0));
  if (picked.isEmpty()) return false;
  // Sorted by view row, so the answer follows the order on screen.
  std::sort(picked.begin(), picked.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<Variant> out;
  // View rows are mapped to source rows because the proxy may have sorted and filtered them.
  for (const QModelIndex& i : picked) out.push_back(rows_->rowValues(proxy_->mapToSource(i).row()));
  // Without multi only the topmost picked row is answered.
  if (!multi_) out.resize(1);
  result_ = Variant::arrayOf(std::move(out));
  // Stops reading and makes any queued fetch out of date before closing.
  loading_ = false;
  ++generation_;
  accept();
  return true;
}

bool LookupDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter is consumed in the filter and the grid even when nothing can be picked, so it never
  // reaches the default button.
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    pick();
    return true;
  }
  // Down or PageDown in the filter moves focus to the grid, selecting row 0 if no row is current.
  if (watched == filter_ && (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)) {
    grid_->setFocus();
    if (!grid_->currentIndex().isValid() && proxy_->rowCount() > 0) grid_->selectRow(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
