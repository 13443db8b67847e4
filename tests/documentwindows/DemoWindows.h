#pragma once
// A small demo program on the document windows: the component-group data
// module under a single-document window with three head edits. Tests and
// the screenshot tour open it as the host would.

#include "QuorinModule.h"
#include "platform/qt/DataAware.h"
#include "widgets/LabelledEdits.h"
#include "windows/SingleForm.h"

namespace kv::test {

template <typename Base>
class DemoWindow : public Base {
 public:
  DemoWindow() : Base(nullptr, &newQuorinModule) {
    ComponentLoading loading;
    auto edit = [this](const char* name, const char* field, const char* caption, int y) {
      auto* e = new TKvBtnDBEdit(this->tbsHead1);
      e->setObjectName(name);
      e->setDataSource(&this->Dm()->dsMain);
      e->setDataField(field);
      e->setCaption(QString::fromUtf8(caption));
      e->setGeometry(90, y, 180, 22);
      return e;
    };
    edCC001 = edit("edCC001", "CC001", "主件", 10);
    edCC002 = edit("edCC002", "CC002", "元件群组", 40);
    edCC003 = edit("edCC003", "CC003", "备注", 70);
    this->AddFocusControl = edCC001;
    this->EditFocusControl = edCC003;
  }
  TKvBtnDBEdit *edCC001, *edCC002, *edCC003;
};

}  // namespace kv::test
