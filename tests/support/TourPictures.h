#pragma once
// What the screenshot tours share: time for the window system to lay out
// and paint, pictures saved to files, and a dialog service that shows each
// modal dialog so that it can be worked and pictured before it is answered.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <functional>

#include "platform/qt/DialogService.h"

namespace kv::test {

// Runs the event loop for ms milliseconds (layouts, timers, painting).
inline void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// A picture of the widget once it has painted; prints what it wrote.
inline bool savePicture(QWidget& w, const QString& path) {
  settle(200);
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Shows each modal dialog, lets `prepare` work it (and picture it), then
// answers modalAnswer; message boxes print their text and answer
// messageAnswer.
class TourDialogService : public DialogService {
 public:
  TourDialogService(int messageAnswer, int modalAnswer)
      : messageAnswer_(messageAnswer), modalAnswer_(modalAnswer) {}
  std::function<void(QDialog&)> prepare;
  int messageBox(const MessageRequest& r) override {
    std::printf("message: %s\n", r.text.c_str());
    return messageAnswer_;
  }
  int execModal(QDialog& d) override {
    d.show();
    d.raise();
    settle(200);
    if (prepare) prepare(d);
    return modalAnswer_;
  }

 private:
  int messageAnswer_;
  int modalAnswer_;
};

// A tour program's main: `name FOLDER` runs `tour(folder)`, whose return is
// the number of failed steps; exits 0 when none failed, 2 on bad usage.
inline int tourMain(int argc, char** argv, const char* name,
                    const std::function<int(const QString&)>& tour) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", name);
    return 2;
  }
  try {
    return tour(QString::fromLocal8Bit(argv[1])) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

}  // namespace kv::test
