#include "query/DocumentQuery.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "data/DocumentServerCalls.h"
#include "data/DoubleCD.h"
#include "platform/qt/DBComboBox.h"
#include "query/QBEForm.h"
#include "query/QueryContextSource.h"
#include "services/Brokers.h"
#include "services/TextUtils.h"

namespace kv {

TDocumentQuery::TDocumentQuery(QWidget* window, TdmBase& dm, TBrokers& broker,
                               TCodeConverter* converter)
    : QObject(window),
      window_(window),
      dm_(dm),
      broker_(broker),
      form_(new TQBEForm(window, &dm, &broker, converter)) {
  form_->OnSchemesChanged = [this] { FillMenu(); };
  form_->OnSchemeRenamed = [this](const std::string& oldName, const std::string& newName) {
    if (!menu_) return;
    for (QAction* a : menu_->actions())
      if (a->text().toStdString() == oldName) a->setText(QString::fromStdString(newName));
  };
}

TDocumentQuery::~TDocumentQuery() = default;

void TDocumentQuery::Prepare() {
  QueryContext c = QueryContextOf(broker_);
  sqlType_ = TDocumentServerCalls(dm_).SqlType();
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
  form_->SetTopRowLimit(ParseInt(Trim(broker_.GetSetting("SYS151"))).value_or(500));
  if (!form_->Execute(where, order)) return false;
  topRows = form_->TopRowLimit();
  if (sqlType_ == 0) TDocumentServerCalls(dm_).SetTopRow(topRows);
  return true;
}

std::string TDocumentQuery::CurrentCondition() const { return form_->CurrentCondition(); }
std::string TDocumentQuery::OrderText() const { return form_->OrderText(); }

bool TDocumentQuery::RunScheme(const std::string& name, std::string& where, std::string& order) {
  if (!form_->ApplyScheme(name)) return false;
  if (!form_->ConditionAndOrder(where, order)) return false;
  if (sqlType_ == 0) TDocumentServerCalls(dm_).SetTopRow(form_->TopRowLimit());
  return true;
}

void TDocumentQuery::BuildConditionMenu(QMenu* menu) {
  menu_ = menu;
  FillMenu();
}

void TDocumentQuery::FillMenu() {
  if (!menu_) return;
  menu_->clear();
  for (const auto& name : form_->SchemeNames()) {
    QAction* a = menu_->addAction(QString::fromStdString(name));
    connect(a, &QAction::triggered, this, [this, a] {
      std::string where, order;
      if (RunScheme(a->text().toStdString(), where, order) && OnRun) OnRun(where, order);
    });
  }
}

}  // namespace kv
