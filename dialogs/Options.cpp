/*
 * Builds the options dialog, with a general page of input switches and a display page whose list
 * picks the number or money panel, each with a live example. Execute loads the saved values,
 * refreshes the examples, snapshots every checkbox and runs the dialog modally; OK accepts and
 * then saves. Saving writes only the settings whose boxes changed since the snapshot, through
 * TUserSettings, and reports every failed write in one message. ApplyTo copies the four number
 * choices to a data module and makes its active datasets redisplay.
 */
#include "dialogs/Options.h"

#include <strings.h>

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <pugixml.hpp>

#include "data/BaseCD.h"
#include "dialogs/UserSettings.h"
#include "platform/dataset/Field.h"
#include "services/Brokers.h"
#include "services/CodeConverter.h"

namespace kv {

namespace {

// The placeholders are filled in SaveOptions in this order: quantity auto zero, quantity
// thousands, money auto zero, money thousands.
const char* const kNumberXml =
    "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>%1</QuantityFieldAutoZero>  "
    "<QuantityFieldThousand>%2</QuantityFieldThousand>  <MoneyFieldAutoZero>%3</MoneyFieldAutoZero>"
    "  <MoneyFieldThousand>%4</MoneyFieldThousand></NumberFieldsSetting>";

// The same "True"/"False" spelling is used in the XML and in the snapshot map.
const char* boolText(bool on) { return on ? "True" : "False"; }

QLabel* redLabel(const QString& text, QWidget* parent, const char* name) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, Qt::red);
  l->setPalette(p);
  return l;
}

}  // namespace

// Every box starts checked; the saved values come only from LoadOptions.
QCheckBox* TfrmOptions::check(const char* name, const QString& caption, QWidget* parent) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  c->setChecked(true);
  return c;
}

TfrmOptions::TfrmOptions(QWidget* owner, TKvDialogContext context, TOptionsOwner document)
    : TfrmKvDialog(owner, std::move(context)), document_(std::move(document)) {
  setObjectName("frmOptions");
  auto* layout = new QVBoxLayout(this);
  pgMain_ = new QTabWidget(this);
  pgMain_->setObjectName("pgMain");
  layout->addWidget(pgMain_);

  // General page.
  auto* tsGeneral = new QWidget(pgMain_);
  tsGeneral->setObjectName("tsGeneral");
  auto* g = new QVBoxLayout(tsGeneral);
  chkKeepOnAdd_ = check("chkKeepOnAdd", QStringLiteral("保存后继续录入下一笔(&N)"), tsGeneral);
  chkFocusPageOne_ = check("chkFocusPageOne", QStringLiteral("修改时转至第一页(&F)"), tsGeneral);
  chkColorManage_ = check("chkColorManage", QStringLiteral("启用颜色管理"), tsGeneral);
  // Colour management is the one general switch that starts unchecked, matching the false default
  // LoadOptions passes for it.
  chkColorManage_->setChecked(false);
  chkFastInput_ = check("chkFastInput", QStringLiteral("启用模糊输入"), tsGeneral);
  g->addWidget(chkKeepOnAdd_);
  g->addWidget(chkFocusPageOne_);
  auto* colorRow = new QHBoxLayout;
  colorRow->addWidget(chkColorManage_);
  colorRow->addWidget(redLabel(QStringLiteral("(下次开启生效)"), tsGeneral, "lblStart"));
  colorRow->addStretch(1);
  g->addLayout(colorRow);
  auto* fastRow = new QHBoxLayout;
  fastRow->addWidget(chkFastInput_);
  fastRow->addWidget(redLabel(QStringLiteral("(下次开启生效)"), tsGeneral, "lbl02"));
  fastRow->addStretch(1);
  g->addLayout(fastRow);
  g->addStretch(1);
  pgMain_->addTab(tsGeneral, QStringLiteral("常规"));

  // Display page: a list of kinds and the panel of the chosen kind.
  auto* tsDisplay = new QWidget(pgMain_);
  tsDisplay->setObjectName("tsDisplay");
  auto* d = new QVBoxLayout(tsDisplay);
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* lblType = new QLabel(QStringLiteral("分类(&C)"), tsDisplay);
  lblType->setObjectName("lblType");
  lstType_ = new QListWidget(tsDisplay);
  lstType_->setObjectName("lstType");
  lstType_->addItems({QStringLiteral("数值"), QStringLiteral("金额")});
  lstType_->setFixedWidth(90);
  lblType->setBuddy(lstType_);
  left->addWidget(lblType);
  left->addWidget(lstType_);
  row->addLayout(left);

  // Creates one display panel, with an example group above its thousands and auto-zero boxes, adds
  // it to the row with stretch 1, and hands the created widgets back through the reference
  // parameters.
  auto makePanel = [&](const char* name, const char* groupName, const char* exampleName,
                       QLabel*& example, QCheckBox*& thousand, const char* thousandName,
                       const QString& thousandCaption, QCheckBox*& autoZero,
                       const char* autoZeroName) {
    auto* panel = new QFrame(tsDisplay);
    panel->setObjectName(name);
    auto* v = new QVBoxLayout(panel);
    auto* group = new QGroupBox(QStringLiteral("示例"), panel);
    group->setObjectName(groupName);
    auto* gl = new QVBoxLayout(group);
    example = new QLabel(group);
    example->setObjectName(exampleName);
    gl->addWidget(example);
    v->addWidget(group);
    thousand = check(thousandName, thousandCaption, panel);
    autoZero = check(autoZeroName, QStringLiteral("小数位自动补零(&Z)"), panel);
    v->addWidget(thousand);
    v->addWidget(autoZero);
    v->addStretch(1);
    row->addWidget(panel, 1);
    return panel;
  };
  pnlNumber_ =
      makePanel("pnlNumber", "grpNumberExample", "lblNumberExample", lblNumberExample_,
                chkNumberThousand_, "chkNumberThousand", QStringLiteral("使用(,)千位分隔符(&U)"),
                chkNumberAutoZero_, "chkNumberAutoZero");
  pnlMoney_ =
      makePanel("pnlMoney", "grpMoneyExample", "lblMoneyExample", lblMoneyExample_,
                chkMoneyThousand_, "chkMoneyThousand", QStringLiteral("使用千位分隔符(,)(&U)"),
                chkMoneyAutoZero_, "chkMoneyAutoZero");
  d->addLayout(row, 1);
  auto* hint = new QLabel(
      QStringLiteral("数值格式用于一般数字的表示。\n金额格式则提供了单价、金额的专用格式"),
      tsDisplay);
  hint->setObjectName("lblNumberHint");
  d->addWidget(hint);
  pgMain_->addTab(tsDisplay, QStringLiteral("显示"));

  // The hidden memo carries the caption text so that ConvertTexts converts it along with the
  // dialog's other texts.
  auto* mmoMsg = new QPlainTextEdit(QStringLiteral("选项"), this);
  mmoMsg->setObjectName("mmoMsg");
  mmoMsg->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // The dialog is accepted before saving, so a failed save still leaves Execute returning true;
  // failures are reported in a message.
  connect(ok, &QPushButton::clicked, this, [this] {
    accept();
    SaveOptions();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Switching the kind swaps the panel; toggling any of the four display boxes redraws both
  // examples.
  connect(lstType_, &QListWidget::currentRowChanged, this, [this] { lstTypeClick(); });
  for (QCheckBox* c :
       {chkNumberThousand_, chkNumberAutoZero_, chkMoneyThousand_, chkMoneyAutoZero_})
    connect(c, &QCheckBox::toggled, this, [this] { RefreshExamples(); });

  ConvertTexts();
  // The caption is the dialog's own text, in the system's script.
  std::string caption = mmoMsg->toPlainText().toStdString();
  if (Converter()) {
    caption = Converter()->FromDisplay(Variant(caption)).toString();
    if (Converter()->systemCodePage() == "950") caption = Converter()->GBToBig5(caption);
  }
  setWindowTitle(QString::fromStdString(caption));
  pgMain_->setCurrentIndex(0);
  // Both panels start hidden; setting row 0 fires currentRowChanged, which shows the number panel.
  pnlNumber_->hide();
  pnlMoney_->hide();
  lstType_->setCurrentRow(0);
  resize(420, 300);
}

// thousand on, autoZero off and 3 decimals give "#,##0.###"; zero or negative decimals give no
// fraction, "###0" without the separator.
std::string TfrmOptions::NumberFormat(bool thousand, bool autoZero, int decimals) {
  std::string f = std::string("#") + (thousand ? "," : "") + "##0";
  if (decimals > 0) f += "." + std::string(static_cast<size_t>(decimals), autoZero ? '0' : '#');
  return f;
}

std::string TfrmOptions::Example(bool thousand, bool autoZero, int decimals) {
  return formatFloat(NumberFormat(thousand, autoZero, decimals), 9999999.9);
}

void TfrmOptions::RefreshExamples() {
  // Money decimals are used only for a document window; otherwise the example shows two.
  const int n = document_.DocumentWindow ? document_.MoneyDecimals : 2;
  // Quantities show three decimals in the example, amounts the money decimals.
  lblNumberExample_->setText(QString::fromStdString(
      Example(chkNumberThousand_->isChecked(), chkNumberAutoZero_->isChecked(), 3)));
  lblMoneyExample_->setText(QString::fromStdString(
      Example(chkMoneyThousand_->isChecked(), chkMoneyAutoZero_->isChecked(), n)));
}

// A row of -1 shows neither panel.
void TfrmOptions::lstTypeClick() {
  pnlNumber_->hide();
  pnlMoney_->hide();
  if (lstType_->currentRow() == 0) pnlNumber_->show();
  if (lstType_->currentRow() == 1) pnlMoney_->show();
}

// Unparsable XML or a missing item leaves a box as it is; an item's text checks its box only when
// it equals "True" ignoring case. The input switches are read only for a document window with a
// ReadSetting callback, with the defaults given here.
void TfrmOptions::LoadOptions() {
  if (Broker()) {
    const std::string xml = TUserSettings(*Broker()).Read("NumberFieldsSetting");
    pugi::xml_document doc;
    if (!xml.empty() && doc.load_string(xml.c_str())) {
      auto read = [&](const char* item, QCheckBox* box) {
        pugi::xml_node n = doc.document_element().child(item);
        if (n.type() == pugi::node_element)
          box->setChecked(strcasecmp(n.text().get(), "True") == 0);
      };
      read("QuantityFieldAutoZero", chkNumberAutoZero_);
      read("QuantityFieldThousand", chkNumberThousand_);
      read("MoneyFieldAutoZero", chkMoneyAutoZero_);
      read("MoneyFieldThousand", chkMoneyThousand_);
    }
  }
  if (document_.DocumentWindow && document_.ReadSetting) {
    chkKeepOnAdd_->setChecked(document_.ReadSetting("InputSettings002", "IsKeepOnAdd", true));
    chkFocusPageOne_->setChecked(document_.ReadSetting("InputSettings001", "IsFocusPageOne", true));
    chkColorManage_->setChecked(document_.ReadSetting("InputSettings003", "IsColorManage", false));
    chkFastInput_->setChecked(document_.ReadSetting("InputSettings004", "FastInputEnabled", true));
  }
}

// Keyed by object name for every checkbox in the dialog, so SaveOptions can compare by name.
std::map<std::string, std::string> TfrmOptions::state() const {
  std::map<std::string, std::string> s;
  for (QCheckBox* c : findChildren<QCheckBox*>())
    s[c->objectName().toStdString()] = boolText(c->isChecked());
  return s;
}

// Execute calls this after loading, so only the user's own changes are saved.
void TfrmOptions::TakeSnapshot() { snapshot_ = state(); }

void TfrmOptions::SaveOptions() {
  saveErrors_.clear();
  if (!Broker()) return;
  const auto now = state();
  // A name missing from the snapshot reads as an empty string and counts as changed, so without a
  // snapshot every setting is written.
  auto changed = [&](const char* name) { return snapshot_[name] != now.at(name); };
  TUserSettings settings(*Broker());
  // Fast input is stored for this program only; the other input switches and the number settings
  // for all programs.
  const std::string program = settings.ProgramScope();
  if (changed("chkKeepOnAdd"))
    settings.WriteBool(TUserSettings::AllPrograms, "InputSettings002/IsKeepOnAdd", IsKeepOnAdd());
  if (changed("chkFocusPageOne"))
    settings.WriteBool(TUserSettings::AllPrograms, "InputSettings001/IsFocusPageOne",
                       IsFocusPageOne());
  if (changed("chkColorManage")) settings.SetColorManage(IsColorManage());
  if (changed("chkFastInput"))
    settings.WriteBool(program, "InputSettings004/FastInputEnabled", FastInputEnabled());
  // A change to any of the four display boxes rewrites the whole setting with all four values.
  if (changed("chkNumberThousand") || changed("chkNumberAutoZero") || changed("chkMoneyThousand") ||
      changed("chkMoneyAutoZero"))
    settings.Write(TUserSettings::AllPrograms, ".",
                   QString::fromLatin1(kNumberXml)
                       .arg(boolText(QuantityAutoZero()), boolText(QuantityThousand()),
                            boolText(MoneyAutoZero()), boolText(MoneyThousand()))
                       .toStdString());
  // Errors are collected across all writes above and shown in one message.
  if (settings.Errors().empty()) return;
  // Reported once, for all settings that could not be stored.
  saveErrors_ = settings.ErrorText();
  Broker()->ShowMessageByCode("E", "000032", dbOK, false,
                              {Variant("以下设置未能保存：\n" + saveErrors_)});
}

// Loading, panel, examples and snapshot must all precede the modal run, so the snapshot holds the
// values the user starts from.
bool TfrmOptions::Execute() {
  LoadOptions();
  lstTypeClick();
  RefreshExamples();
  TakeSnapshot();
  return ShowModal() == QDialog::Accepted;
}

bool TfrmOptions::IsKeepOnAdd() const { return chkKeepOnAdd_->isChecked(); }
bool TfrmOptions::IsFocusPageOne() const { return chkFocusPageOne_->isChecked(); }
bool TfrmOptions::IsColorManage() const { return chkColorManage_->isChecked(); }
bool TfrmOptions::FastInputEnabled() const { return chkFastInput_->isChecked(); }
bool TfrmOptions::QuantityThousand() const { return chkNumberThousand_->isChecked(); }
bool TfrmOptions::QuantityAutoZero() const { return chkNumberAutoZero_->isChecked(); }
bool TfrmOptions::MoneyThousand() const { return chkMoneyThousand_->isChecked(); }
bool TfrmOptions::MoneyAutoZero() const { return chkMoneyAutoZero_->isChecked(); }

// Copies the four number choices, then sends DataSetChange to each active dataset so that bound
// controls and grids reformat their values.
void TfrmOptions::ApplyTo(TdmBase& dm) const {
  dm.QuantityThousands = QuantityThousand();
  dm.QuantityTrailingZeros = QuantityAutoZero();
  dm.MoneyThousands = MoneyThousand();
  dm.MoneyTrailingZeros = MoneyAutoZero();
  // Controls and grids read their texts again.
  for (ClientDataSet* ds : dm.DataSets())
    if (ds->active()) ds->dataEvent(DataEvent::DataSetChange);
}

}  // namespace kv
