#pragma once
// Shows help pages by book and context; links of the form help:BOOK/CONTEXT
// move to another page of the installed help.

#include <QWidget>
#include <string>

#include "host/lib/HelpBook.h"

class QTextBrowser;

namespace kv {

class HelpViewer : public QWidget {
  Q_OBJECT

 public:
  explicit HelpViewer(const HelpBook& book, QWidget* parent = nullptr);
  void showTopic(const std::string& book, const std::string& context);
  const HelpPage& current() const { return current_; }
  QTextBrowser* browser() const { return browser_; }

 private:
  const HelpBook& book_;
  HelpPage current_;
  QTextBrowser* browser_;
};

}  // namespace kv
