#pragma once
// The common-phrase picker behind GetPhrase2: the company's phrases and the
// user's own, narrowed by the text being edited. The typed text can be kept
// as an own phrase, and own phrases deleted; the company's are read-only.
// Phrases live on the application server (the session's company and user).

#include <QDialog>
#include <QStringList>
#include <memory>

#include "platform/Dispatch.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace kv {

class PhraseDialog : public QDialog {
  Q_OBJECT
 public:
  // server: the session's connected server object.
  PhraseDialog(std::shared_ptr<Dispatch> server, const std::string& text,
               QWidget* parent = nullptr);

  QLineEdit* filterEdit() const { return filter_; }
  QListWidget* list() const { return list_; }
  // The chosen phrase and its place in the list shown; -1 when none.
  int chosenIndex() const;
  std::string chosenText() const;

  // Keeps the filter text as an own phrase; deletes the current own phrase
  // (after the user confirms). Errors are shown as messages.
  bool addOwn();
  bool deleteOwn();
  void reload();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyFilter();
  void updateButtons();

  std::shared_ptr<Dispatch> server_;
  struct Phrase {
    QString text;
    bool own = false;
  };
  std::vector<Phrase> all_;
  QLineEdit* filter_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace kv
