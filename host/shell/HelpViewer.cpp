/*
 * Shows help pages, looked up in a HelpBook by book and context, in a separate top-level window.
 * The browser does not follow links itself. A click on a help: link is split into book and context
 * and passed to showTopic. showTopic replaces the current page and its HTML, and also the search
 * path for the page's relative resources and the window title.
 */
#include "host/shell/HelpViewer.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

HelpViewer::HelpViewer(const HelpBook& book, QWidget* parent)
    : QWidget(parent, Qt::Window), book_(book) {
  setObjectName("frmHelp");
  setWindowTitle("帮助");
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("tbHelp");
  // Link following is switched off so that every click goes through the anchorClicked handler, and
  // non-help links do nothing.
  browser_->setOpenLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.scheme() == "help") {
      // For "help:BOOK/CONTEXT" the path is "BOOK/CONTEXT", which splits into two parts; any other
      // count of parts, such as a bare "help:BOOK", is ignored.
      QStringList parts = url.path().split('/', Qt::SkipEmptyParts);
      if (parts.size() == 2) showTopic(parts[0].toStdString(), parts[1].toStdString());
    }
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(640, 520);
}

void HelpViewer::showTopic(const std::string& book, const std::string& context) {
  current_ = book_.page(book, context);
  if (current_.found)
    browser_->setSearchPaths({QFileInfo(QString::fromStdString(current_.path)).absolutePath()});
  browser_->setHtml(QString::fromStdString(current_.html));
  QString title = browser_->documentTitle();
  // Uses the page's HTML title if it has one, otherwise book and context, e.g. "帮助 - BOOK
  // CONTEXT".
  setWindowTitle(QString("帮助 - %1")
                     .arg(title.isEmpty() ? QString::fromStdString(book + " " + context) : title));
}

}  // namespace kv
