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

}  // namespace kv::test
