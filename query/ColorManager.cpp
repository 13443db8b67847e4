/*
 * Ties the colour conditions to one window. Setup reads the user's colour setting, and when it is
 * on, load builds the head and body components from the data module's document and hooks the
 * grids. ApplyColours paints edit controls from a colour record and repaints the grids, and
 * SetEnabled switches colouring without unhooking. ShowColorFilter reruns the query restricted to
 * the ticked conditions through the QueryCondition and RunQuery callbacks, and a tooltip filter
 * shows the matching condition's message over head rows.
 */
#include "query/ColorManager.h"

#include <QAction>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include "data/DoubleCD.h"
#include "dialogs/UserSettings.h"
#include "platform/qt/DBGrid.h"
#include "query/ColorQBEForm.h"
#include "services/Brokers.h"

namespace kv {

TColorManager::TColorManager(QWidget* window, TdmBase& dm, TBrokers& broker)
    : QObject(window),
      window_(window),
      dm_(dm),
      broker_(broker),
      settings_(std::make_unique<TUserSettings>(broker)) {
  // The action stays hidden until updateAction finds a gdHead component with colouring on.
  filter_ = new QAction(QStringLiteral("颜色筛选"), this);
  filter_->setObjectName("actColorFilter");
  filter_->setToolTip(QStringLiteral("颜色筛选"));
  filter_->setVisible(false);
  connect(filter_, &QAction::triggered, this, [this] { ShowColorFilter(); });
}

TColorManager::~TColorManager() = default;

std::string TColorManager::bodyKeys() const {
  auto* dbl = dynamic_cast<TdmDouble*>(&dm_);
  return dbl ? dbl->BodyKeyFields() : std::string();
}

void TColorManager::Setup() {
  enabled_ = settings_->ColorManage();
  if (enabled_) load();
  updateAction();
}

void TColorManager::load() {
  std::string xml;
  try {
    xml = dm_.ColourConditionXml();
  } catch (const std::exception&) {
    return;  // no colours is no reason to stop the window
  }
  // An empty document means the window has no colour conditions, so nothing is loaded or hooked.
  if (xml.empty()) return;
  try {
    head_ = TColorComponents::LoadColorComponents(window_, "head", xml);
    body_ = TColorComponents::LoadColorComponents(window_, "body", xml);
  } catch (const ColorXmlError& e) {
    head_.reset();
    body_.reset();
    // A malformed document clears both sections, leaving no half-loaded state, and the user is
    // shown the error text.
    broker_.ShowMessageByCode("E", "000032", dbOK, false, {Variant(e.what())});
    return;
  }
  head_->SaveControlColors();
  // load can run again when colouring is switched back on, but the grids are hooked only once.
  // Each hook reads enabled_ through active, so switching off stops the painting without removing
  // the hook.
  if (hooked_) return;
  hooked_ = true;
  auto active = [this] { return enabled_; };
  if (auto* grid = window_->findChild<DBGrid*>("gdHead")) {
    HookColorGrid(*grid, *head_, dm_.cdsMainColor, dm_.KeyFields(), active);
    grid->viewport()->installEventFilter(this);
  }
  // Body rows are coloured only for a TdmDouble data module, using its body colour rows and body
  // keys.
  if (auto* dbl = dynamic_cast<TdmDouble*>(&dm_))
    if (auto* grid = window_->findChild<DBGrid*>("gdBody1"))
      HookColorGrid(*grid, *body_, dbl->cdsBodyColor, bodyKeys(), active);
}

void TColorManager::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (!on) {
    // Switching off puts the edit controls back and unticks every condition, so a later colour
    // filter starts with none ticked.
    for (auto* c : {head_.get(), body_.get()})
      if (c) {
        c->RestoreControlColors();
        for (auto& item : c->Items())
          for (auto& k : item->Conditions) k.Enabled = false;
      }
  } else if (!head_) {
    load();
  }
  updateAction();
  if (window_) window_->update();
}

void TColorManager::ResetColours() {
  if (head_) head_->RestoreControlColors();
}

void TColorManager::ApplyColours(ClientDataSet& colourRows) {
  if (enabled_ && head_) head_->ColorControls(colourRows);
  // Grid viewports are repainted even when colouring is off, so cells drop colours painted
  // earlier.
  if (window_)
    for (DBGrid* g : window_->findChildren<DBGrid*>()) g->viewport()->update();
}

void TColorManager::updateAction() {
  filter_->setVisible(enabled_ && head_ && head_->FindComponent("gdHead"));
}

std::string TColorManager::RowMessage(int row) const {
  auto* grid = window_ ? window_->findChild<DBGrid*>("gdHead") : nullptr;
  // row is -1 when the tooltip position lies over no row.
  if (!enabled_ || !head_ || !grid || row < 0) return {};
  return head_->MessageFor("gdHead", dm_.cdsMainColor, GridRowKeys(*grid, row, dm_.KeyFields()),
                           dm_.KeyFields());
}

bool TColorManager::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* grid = window_ ? window_->findChild<DBGrid*>("gdHead") : nullptr;
    if (grid && watched == grid->viewport()) {
      auto* help = static_cast<QHelpEvent*>(e);
      const std::string text = RowMessage(grid->indexAt(help->pos()).row());
      if (!text.empty()) {
        QToolTip::showText(help->globalPos(), QString::fromStdString(text), grid->viewport());
        // Consuming the event keeps the default tooltip from replacing the row message. Without a
        // message, the event goes on to the default handling.
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, e);
}

bool TColorManager::ShowColorFilter() {
  TColorComponent* grid = head_ ? head_->FindComponent("gdHead") : nullptr;
  if (!grid) return false;
  TColorQBEForm form(window_, settings_.get());
  form.SetSwitchVisible(true);
  bool on = enabled_;
  if (!form.ShowColorFilter(on, grid->Conditions)) return false;
  // Turning colouring off in the dialog also unticks every condition. The filter text is then
  // empty, and the query runs on its own condition.
  if (!on) {
    SetEnabled(false);
  }
  // The user's own condition, whatever a filter ran before.
  const std::string base = QueryCondition ? QueryCondition() : std::string();
  const std::string where =
      ColorFilterCondition(base, ColorFilterText(grid->Conditions), broker_.DBAccount);
  // Without a RunQuery callback nothing runs and lastWhere_ keeps its value.
  if (!RunQuery) return false;
  bool ok = false;
  try {
    ok = RunQuery(where);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) {
    lastWhere_ = where;
    return true;
  }
  // After a failure the query runs again on the user's own condition alone, and lastWhere_ records
  // that condition.
  broker_.ShowMessageByCode("E", "000032", dbOK, false, {Variant("颜色筛选出错！！")});
  try {
    RunQuery(base);
  } catch (const std::exception&) {
  }
  lastWhere_ = base;
  return false;
}

}  // namespace kv
