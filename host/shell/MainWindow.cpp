/*
 * The main-menu window. It fills a tree of the programs the session allows, grouped by system and
 * filtered by the search text, and a list of running programs taken from the ModuleManager. It
 * also sets up the status-bar labels and the menus, which hand their work to WorkCenter. refresh
 * rebuilds everything after a log-in, and refreshRunning reruns whenever the manager signals
 * runningChanged. A timer from the client settings polls the unread-message count. Closing the
 * window closes the running programs and the helper windows, then quits the application.
 */
#include "host/shell/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "host/shell/WorkCenter.h"
#include "services/KeelsonIni.h"

namespace kv {

namespace {
// Only leaf program items carry a code under kCodeRole; group rows and the "no programs" row carry
// none, which runSelected and the help action treat as "nothing chosen". kRunIdRole holds a
// running program's id on list items.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kRunIdRole = Qt::UserRole + 1;
}  // namespace

QString systemName(const std::string& system) {
  static const std::map<std::string, const char*> names = {
      {"BOM", "产品结构管理"}, {"INV", "库存管理"}, {"CMS", "基本资料管理"}, {"PUR", "采购管理"},
      {"COP", "订单管理"},     {"MOC", "生产管理"}, {"ACT", "会计总账"},     {"ADM", "系统管理"},
  };
  auto it = names.find(system);
  QString code = QString::fromStdString(system);
  // Example: "INV" gives "库存管理 (INV)"; a code missing from the table, such as "XYZ", is returned
  // as it is.
  return it == names.end() ? code : QString::fromUtf8(it->second) + " (" + code + ")";
}

QString storeKindName(const std::string& kind) {
  QString k = QString::fromStdString(kind);
  // The checks ignore case: "SQLITE" gives "SQLite"; "postgres…" or "pg" gives "PostgreSQL"; any
  // other kind is shown unchanged.
  if (k.compare("sqlite", Qt::CaseInsensitive) == 0) return "SQLite";
  if (k.startsWith("postgres", Qt::CaseInsensitive) || k.compare("pg", Qt::CaseInsensitive) == 0)
    return "PostgreSQL";
  return k;
}

MainWindow::MainWindow(WorkCenter& center, QWidget* parent) : QMainWindow(parent), center_(center) {
  setObjectName(kMainMenuWindowName);
  setWindowTitle("Pelion 工作中心");

  search_ = new QLineEdit(this);
  search_->setObjectName("edSearch");
  search_->setPlaceholderText("搜索作业代号或名称");
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, &MainWindow::filterPrograms);

  programs_ = new QTreeWidget(this);
  programs_->setObjectName("tvPrograms");
  programs_->setHeaderLabels({"作业代号", "作业名称"});
  programs_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  programs_->setRootIsDecorated(true);
  connect(programs_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item, int) { runSelected(item); });

  auto* open = new QPushButton("执行作业(&O)", this);
  open->setObjectName("btnRun");
  connect(open, &QPushButton::clicked, this, [this] { runSelected(programs_->currentItem()); });

  auto* programBox = new QGroupBox("可执行的作业", this);
  auto* pl = new QVBoxLayout(programBox);
  pl->addWidget(search_);
  pl->addWidget(programs_);
  pl->addWidget(open, 0, Qt::AlignRight);

  running_ = new QListWidget(this);
  running_->setObjectName("lbRunning");
  connect(running_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // Items are addressed by run id rather than by row, because refreshRunning rebuilds the list
    // on every change.
    center_.manager().activate(item->data(kRunIdRole).toInt());
  });
  auto* switchTo = new QPushButton("切换(&W)", this);
  switchTo->setObjectName("btnSwitch");
  connect(switchTo, &QPushButton::clicked, this, [this] {
    if (auto* item = running_->currentItem())
      center_.manager().activate(item->data(kRunIdRole).toInt());
  });
  auto* closeProgram = new QPushButton("关闭作业(&C)", this);
  closeProgram->setObjectName("btnCloseProgram");
  connect(closeProgram, &QPushButton::clicked, this, [this] {
    if (auto* item = running_->currentItem())
      center_.manager().close(item->data(kRunIdRole).toInt());
  });
  auto* runningBox = new QGroupBox("已开启的作业", this);
  auto* rl = new QVBoxLayout(runningBox);
  rl->addWidget(running_);
  auto* rb = new QHBoxLayout;
  rb->addStretch();
  rb->addWidget(switchTo);
  rb->addWidget(closeProgram);
  rl->addLayout(rb);

  auto* split = new QSplitter(this);
  split->addWidget(programBox);
  split->addWidget(runningBox);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  setCentralWidget(split);

  user_ = new QLabel(this);
  company_ = new QLabel(this);
  server_ = new QLabel(this);
  store_ = new QLabel(this);
  unread_ = new QLabel(this);
  user_->setObjectName("lblUser");
  company_->setObjectName("lblCompany");
  server_->setObjectName("lblServer");
  store_->setObjectName("lblStore");
  unread_->setObjectName("lblUnread");
  // The order in which the labels are added is their order in the status bar; statusText joins the
  // first four of them in the same order.
  for (QLabel* l : {user_, company_, server_, store_, unread_}) {
    l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    l->setContentsMargins(4, 0, 4, 0);
    statusBar()->addPermanentWidget(l);
  }

  buildMenus();
  // The timer starts before anyone has logged in, so each tick first checks loggedIn.
  startMessageChecks();
  connect(&center_.manager(), &ModuleManager::runningChanged, this, &MainWindow::refreshRunning);
  resize(900, 560);
}

void MainWindow::buildMenus() {
  QMenu* system = menuBar()->addMenu("系统(&S)");
  QAction* relogin = system->addAction("重新登录(&L)...", this, [this] { center_.relogin(); });
  relogin->setObjectName("miRelogin");
  system->addSeparator();
  QAction* exit = system->addAction("退出(&X)", this, [this] { close(); });
  exit->setObjectName("miExit");

  QMenu* tools = menuBar()->addMenu("工具(&T)");
  QAction* centre =
      tools->addAction("消息中心(&M)...", this, [this] { center_.showMessageCentre(); });
  centre->setObjectName("miMessageCentre");
  QAction* calc = tools->addAction("计算器(&C)...", this, [this] { center_.showCalculator(); });
  calc->setObjectName("miCalculator");

  QMenu* help = menuBar()->addMenu("帮助(&H)");
  QAction* topics = help->addAction("作业说明(&H)", this, [this] {
    auto* item = programs_->currentItem();
    QString code = item ? item->data(0, kCodeRole).toString() : QString();
    center_.showProgramHelp(code.toStdString());
  });
  topics->setObjectName("miHelp");
  topics->setShortcut(QKeySequence(Qt::Key_F1));
}

void MainWindow::startMessageChecks() {
  // These defaults apply when the settings cannot be read: check every minute, and announce new
  // messages.
  bool autoCheck = true;
  int minutes = 1;
  try {
    TKeelsonIniC ini;
    // Entries 0, 1 and 2 are the auto-check switch, the interval in minutes and the announce
    // switch; only the text "0" turns a switch off.
    autoCheck = ini.messageCenter[0] != "0";
    // A non-numeric or zero interval reads as 0 and is raised to 1 minute; "5" gives 5 × 60 × 1000
    // = 300000 ms.
    minutes = std::max(1, QString::fromStdString(ini.messageCenter[1]).toInt());
    popup_ = ini.messageCenter[2] != "0";
  } catch (const std::exception&) {
  }
  // With checks off, no timer is created and checkTimer_ stays null.
  if (!autoCheck) return;
  checkTimer_ = new QTimer(this);
  checkTimer_->setInterval(minutes * 60 * 1000);
  connect(checkTimer_, &QTimer::timeout, this, [this] {
    if (!center_.session().loggedIn()) return;
    // Announces only growth since the last count: a count that goes from 2 to 5 reports 3 new
    // messages, and a falling count shows nothing. refresh and copyData also update lastUnread_,
    // so increases they have already shown are not announced again.
    int before = lastUnread_;
    int now = showUnread();
    if (popup_ && now > before)
      statusBar()->showMessage(QString("您有 %1 条新消息，请打开消息中心查看").arg(now - before),
                               30000);
  });
  checkTimer_->start();
}

void MainWindow::refresh() {
  const WorkCenterSession& s = center_.session();
  user_->setText(QString::fromStdString("用户：" + s.user() + " " + s.userName()));
  company_->setText(QString::fromStdString("公司：" + s.company() + " " + s.companyName()));
  server_->setText(QString::fromStdString("服务器：" + s.server().label()));
  store_->setText("资料库：" + storeKindName(s.storeKind()));
  setWindowTitle(QString::fromStdString("Pelion 工作中心 - " + s.companyName()));

  programs_->clear();
  std::map<std::string, QTreeWidgetItem*> groups;
  for (const auto& p : center_.session().programs()) {
    // The reference into the map makes the first program of a system create that system's group
    // row. Groups appear in the order their systems first occur in programs(), and later programs
    // of the same system join that group.
    QTreeWidgetItem*& group = groups[p.system];
    if (!group) {
      group = new QTreeWidgetItem(programs_, {systemName(p.system)});
      group->setFirstColumnSpanned(true);
      QFont bold = group->font(0);
      bold.setBold(true);
      group->setFont(0, bold);
      group->setExpanded(true);
    }
    auto* item = new QTreeWidgetItem(
        group, {QString::fromStdString(p.code), QString::fromStdString(p.name)});
    item->setData(0, kCodeRole, QString::fromStdString(p.code));
    item->setToolTip(1, QString::fromStdString(p.englishName));
  }
  // A top-level row with no children and no code marks an empty list; filterPrograms never hides
  // it because it has no children.
  if (programs_->topLevelItemCount() == 0) new QTreeWidgetItem(programs_, {"", "没有可执行的作业"});
  // Applies the current search text again, since rebuilding the tree shows every item.
  filterPrograms(search_->text());
  refreshRunning();
  showUnread();
}

void MainWindow::filterPrograms(const QString& text) {
  QString t = text.trimmed();
  for (int g = 0; g < programs_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = programs_->topLevelItem(g);
    int shown = 0;
    for (int i = 0; i < group->childCount(); ++i) {
      QTreeWidgetItem* item = group->child(i);
      // An empty or blank search matches everything; otherwise the text may occur anywhere in the
      // code or the name, ignoring case.
      bool match = t.isEmpty() || item->text(0).contains(t, Qt::CaseInsensitive) ||
                   item->text(1).contains(t, Qt::CaseInsensitive);
      item->setHidden(!match);
      shown += match ? 1 : 0;
    }
    // A group is hidden only when it has children and none of them match, so empty top-level rows
    // stay visible.
    group->setHidden(group->childCount() > 0 && shown == 0);
  }
}

void MainWindow::refreshRunning() {
  running_->clear();
  for (const auto& r : center_.manager().running()) {
    // Falls back to the program's name from the session when the running program has no title of
    // its own.
    std::string title = r.title.empty() ? center_.session().programName(r.program) : r.title;
    auto* item = new QListWidgetItem(
        QString::fromStdString(r.program + "  " + title + (r.visible ? "" : "（隐藏）")), running_);
    item->setData(kRunIdRole, r.id);
  }
}

int MainWindow::showUnread() {
  int n = center_.unreadMessages();
  // Recording the count here gives the timer its baseline for the next comparison.
  lastUnread_ = n;
  unread_->setText(n > 0 ? QString("未读消息：%1").arg(n) : QString("没有未读消息"));
  return n;
}

QString MainWindow::statusText() const {
  return QStringList{user_->text(), company_->text(), server_->text(), store_->text()}.join(" | ");
}

void MainWindow::runSelected(QTreeWidgetItem* item) {
  if (!item) return;
  QString code = item->data(0, kCodeRole).toString();
  // Group rows and the placeholder have no code, so activating them does nothing.
  if (!code.isEmpty()) center_.runProgram(code.toStdString());
}

void MainWindow::copyData(qulonglong /*sender*/, int /*id*/, QByteArray text) {
  // Sender and id are not used; whether the text was accepted decides only the status message, and
  // the unread count is refreshed either way.
  if (center_.receiveMessage(text.toStdString()))
    statusBar()->showMessage("单据链接已加入消息中心", 5000);
  showUnread();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Leaving the main window leaves the work center: programs, help and the
  // message centre close with it.
  center_.manager().closeAll();
  if (auto* w = center_.helpViewer()) w->close();
  if (auto* w = center_.messageCentreWindow()) w->close();
  e->accept();
  QCoreApplication::quit();
}

}  // namespace kv
