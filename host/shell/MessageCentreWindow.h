#pragma once
// The message centre: the user's texts with time, program and sender, the
// chosen text with its links, and sending a text to a colleague. A link
// opens its program with the document's condition.

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "host/lib/MessageCentre.h"
#include "host/lib/TramLink.h"

class QTableWidget;
class QTextBrowser;
class QLabel;

namespace kv {

class WorkCenter;

class MessageCentreWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MessageCentreWindow(WorkCenter& center, QWidget* parent = nullptr);

  void reload();
  void select(int row);
  // Opens the n-th link of the chosen text; the result code.
  int openLink(size_t n);
  void deleteSelected();

  QTableWidget* table() const { return table_; }
  QTextBrowser* viewer() const { return viewer_; }
  const std::vector<CentreMessage>& messages() const { return messages_; }
  const std::vector<TramLink>& links() const { return links_; }

 private:
  void showCount();

  WorkCenter& center_;
  int unread_ = 0;
  std::map<std::string, std::string> programNames_;
  QTableWidget* table_;
  QTextBrowser* viewer_;
  QLabel* count_;
  std::vector<CentreMessage> messages_;
  std::vector<TramLink> links_;  // of the chosen text
};

}  // namespace kv
