#pragma once
// Datasets and helpers shared by the widget tests.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"

namespace kv::test {

// A head table like the component-group heads: key, group, remark, a
// quantity and a Y/N flag, with `rows` rows.
inline std::unique_ptr<ClientDataSet> headDataSet(int rows, const std::string& name = "cdsMain") {
  auto ds = std::make_unique<ClientDataSet>(name);
  ds->fieldDefs() = {{"CC001", FieldType::String, 20, AttrKey, {}},
                     {"CC002", FieldType::String, 10, AttrKey, {}},
                     {"CC003", FieldType::String, 60, 0, {}},
                     {"QTY", FieldType::Float, 0, 0, {}},
                     {"SEL", FieldType::String, 1, 0, {}}};
  ds->createDataSet();
  for (int i = 1; i <= rows; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "A%05d", i);
    ds->appendRecord({Variant(std::string(key)), Variant("G01"),
                      Variant("备注" + std::to_string(i)), Variant(i * 1.5), Variant("N")});
  }
  ds->mergeChangeLog();
  ds->fieldByName("CC001").setDisplayLabel("主件");
  ds->fieldByName("CC002").setDisplayLabel("元件群组");
  ds->fieldByName("CC003").setDisplayLabel("备注");
  ds->fieldByName("QTY").setDisplayLabel("用量");
  ds->fieldByName("SEL").setDisplayLabel("选定");
  ds->first();
  return ds;
}

inline void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Types text (any script) into a widget, one key event per character.
inline void typeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

inline void showActive(QWidget& w) {
  w.show();
  w.activateWindow();
  (void)QTest::qWaitForWindowActive(&w);
  settle();
}

}  // namespace kv::test
