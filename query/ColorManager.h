#pragma once
// Colour management of a document window: the user's switch, the program's
// colour conditions (head and, on a master-detail window, body), the grids
// and edits they colour, and the colour filter with its toolbar action.
//
// The window owns one, calls Setup() when it is first shown, forwards its
// DocumentWindow colour hooks (ResetColours / ApplyColours) and tells it how
// to re-run a query (RunQuery: the window's SetCondition on the head) and
// which condition the user queried last (QueryCondition). The filter always
// narrows that condition, never an earlier filter.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "query/ColorComponents.h"

class QAction;
class QWidget;

namespace kv {

class ClientDataSet;
class TBrokers;
class TdmBase;
class TUserSettings;

class TColorManager : public QObject {
  Q_OBJECT

 public:
  TColorManager(QWidget* window, TdmBase& dm, TBrokers& broker);
  ~TColorManager() override;

  // What the window supplies.
  std::function<bool(const std::string& where)> RunQuery;
  std::function<std::string()> QueryCondition;

  // Reads the user's switch and, when it is on, the program's conditions;
  // hooks gdHead and gdBody1. A document that is no XML shows its error.
  void Setup();
  bool Enabled() const { return enabled_; }
  // The options dialog changed the switch (it stored it itself): off puts
  // the controls back and hides the filter.
  void SetEnabled(bool on);

  TColorComponents* Head() const { return head_.get(); }
  TColorComponents* Body() const { return body_.get(); }

  // DocumentWindow's colour hooks.
  void ResetColours();
  void ApplyColours(ClientDataSet& colourRows);

  // The toolbar's colour filter ("颜色筛选"); visible while colour
  // management is on and the head grid has conditions.
  QAction* FilterAction() const { return filter_; }
  // Shows the filter; true when the documents were queried again.
  bool ShowColorFilter();
  // The condition the last filter ran ("" before any).
  const std::string& LastFilterCondition() const { return lastWhere_; }
  // The message of the condition that colours a row of the head grid (its
  // hint); empty when none does.
  std::string RowMessage(int row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void load();
  void updateAction();
  std::string bodyKeys() const;

  QWidget* window_;
  TdmBase& dm_;
  TBrokers& broker_;
  std::unique_ptr<TUserSettings> settings_;
  std::unique_ptr<TColorComponents> head_, body_;
  bool enabled_ = false;
  bool hooked_ = false;
  QAction* filter_;
  std::string lastWhere_;
};

}  // namespace kv
