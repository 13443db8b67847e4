// GoogleTest main in the users' locale, with Qt on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("LANG", "zh_CN.UTF-8", 1);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  std::setlocale(LC_ALL, "zh_CN.UTF-8");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
