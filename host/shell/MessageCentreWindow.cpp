/*
 * Shows the user's message-centre texts in a table, with unread rows in bold, and the chosen
 * text's HTML in a viewer below it. reload fetches the list, rebuilds the table and keeps the
 * previously selected message selected by id. select renders a message, collects its links into
 * links_ and marks it read. Link anchors are rewritten to kLinkScheme followed by a number; a
 * click passes that number to openLink, which hands the matching TramLink to WorkCenter. Sending
 * and deleting also go through WorkCenter.
 */
#include "host/shell/MessageCentreWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "host/shell/WorkCenter.h"

namespace kv {

namespace {
// Prefix of the rewritten anchors; the number that follows it is an index into links_.
constexpr const char* kLinkScheme = "tramlink:";
}

MessageCentreWindow::MessageCentreWindow(WorkCenter& center, QWidget* parent)
    : QWidget(parent, Qt::Window), center_(center) {
  setObjectName("frmMessageCentre");
  setWindowTitle("消息中心");

  table_ = new QTableWidget(0, 4, this);
  table_->setObjectName("gdMessages");
  table_->setHorizontalHeaderLabels({"时间", "作业", "发送人", "内容"});
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(table_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { select(row); });

  viewer_ = new QTextBrowser(this);
  viewer_->setObjectName("tbMessage");
  viewer_->setOpenLinks(false);
  connect(viewer_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    QString s = url.toString();
    // Example: "tramlink:2" opens links_[2]; other schemes are ignored because the browser follows
    // no links itself.
    if (s.startsWith(kLinkScheme)) openLink(s.mid(int(strlen(kLinkScheme))).toULongLong());
  });

  auto* refresh = new QPushButton("刷新(&R)", this);
  refresh->setObjectName("btnRefresh");
  connect(refresh, &QPushButton::clicked, this, &MessageCentreWindow::reload);
  auto* send = new QPushButton("发送消息(&S)...", this);
  send->setObjectName("btnSend");
  // Opens the send dialog with no program and no text.
  connect(send, &QPushButton::clicked, this, [this] { center_.showSendMessage({}, {}); });
  auto* remove = new QPushButton("删除(&D)", this);
  remove->setObjectName("btnDelete");
  connect(remove, &QPushButton::clicked, this, &MessageCentreWindow::deleteSelected);
  auto* close = new QPushButton("关闭", this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  count_ = new QLabel(this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(count_);
  buttons->addStretch();
  for (auto* b : {refresh, send, remove, close}) buttons->addWidget(b);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(table_);
  split->addWidget(viewer_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* hint = new QLabel("点选消息中的单据链接，即可打开该作业并显示这张单据。", this);
  hint->setObjectName("lblHint");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split);
  layout->addWidget(hint);
  layout->addLayout(buttons);
  resize(820, 520);
}

void MessageCentreWindow::reload() {
  // Remembers the selected message by id; 0 or an id that has gone makes the first row selected
  // after the reload.
  int64_t keep = 0;
  int current = table_->currentRow();
  if (current >= 0 && current < static_cast<int>(messages_.size()))
    keep = messages_[static_cast<size_t>(current)].id;
  try {
    // On failure the table is emptied and the error is shown, instead of keeping a stale list.
    messages_ = center_.centre().list();
  } catch (const std::exception& e) {
    messages_.clear();
    center_.showError("消息中心", e.what());
  }
  // Signals stay blocked while rows are rebuilt, so currentCellChanged does not call select, and
  // mark a message read, in the middle of the rebuild; select is called once at the end.
  QSignalBlocker block(table_);
  table_->setRowCount(static_cast<int>(messages_.size()));
  int unread = 0;
  for (int r = 0; r < static_cast<int>(messages_.size()); ++r) {
    const CentreMessage& m = messages_[static_cast<size_t>(r)];
    std::string sender = m.senderName.empty() ? m.sender : m.sender + " " + m.senderName;
    std::string program = m.program;
    if (!program.empty()) {
      // Program names are cached per code; when the session returns the code itself, only the code
      // is shown rather than "INV INV".
      auto& name = programNames_[program];
      if (name.empty()) name = center_.session().programName(program);
      if (name != program) program += " " + name;
    }
    const std::string cells[] = {m.displayTime(), program, sender, m.summary()};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[c]));
      QFont f = item->font();
      f.setBold(!m.read);
      item->setFont(f);
      table_->setItem(r, c, item);
    }
    unread += m.read ? 0 : 1;
  }
  unread_ = unread;
  showCount();
  viewer_->clear();
  links_.clear();
  if (!messages_.empty()) {
    int row = 0;
    // Finds the row of the remembered id; when it is not found, row stays 0.
    for (size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i].id == keep) row = static_cast<int>(i);
    table_->setCurrentCell(row, 0);
    select(row);
  }
}

void MessageCentreWindow::select(int row) {
  links_.clear();
  if (row < 0 || row >= static_cast<int>(messages_.size())) {
    viewer_->clear();
    return;
  }
  CentreMessage& m = messages_[static_cast<size_t>(row)];
  // links_ comes from the message's raw HTML, and numberTramLinks gives the rendered anchors the
  // numbers that the click handler uses to index it.
  links_ = findTramLinks(m.html);
  // Senders write "&nbsp" without its ";", which the viewer would show as text.
  QString html = QString::fromStdString(numberTramLinks(m.html, kLinkScheme));
  // Example: "a&nbspb" becomes "a&nbsp;b", while "&nbsp;" is left alone because of the lookahead.
  html.replace(QRegularExpression("&nbsp(?!;)"), "&nbsp;");
  viewer_->setHtml(html);
  if (!m.read) {
    try {
      // The message is marked read in the centre first; the local flag, the unread count and the
      // bold rows change only if that succeeds. A failure leaves the message unread, with no error
      // shown.
      center_.centre().markRead(m.id);
      m.read = true;
      --unread_;
      showCount();
      for (int c = 0; c < table_->columnCount(); ++c)
        if (auto* item = table_->item(row, c)) {
          QFont f = item->font();
          f.setBold(false);
          item->setFont(f);
        }
    } catch (const std::exception&) {
    }
  }
}

void MessageCentreWindow::showCount() {
  count_->setText(QString("共 %1 条，未读 %2 条").arg(messages_.size()).arg(unread_));
}

int MessageCentreWindow::openLink(size_t n) {
  // An index beyond this text's links returns kRunUnexpected without calling WorkCenter.
  if (n >= links_.size()) return kRunUnexpected;
  return center_.openLink(links_[n]);
}

void MessageCentreWindow::deleteSelected() {
  int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(messages_.size())) return;
  try {
    // Only the stored message is removed; messages_ and the table keep the row until the next
    // reload.
    center_.centre().remove(messages_[static_cast<size_t>(row)].id);
  } catch (const std::exception& e) {
    center_.showError("消息中心", e.what());
  }
}

}  // namespace kv
