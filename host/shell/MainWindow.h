#pragma once
// The shell's main-menu window: the programs the user may run, grouped by
// system and searchable; the open programs; the menus; the status bar with
// user, company, server and store kind. Its object name is the main-menu
// window's name modules look for, and it takes their message-centre texts
// through the late-bound slot copyData.

#include <QMainWindow>
#include <vector>

#include "host/lib/WorkCenterSession.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class WorkCenter;

inline constexpr const char* kMainMenuWindowName = "KVN_Keelson_MainMenu";

// The name a system code is shown under ("BOM" -> "产品结构管理").
QString systemName(const std::string& system);
// "sqlite" -> "SQLite", "postgresql" -> "PostgreSQL".
QString storeKindName(const std::string& kind);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(WorkCenter& center, QWidget* parent = nullptr);

  // Re-reads programs and status after a log-in.
  void refresh();
  void refreshRunning();
  // Shows only programs whose code or name contains the text.
  void filterPrograms(const QString& text);

  QTreeWidget* programTree() const { return programs_; }
  QListWidget* runningList() const { return running_; }
  QLineEdit* searchEdit() const { return search_; }
  QString statusText() const;

 public slots:
  // A module's message-centre text ("TRAM:" title "$$" html, zero-terminated).
  void copyData(qulonglong sender, int id, QByteArray text);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildMenus();
  // The client settings' message-centre checks: every CheckInterval minutes
  // when AutoCheckNewMsg is on; PopupMsg tells of new texts.
  void startMessageChecks();
  void runSelected(QTreeWidgetItem* item);
  // Shows the unread count; returns it.
  int showUnread();

  WorkCenter& center_;
  QLineEdit* search_;
  QTreeWidget* programs_;
  QListWidget* running_;
  QLabel* user_;
  QLabel* company_;
  QLabel* server_;
  QLabel* store_;
  QLabel* unread_;
  class QTimer* checkTimer_ = nullptr;
  int lastUnread_ = 0;
  bool popup_ = true;
};

}  // namespace kv
