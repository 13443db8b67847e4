#include "query/DocumentQuery.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <algorithm>

#include "data/DocumentServerCalls.h"
#include "data/DoubleCD.h"
#include "platform/qt/DBComboBox.h"
#include "query/QBEForm.h"
#include "query/QueryContextSource.h"
#include "query/QuerySchemes.h"
#include "services/Brokers.h"
#include "services/TextUtils.h"

namespace kv {

TDocumentQuery::TDocumentQuery(QWidget* window, TdmBase& dm, TBrokers& broker,
                               TCodeConverter* converter)
    : QObject(window), window_(window), dm_(dm), broker_(broker), converter_(converter) {}

TDocumentQuery::~TDocumentQuery() = default;

// Most openings never query by example: the window with its many controls
// is built the first time it is asked for.
TQBEForm& TDocumentQuery::Form() {
  if (!form_) {
    form_ = new TQBEForm(window_, &dm_, &broker_, converter_);
    form_->OnSchemesChanged = [this] { FillMenu(); };
    form_->OnSchemeRenamed = [this](const std::string& oldName, const std::string& newName) {
      if (!menu_) return;
      for (QAction* a : menu_->actions())
        if (a->text().toStdString() == oldName) a->setText(QString::fromStdString(newName));
    };
  }
  if (prepareDue_) {
    prepareDue_ = false;
    PrepareForm();
  }
  return *form_;
}

void TDocumentQuery::Prepare() {
  sqlType_ = TDocumentServerCalls(dm_).SqlType();
  prepareDue_ = true;
  if (form_) Form();
}

void TDocumentQuery::PrepareForm() {
  QueryContext c = QueryContextOf(broker_);
  // The value editors behave as the window's own drop-down lists.
  std::map<std::string, QueryFieldEditor> editors;
  if (window_) {
    for (auto* combo : window_->findChildren<DBComboBox*>()) {
      std::string field = combo->dataField().toStdString();
      if (field.empty() || editors.count(field)) continue;
      QueryFieldEditor e;
      for (const QString& line : combo->valueMap().lines(true))
        e.pickList.push_back(line.toStdString());
      if (!e.pickList.empty()) editors[field] = e;
    }
  }
  form_->SetFieldEditors(std::move(editors));
  form_->SetDateRules(
      {dm_.DateMode, dm_.DateSeparator, dm_.DateFieldEditMask(), dm_.YMFieldEditMask()});
  form_->SetDatabaseName(c.database);
  form_->SetSqlType(sqlType_);
  form_->PrepareHead(dm_.cdsMain, c.headTable, sqlType_ != 0, c.joined,
                     dm_.KeyFields().empty() ? c.keyList : dm_.KeyFields());
  if (auto* dd = dynamic_cast<TdmDouble*>(&dm_))
    form_->PrepareBody(dd->cdsBody1, c.bodyTable, c.bodyJoin, c.bodyJoined, c.bodyKeys);
}

bool TDocumentQuery::Query(std::string& where, std::string& order, int& topRows) {
  TQBEForm& form = Form();
  form.SetTopRowLimit(ParseInt(Trim(broker_.GetSetting("SYS151"))).value_or(500));
  if (!form.Execute(where, order)) return false;
  topRows = form.TopRowLimit();
  if (sqlType_ == 0) TDocumentServerCalls(dm_).SetTopRow(topRows);
  return true;
}

// Before the window exists nothing was queried: no condition, no order.
std::string TDocumentQuery::CurrentCondition() {
  return form_ ? form_->CurrentCondition() : std::string();
}
std::string TDocumentQuery::OrderText() { return form_ ? form_->OrderText() : std::string(); }

bool TDocumentQuery::RunScheme(const std::string& name, std::string& where, std::string& order) {
  TQBEForm& form = Form();
  if (!form.ApplyScheme(name)) return false;
  if (!form.ConditionAndOrder(where, order)) return false;
  if (sqlType_ == 0) TDocumentServerCalls(dm_).SetTopRow(form.TopRowLimit());
  return true;
}

void TDocumentQuery::BuildConditionMenu(QMenu* menu) {
  menu_ = menu;
  FillMenu();
}

// The window's list when it exists; else the stored schemes read directly,
// in the window's order (plain text order), without building the window.
std::vector<std::string> TDocumentQuery::SchemeNames() {
  if (form_) return form_->SchemeNames();
  std::vector<TQuerySchemes::Entry> entries;
  try {
    // A first load, as the window's own first one: names as stored.
    entries = TQuerySchemes(dm_, broker_).Load();
  } catch (const SchemeError&) {
    // The window reports the failure as it always did.
    return Form().SchemeNames();
  }
  std::vector<QString> names;
  for (const auto& e : entries) names.push_back(QString::fromStdString(e.name));
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(n.toStdString());
  return out;
}

void TDocumentQuery::FillMenu() {
  if (!menu_) return;
  menu_->clear();
  for (const auto& name : SchemeNames()) {
    QAction* a = menu_->addAction(QString::fromStdString(name));
    connect(a, &QAction::triggered, this, [this, a] {
      std::string where, order;
      if (RunScheme(a->text().toStdString(), where, order) && OnRun) OnRun(where, order);
    });
  }
}

}  // namespace kv
