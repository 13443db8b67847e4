/*
 * The query-by-example dialog. It builds all its controls once, in the constructor. PrepareHead,
 * and after it PrepareBody when there is a body, fill the field pickers, the sort list and the
 * grid's field records from the data sets. The user writes a condition either in the general grid
 * (tab 0) or in the advanced memos (tab 1, with the body tab 2). DoCondition turns whichever page
 * is current into head, body and combined condition text and a sort order through
 * TConditionBuilder. Execute runs the dialog modally, and Content and Restore carry a page's state
 * to and from stored schemes. The editingGrid_ flag is shared by all grid code: while it is set,
 * CellEdited and CellEntered ignore changes the code makes itself.
 */
#include "query/QBEForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/RadicalCD.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DialogService.h"
#include "platform/qt/MaskedLineEdit.h"
#include "query/DocuCondition.h"
#include "services/CodeConverter.h"
#include "services/DateUtils.h"
#include "services/LanguageController.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

// These helpers convert between UTF-8 std::string and QString. Every text that passes between the
// widgets and the condition code goes through them.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// These are the grid's column indices, in the same order as the four GridRow members that
// SetGridRow writes.
enum Column { colField, colOperator, colValue, colConnector };

// Message slots of the window; the language package may replace them.
const char* kMessages =
    "请输入条件的值！\n"
    "保存查询方案失败！\n"
    "方案名\n"
    "保存日期\n"
    "开启查询方案失败！\n"
    "确定要删除查询方案：\n"
    "日期格式错误，请重新输入！\n"
    "年月格式错误，请重新输入！\n"
    "方案名不可空白！\n"
    "方案名不可超过 20 个字！\n"
    "已有同名的查询方案！\n"
    "查询方案改名失败！";

// When the head table is ATTACH, PrepareHead uses this list in place of the caller's joined list.
// FillPickers then finds columns by the text that comes before " name" in each piece. For example,
// field UserName gives column KVNMA.MA002.
const char* kAttachJoined =
    "KVNMA.MA002 UserName, ADM.MB002 ProgName, KVN.MB002 CompanyName, DMS.Status, DMS.DocName, "
    "DMS.DocType, DMS.Description";

// This is a case-insensitive ASCII match against a fixed list. For an ATTACH table, these fields
// are offered under their own name whether or not a joined piece mentions them.
bool isAttachField(const std::string& name) {
  for (const char* n : {"Parent", "KeyValues", "CompanyID", "UserID", "Type", "SeqNo", "FileName",
                        "DocID", "Revision", "AddDate", "AddTime", "KeyFields"})
    if (SameTextAscii(n, name)) return true;
  return false;
}

// FillPickers lists matching fields after all the others. It tests this before it tests
// visibility, so these fields are offered even when hidden.
bool isAuditName(const std::string& name) {
  for (const char* n :
       {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"})
    if (SameTextAscii(n, name)) return true;
  return false;
}

// The editor uses bare newlines, while stored and built text uses CRLF; memoShown reverses this.
// For example, "A\nB" becomes "A\r\nB" here and turns back into "A\nB" when shown.
std::string memoText(const QPlainTextEdit* m) {
  return ReplaceAll(s(m->toPlainText()), "\n", "\r\n");
}
QString memoShown(const std::string& text) { return q(ReplaceAll(text, "\r\n", "\n")); }

// The grid's cells are edited by pickers where the window offers a choice.
class GridDelegate : public QStyledItemDelegate {
 public:
  using Maker = std::function<QWidget*(QWidget*, int, int)>;
  // make_ gets the parent, row and column of the cell. It returns a ready editor, or nullptr to
  // let the default editor be used.
  GridDelegate(QObject* parent, Maker make) : QStyledItemDelegate(parent), make_(std::move(make)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    if (QWidget* w = make_(parent, index.row(), index.column())) return w;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

 private:
  Maker make_;
};

// Picker items are "label<TAB>column": the column starts at one tab stop
// whatever the label's script, as the pickers of the suite draw them.
class TabStopDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The full "label<TAB>column" text is read from Qt::UserRole; the shown text is ignored. Items
  // without a tab are painted the normal way.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QString text = index.data(Qt::UserRole).toString();
    int tab = text.indexOf('\t');
    if (tab < 0) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    // The text rectangle is inset by 2 pixels on each side so the text clears the item's frame.
    QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(2, 0, -2, 0);
    // The tab stop is the width of seven U+4E00 glyphs in the item's font. So if each glyph is 12
    // px wide, every column part starts 84 px from the left edge, whatever the label is.
    const int stop = opt.fontMetrics.horizontalAdvance(QString(7, QChar(0x4E00)));
    painter->save();
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
    // The label is trimmed because FillPickers pads labels with spaces to labelWidth_.
    painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text.left(tab).trimmed());
    painter->drawText(r.adjusted(stop, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      text.mid(tab + 1));
    painter->restore();
  }
};

}  // namespace

// The order of steps matters. Operators and messages must exist before BuildControls, because the
// grid's header labels use Message(2) and Message(3) and the side pickers list operators_.
TQBEForm::TQBEForm(QWidget* owner, TdmRadical* dm, TBrokers* broker, TCodeConverter* converter)
    : QDialog(owner), dm_(dm), broker_(broker), converter_(converter) {
  setObjectName("QBEForm");
  setWindowTitle("设置查询条件");
  // New grid rows and key rows take operators_.front() as their default operator, so the list has
  // to be non-empty. The index of an entry is the operator index handed to the builder.
  operators_ = OperatorsFromText(LangText("C_Operators", OperatorsText(DefaultOperators())));
  // The message text is split on "\n", and a trailing '\r' is dropped so CRLF language text works
  // too. Empty lines are still pushed, so Message(n) always means the n-th line.
  std::string lines = LangText("moMsgLngLines", kMessages);
  for (std::string rest = lines; !rest.empty();) {
    std::string line = SplitHead(rest, "\n");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages_.push_back(line);
  }
  // When a converter reports a UI code page other than 936 or 950, labels are padded to 22
  // characters. Otherwise the member's default width stays.
  if (converter_ && converter_->uiCodePage() != "936" && converter_->uiCodePage() != "950")
    labelWidth_ = 22;
  // A scheme store exists only when both the data module and the broker are given; without it,
  // BuildControls disables the scheme panel. The conversion hooks are left empty when there is no
  // converter.
  if (dm_ && broker_) {
    SchemeConversions c;
    if (converter_) {
      c.fromDisplay = [this](const std::string& t) {
        return converter_->FromDisplay(Variant(t)).toString();
      };
      c.toDisplay = [this](const std::string& t) {
        return converter_->ToDisplay(Variant(t)).toString();
      };
      c.fromDatabase = [this](const std::string& t) {
        return converter_->FromDatabase(Variant(t)).toString();
      };
    }
    schemes_ = std::make_unique<TQuerySchemes>(*dm_, *broker_, std::move(c));
  }
  BuildControls();
}

TQBEForm::~TQBEForm() = default;

std::string TQBEForm::LangText(const char* id, const std::string& fallback) const {
  return TLanguageController::GetLangMessage(dtClient, "TQBEForm", id, fallback);
}

// A slot out of range gives an empty string rather than failing, for example when the language
// text has fewer lines than the built-in list.
std::string TQBEForm::Message(int slot) const {
  return slot >= 0 && slot < static_cast<int>(messages_.size()) ? messages_[slot] : std::string();
}

// ------------------------------------------------------------------ controls

void TQBEForm::BuildControls() {
  auto* root = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  root->addWidget(split, 1);

  // Stored schemes on the left.
  auto* panel = new QWidget(split);
  panel->setObjectName("pnlCondition");
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(new QLabel(" 查询方案", panel));
  auto* bar = new QHBoxLayout;
  // This creates a text-only tool button in the scheme bar, with the given object name, caption
  // and hint.
  auto tool = [&](const char* name, const char* caption, const char* hint) {
    auto* b = new QToolButton(panel);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
  };
  btnInsert_ = tool("btnInsert", "保存(&N)", "保存");
  btnOpen_ = tool("btnOpen", "开启(&O)", "开启");
  btnDelete_ = tool("btnDelete", "删除(&D)", "删除");
  toolButton1_ = tool("ToolButton1", "视图", "视图");
  // The menu picks one of four view styles, 0 to 3, directly. Clicking the button itself cycles
  // through them: (viewStyle_ + 1) % 4 turns 3 into 0.
  toolButton1_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* styles = new QMenu(toolButton1_);
  for (int i = 0; i < 4; ++i) {
    static const char* captions[] = {"大型图标(&G)", "小型图标(&M)", "清单(&L)", "详细信息(&D)"};
    styles->addAction(captions[i], this, [this, i] { SetSchemeViewStyle(i); });
  }
  toolButton1_->setMenu(styles);
  connect(toolButton1_, &QToolButton::clicked, this,
          [this] { SetSchemeViewStyle((viewStyle_ + 1) % 4); });
  bar->addStretch();
  pl->addLayout(bar);
  lstCondition_ = new QTreeWidget(panel);
  lstCondition_->setObjectName("lstCondition");
  lstCondition_->setColumnCount(2);
  lstCondition_->setHeaderLabels({q(Message(2)), q(Message(3))});
  lstCondition_->setRootIsDecorated(false);
  // A scheme name can be edited in place with the edit key or by clicking an already selected
  // item. The edit reaches SchemeItemChanged through itemChanged.
  lstCondition_->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
  lstCondition_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  pl->addWidget(lstCondition_, 1);
  connect(btnInsert_, &QToolButton::clicked, this, [this] { SaveScheme(); });
  // The Open button and a double-click both apply the scheme whose name is in column 0 of the
  // item.
  connect(btnOpen_, &QToolButton::clicked, this, [this] {
    if (auto* it = lstCondition_->currentItem()) ApplyScheme(s(it->text(0)), true);
  });
  connect(lstCondition_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* it, int) { ApplyScheme(s(it->text(0)), true); });
  connect(btnDelete_, &QToolButton::clicked, this, [this] { DeleteScheme(); });
  connect(lstCondition_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* it, int c) { SchemeItemChanged(it, c); });
  // Without a scheme store, the whole scheme side is disabled.
  panel->setEnabled(schemes_ != nullptr);
  // The list starts in the fourth style, index 3.
  SetSchemeViewStyle(3);

  // The three ways of writing a condition.
  pg_ = new QTabWidget(split);
  pg_->setObjectName("pgCondition");
  tbsGeneral_ = new QWidget;
  tbsGeneral_->setObjectName("tbsGeneral");
  auto* gl = new QVBoxLayout(tbsGeneral_);
  // The grid starts with a single row of four cells.
  sg1_ = new QTableWidget(1, 4, tbsGeneral_);
  sg1_->setObjectName("sg1");
  sg1_->setHorizontalHeaderLabels({q(LangText("Cells00", "查询字段")),
                                   q(LangText("Cells10", "操作符")), q(LangText("Cells20", "条件")),
                                   QString()});
  sg1_->horizontalHeader()->setSectionResizeMode(colValue, QHeaderView::Stretch);
  sg1_->setColumnWidth(colField, 150);
  sg1_->setColumnWidth(colOperator, 100);
  sg1_->setColumnWidth(colConnector, 60);
  sg1_->verticalHeader()->setDefaultSectionSize(24);
  sg1_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Any click or key starts editing, so typing in a cell goes straight into its editor.
  sg1_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The editor is chosen per cell. The field and operator columns get fixed combos of record
  // captions and operator names, and the connector column gets AND/OR. The value column depends on
  // the record whose caption is in the row's field cell: a check-box field gets Y/N, a pick list
  // gets an editable combo, and a number field gets a line edit that accepts only numbers.
  sg1_->setItemDelegate(
      new GridDelegate(sg1_, [this](QWidget* parent, int row, int col) -> QWidget* {
        auto combo = [&](const QStringList& items, bool editable) {
          auto* c = new QComboBox(parent);
          c->addItems(items);
          c->setEditable(editable);
          return c;
        };
        if (col == colField) {
          QStringList captions;
          for (size_t i = 0; i < records_.Count(); ++i) captions << q(records_.Record(i).Caption);
          return combo(captions, false);
        }
        if (col == colOperator) {
          QStringList ops;
          for (const auto& op : operators_) ops << q(op.display);
          return combo(ops, false);
        }
        if (col == colConnector) return combo({"AND", "OR"}, false);
        const auto* item = sg1_->item(row, colField);
        // An empty or unknown field caption gives nullptr, which falls back to the default text
        // editor.
        const TRecordInfo* rec = item ? records_.FindByCaption(Trim(s(item->text()))) : nullptr;
        if (!rec) return nullptr;
        if (rec->IsCheckBox) return combo({"Y", "N"}, false);
        if (!rec->PickList.empty()) {
          QStringList shown;
          // Pick-list lines are "label<TAB>code", and only the label is shown. With no tab,
          // substr(0, npos) shows the whole line.
          for (const auto& line : rec->PickList) shown << q(line.substr(0, line.find('\t')));
          return combo(shown, true);
        }
        auto* e = new QLineEdit(parent);
        if (FieldClassOf(rec->DataType) == FieldClass::Number)
          e->setValidator(
              new QRegularExpressionValidator(QRegularExpression("-?[0-9]*\\.?[0-9]*"), e));
        return e;
      }));
  // The grid's key presses and the viewport's wheel turns are handled in eventFilter.
  sg1_->installEventFilter(this);
  sg1_->viewport()->installEventFilter(this);
  // Clicking a filled row or turning the wheel tidies away rows without a field.
  connect(sg1_, &QTableWidget::cellClicked, this, [this](int row, int) {
    auto* f = sg1_->item(row, colField);
    bool removed = false;
    // Only a click on a row that has a field tidies the grid. Whether a row was removed is not
    // used here.
    if (f && !Trim(s(f->text())).empty()) DeleteEmptyRows(removed);
  });
  connect(sg1_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* it) { CellEdited(it->row(), it->column()); });
  connect(sg1_, &QTableWidget::currentCellChanged, this,
          [this](int row, int col, int, int) { CellEntered(row, col); });
  gl->addWidget(sg1_);
  pg_->addTab(tbsGeneral_, "一般选项");

  // The advanced tab holds the head picker (side 0), the body check box, and the sort-field lists
  // below them.
  tbsAdvanced_ = new QWidget;
  tbsAdvanced_->setObjectName("tbsAdvanced");
  auto* al = new QVBoxLayout(tbsAdvanced_);
  al->addWidget(BuildSide(0), 1);
  chkBody_ = new QCheckBox("含单身筛选条件", tbsAdvanced_);
  chkBody_->setObjectName("chkBody");
  // The check box stays hidden until PrepareHead or PrepareBody decides that a body condition is
  // possible.
  chkBody_->setVisible(false);
  connect(chkBody_, &QCheckBox::toggled, this, [this](bool on) { BodyTicked(on); });
  al->addWidget(chkBody_);
  auto* sortBox = new QGroupBox("设置排序字段", tbsAdvanced_);
  auto* sl = new QHBoxLayout(sortBox);
  listBox1_ = new QListWidget(sortBox);
  listBox1_->setObjectName("ListBox1");
  // Several fields can be selected and moved to the sort list at once.
  listBox1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listBox2_ = new QListWidget(sortBox);
  listBox2_->setObjectName("ListBox2");
  // Rows can be dragged into a new order. DoCondition passes listBox2_'s order on as the sort
  // priority.
  listBox2_->setDragDropMode(QAbstractItemView::InternalMove);
  listBox1_->setItemDelegate(new TabStopDelegate(listBox1_));
  listBox2_->setItemDelegate(new TabStopDelegate(listBox2_));
  listBox2_->setToolTip("打勾表示递减排序");
  auto* arrows = new QVBoxLayout;
  auto* toRight = new QToolButton(sortBox);
  toRight->setObjectName("btnSortAdd");
  toRight->setArrowType(Qt::RightArrow);
  auto* toLeft = new QToolButton(sortBox);
  toLeft->setObjectName("btnSortRemove");
  toLeft->setArrowType(Qt::LeftArrow);
  arrows->addStretch();
  arrows->addWidget(toRight);
  arrows->addWidget(toLeft);
  arrows->addStretch();
  sl->addWidget(listBox1_, 1);
  sl->addLayout(arrows);
  sl->addWidget(listBox2_, 1);
  // Each selected field is copied unless an item with exactly the same text is already there, so a
  // field appears only once. The "label<TAB>column" data goes with it, and the new item starts
  // unchecked, which means ascending.
  auto addSort = [this] {
    for (auto* it : listBox1_->selectedItems()) {
      if (!listBox2_->findItems(it->text(), Qt::MatchExactly).isEmpty()) continue;
      auto* n = new QListWidgetItem(it->text(), listBox2_);
      n->setData(Qt::UserRole, it->data(Qt::UserRole));
      n->setToolTip(it->text());
      n->setFlags(n->flags() | Qt::ItemIsUserCheckable);
      n->setCheckState(Qt::Unchecked);
    }
  };
  // This removes the current sort item. Deleting a null item does nothing.
  auto removeSort = [this] { delete listBox2_->currentItem(); };
  connect(toRight, &QToolButton::clicked, this, addSort);
  connect(listBox1_, &QListWidget::itemDoubleClicked, this, addSort);
  connect(toLeft, &QToolButton::clicked, this, removeSort);
  connect(listBox2_, &QListWidget::itemDoubleClicked, this, removeSort);
  al->addWidget(sortBox, 1);
  pg_->addTab(tbsAdvanced_, "高级设置");

  tbsBody_ = new QWidget;
  tbsBody_->setObjectName("tbsBody");
  auto* bl = new QVBoxLayout(tbsBody_);
  bl->addWidget(BuildSide(1), 1);
  pg_->addTab(tbsBody_, "单身设置");
  // The body tab, index 2, stays hidden until the body check box is ticked (see BodyTicked).
  pg_->setTabVisible(2, false);
  connect(pg_, &QTabWidget::currentChanged, this, [this](int i) {
    // Enter moves between grid cells on the General tab.
    bbOk_->setDefault(i != 0);
  });

  // Row limit and the buttons.
  auto* bottom = new QHBoxLayout;
  pnlTopRow_ = new QWidget(this);
  pnlTopRow_->setObjectName("pnlTopRow");
  auto* tl = new QHBoxLayout(pnlTopRow_);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(new QLabel("总信息笔数限制", pnlTopRow_));
  cbTopRow_ = new QComboBox(pnlTopRow_);
  cbTopRow_->setObjectName("cbTopRow");
  // The row limit starts at "500". It can be typed only when no converter is set or the UI code
  // page is not 950, and the validator then allows digits only.
  cbTopRow_->addItems({"500", "0", "100", "200", "1000", "1500"});
  cbTopRow_->setEditable(!converter_ || converter_->uiCodePage() != "950");
  if (cbTopRow_->isEditable())
    cbTopRow_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), cbTopRow_));
  cbTopRow_->setCurrentText("500");
  tl->addWidget(cbTopRow_);
  bottom->addWidget(pnlTopRow_);
  bottom->addStretch();
  bbOk_ = new QPushButton("确定(&O)", this);
  bbOk_->setObjectName("BBOK");
  // With auto-default off, a button does not become the default just by having focus. The default
  // is set from the current tab instead.
  bbOk_->setAutoDefault(false);
  bbCancel_ = new QPushButton("取消(&C)", this);
  bbCancel_->setObjectName("BBCancel");
  bbCancel_->setAutoDefault(false);
  bottom->addWidget(bbOk_);
  bottom->addWidget(bbCancel_);
  root->addLayout(bottom);
  connect(bbOk_, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(bbCancel_, &QPushButton::clicked, this, &QDialog::reject);

  // The scheme panel and the condition tabs share the width in a 1:3 ratio.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  resize(860, 520);
}

// Side 0 is the head picker on the advanced tab, and side 1 is the body picker on the body tab;
// side 1's object names end in "2". The four value editors share one stack, and PickerFieldChanged
// shows the one that fits the chosen field.
QWidget* TQBEForm::BuildSide(int index) {
  Side& sd = side_[index];
  const QString n = index == 0 ? "" : "2";
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  sd.field = new QComboBox(w);
  sd.field->setObjectName("cboField" + n);
  sd.field->setMinimumWidth(220);
  sd.field->setItemDelegate(new TabStopDelegate(sd.field));
  sd.op = new QComboBox(w);
  sd.op->setObjectName("CbOperator" + n);
  // At most the first nine operators are offered. The combo's index is passed as the operator
  // index to AdvancedLine, so it must follow the order of operators_.
  for (int i = 0; i < 9 && i < static_cast<int>(operators_.size()); ++i)
    sd.op->addItem(q(operators_[i].display));
  sd.valueStack = new QStackedWidget(w);
  sd.valueText = new QLineEdit;
  sd.valueText->setObjectName("cboValue" + n);
  sd.valueMasked = new MaskedLineEdit;
  sd.valueMasked->setObjectName("cboValueDate" + n);
  sd.valueList = new QComboBox;
  sd.valueList->setObjectName("cboValueList" + n);
  sd.valueCheck = new QCheckBox;
  sd.valueCheck->setObjectName("cboValueCheck" + n);
  for (QWidget* v : {static_cast<QWidget*>(sd.valueText), static_cast<QWidget*>(sd.valueMasked),
                     static_cast<QWidget*>(sd.valueList), static_cast<QWidget*>(sd.valueCheck)})
    sd.valueStack->addWidget(v);
  // The height is fixed so that switching editors does not change the height of the row.
  sd.valueStack->setFixedHeight(sd.valueText->sizeHint().height());
  row->addWidget(sd.field);
  row->addWidget(sd.op);
  row->addWidget(sd.valueStack, 1);
  l->addLayout(row);
  auto* row2 = new QHBoxLayout;
  sd.logic = new QGroupBox("条件关系", w);
  sd.logic->setObjectName("rgLogic" + n);
  auto* ll = new QHBoxLayout(sd.logic);
  sd.andButton = new QRadioButton("AND", sd.logic);
  sd.orButton = new QRadioButton("OR", sd.logic);
  sd.andButton->setChecked(true);
  ll->addWidget(sd.andButton);
  ll->addWidget(sd.orButton);
  // AND/OR is offered only once the memo has text, because the first line added needs no
  // connector. AddClick also tells AdvancedLine whether the memo is empty.
  sd.logic->setEnabled(false);
  sd.add = new QPushButton("添加(&A)", w);
  sd.add->setObjectName("BbAssign" + n);
  sd.add->setAutoDefault(false);
  sd.clear = new QPushButton("清除(&L)", w);
  sd.clear->setObjectName("BBClear" + n);
  sd.clear->setAutoDefault(false);
  row2->addWidget(sd.logic);
  row2->addStretch();
  row2->addWidget(sd.add);
  row2->addWidget(sd.clear);
  l->addLayout(row2);
  sd.memo = new QPlainTextEdit(w);
  sd.memo->setObjectName(index == 0 ? "Memo1" : "Memo2");
  l->addWidget(sd.memo, 1);
  connect(sd.field, &QComboBox::currentIndexChanged, this,
          [this, index](int) { PickerFieldChanged(index); });
  connect(sd.add, &QPushButton::clicked, this, [this, index] { AddClick(index); });
  connect(sd.clear, &QPushButton::clicked, sd.memo, &QPlainTextEdit::clear);
  connect(sd.memo, &QPlainTextEdit::textChanged, this,
          [&sd] { sd.logic->setEnabled(!sd.memo->toPlainText().trimmed().isEmpty()); });
  return w;
}

// ------------------------------------------------------------------ preparing

void TQBEForm::PrepareHead(ClientDataSet& head, const std::string& table, bool hideLimit,
                           const std::string& joined, const std::string& keyList) {
  // The context is stored first, because FillPickers and RebuildGrid read the head table and
  // joined list from it.
  context_.headTable = table;
  context_.keyList = keyList;
  context_.joined = SameTextAscii(table, "ATTACH") ? kAttachJoined : Trim(joined);
  FillPickers(0, head, context_.joined);
  // The sort-source list copies side 0's picker items with their "label<TAB>column" data, so
  // sorting offers the same fields as the head picker.
  listBox1_->clear();
  for (int i = 0; i < side_[0].field->count(); ++i) {
    auto* it = new QListWidgetItem(side_[0].field->itemText(i), listBox1_);
    it->setData(Qt::UserRole, side_[0].field->itemData(i));
    it->setToolTip(it->text());
  }
  RebuildGrid(head, context_.joined);
  RefreshSchemes();
  pg_->setCurrentIndex(0);
  // The prepared_ flag makes the conversion happen on the first PrepareHead only. FillPickers
  // (called above) has already passed the labels through FromDisplay, and then the whole form is
  // converted, when the UI mode is non-zero. Any later PrepareBody or re-prepare skips both steps.
  if (!prepared_ && converter_ && converter_->uiMode() != 0)
    converter_->ConvertFormWithList(this, Variant(), true);
  prepared_ = true;
  // One row per visible key field, ready for its value.
  int row = 0;
  // Each key that exists and is visible gets a grid row. For example, with keys "DOC_NO,
  // DOC_TYPE", both visible, rows 0 and 1 get their captions, the first operator, an empty value
  // and AND. Missing or hidden keys use no row.
  std::string rest = keyList;
  while (!rest.empty()) {
    std::string key = Trim(SplitHead(rest, ","));
    Field* f = head.findField(key);
    if (!f || !f->visible()) continue;
    if (row >= sg1_->rowCount()) sg1_->setRowCount(row + 1);
    SetGridRow(row, {Trim(f->displayLabel()), operators_.front().display, "", "AND"});
    ++row;
  }
  sg1_->setCurrentCell(0, colValue);
  // The row-limit panel is toggled only when the flag changes. Hiding it shrinks the dialog by 33
  // pixels.
  if (hideLimit != hideLimit_) {
    pnlTopRow_->setVisible(!hideLimit);
    if (hideLimit) resize(width(), height() - 33);
    hideLimit_ = hideLimit;
  }
  // The body check box is offered only when a body was prepared and the row limit is shown.
  chkBody_->setVisible(hasBody_ && !hideLimit_);
}

// This reads hideLimit_, which PrepareHead sets, so it comes after PrepareHead. A blank join keeps
// the body join that was stored before.
void TQBEForm::PrepareBody(ClientDataSet& body, const std::string& table, const std::string& join,
                           const std::string& joined, const std::string& keyList) {
  context_.bodyTable = table;
  if (!Trim(join).empty()) context_.bodyJoin = join;
  context_.bodyJoined = Trim(joined);
  context_.bodyKeys = keyList;
  hasBody_ = true;
  chkBody_->setVisible(!hideLimit_);
  FillPickers(1, body, context_.bodyJoined);
}

// The joined list is split on commas. A piece of the form "alias=expr", with no space before '=',
// becomes "alias expr", so "NAME=T.NAME" turns into "NAME T.NAME".
void TQBEForm::FillPickers(int index, ClientDataSet& ds, const std::string& joined) {
  Side& sd = side_[index];
  const bool attach = SameTextAscii(index == 0 ? context_.headTable : context_.bodyTable, "ATTACH");
  std::vector<std::string> pieces;
  for (std::string rest = joined; !Trim(rest).empty();) {
    std::string p = Trim(SplitHead(rest, ","));
    size_t eq = p.find('=');
    if (eq != std::string::npos && eq > 0 && p.substr(0, eq).find(' ') == std::string::npos)
      p = p.substr(0, eq) + " " + p.substr(eq + 1);
    pieces.push_back(p);
  }
  struct Item {
    std::string text, name, mask;
    FieldType type;
  };
  std::vector<Item> first, audit;
  for (Field* f : ds.fields()) {
    if (f->isCalculated() || f->fieldKind() != FieldKind::Data) continue;
    std::string name = f->fieldName();
    std::string label = Trim(f->displayLabel());
    // Before the first PrepareHead has finished, labels are taken back from display form. All
    // labels are then padded to labelWidth_.
    if (!prepared_ && converter_) label = converter_->FromDisplay(Variant(label)).toString();
    label = PadRight(label, labelWidth_);
    Item it{"", name, f->editMask(), f->dataType()};
    // Fields in the audit list go to their own list, which is appended after the others, and they
    // are kept even when hidden.
    if (isAuditName(name)) {
      it.text = label + "\t" + name;
      audit.push_back(it);
      continue;
    }
    if (!f->visible()) continue;
    // Numbered fields, and the fixed fields of an ATTACH table, are offered under their own name.
    if (TConditionBuilder::IsNumbered(name) || (attach && isAttachField(name))) {
      it.text = label + "\t" + name;
    } else {
      std::string column;
      // The column is taken from the first piece that contains the field name: the text before "
      // name", or the name itself when that pattern is absent.
      for (const auto& p : pieces) {
        size_t at = p.find(" " + name);
        if (p.find(name) == std::string::npos) continue;
        column = at == std::string::npos ? name : Trim(p.substr(0, at));
        break;
      }
      // With an empty joined list, only numbered and ATTACH fields are offered. With a non-empty
      // list, a field that no piece matches uses its own name.
      if (column.empty() && pieces.empty()) continue;
      it.text = label + "\t" + (column.empty() ? name : column);
    }
    first.push_back(it);
  }
  // Signals are blocked while the combo is refilled, so PickerFieldChanged is not called for each
  // item added. It is called once afterwards for item 0.
  sd.field->blockSignals(true);
  sd.field->clear();
  sd.names.clear();
  sd.types.clear();
  sd.masks.clear();
  for (const auto* list : {&first, &audit})
    for (const auto& it : *list) {
      size_t tab = it.text.find('\t');
      // The shown text is "label  column". The data keeps the tab form for the delegate and for
      // AddClick. The names, types and masks lists run in step with the combo indices.
      sd.field->addItem(q(it.text.substr(0, tab) + "  " + it.text.substr(tab + 1)), q(it.text));
      sd.names.push_back(it.name);
      sd.types.push_back(it.type);
      sd.masks.push_back(it.mask);
    }
  sd.field->blockSignals(false);
  if (sd.field->count() > 0) {
    sd.field->setCurrentIndex(0);
    PickerFieldChanged(index);
  }
}

// Editors are chosen in order of precedence: a check box, then a pick list, then a mask equal to
// the date or year-month mask, then a plain line edit. An index of -1 (an empty combo) or one out
// of range changes nothing.
void TQBEForm::PickerFieldChanged(int index) {
  Side& sd = side_[index];
  int i = sd.field->currentIndex();
  if (i < 0 || i >= static_cast<int>(sd.names.size())) return;
  sd.valueText->clear();
  sd.valueMasked->clear();
  sd.valueCheck->setChecked(false);
  auto e = editors_.find(sd.names[i]);
  sd.editor = e == editors_.end() ? nullptr : &e->second;
  if (sd.editor && sd.editor->checkBox) {
    sd.valueStack->setCurrentWidget(sd.valueCheck);
  } else if (sd.editor && !sd.editor->pickList.empty()) {
    sd.valueList->clear();
    for (const auto& line : sd.editor->pickList)
      sd.valueList->addItem(q(line.substr(0, line.find('\t'))), q(line));
    sd.valueStack->setCurrentWidget(sd.valueList);
  } else if (!sd.masks[i].empty() &&
             (sd.masks[i] == dates_.dateMask || sd.masks[i] == dates_.yearMonthMask)) {
    sd.valueMasked->setMask(q(sd.masks[i]));
    sd.valueStack->setCurrentWidget(sd.valueMasked);
  } else {
    // The validator is reset on every change, so a number validator set for the previous field
    // does not carry over to a text field.
    sd.valueText->setValidator(nullptr);
    if (IsBareValueType(sd.types[i]))
      sd.valueText->setValidator(
          new QRegularExpressionValidator(QRegularExpression("-?[0-9]*\\.?[0-9]*"), sd.valueText));
    sd.valueStack->setCurrentWidget(sd.valueText);
  }
}

// The match ignores ASCII case, and with duplicate names the last match wins. Changing the index
// fires PickerFieldChanged, which shows the field's editor.
void TQBEForm::SelectPickerField(int index, const std::string& fieldName) {
  Side& sd = side_[index];
  for (size_t i = 0; i < sd.names.size(); ++i)
    if (SameTextAscii(sd.names[i], fieldName)) sd.field->setCurrentIndex(static_cast<int>(i));
}

// The value goes into whichever editor is showing, so SelectPickerField must run first. The check
// box is ticked only when the value equals the editor's checked value.
void TQBEForm::SetPickerValue(int index, const std::string& value) {
  Side& sd = side_[index];
  QWidget* w = sd.valueStack->currentWidget();
  if (w == sd.valueCheck)
    sd.valueCheck->setChecked(sd.editor && value == sd.editor->checked);
  else if (w == sd.valueList)
    sd.valueList->setCurrentText(q(value));
  else if (w == sd.valueMasked)
    sd.valueMasked->setText(q(value));
  else
    sd.valueText->setText(q(value));
}

// A pick-list entry gives its code after the tab, or the whole line when there is no tab. A masked
// date counts as blank when only spaces and separators are left. Otherwise it is converted through
// the builder, and text that is not a valid date throws ConditionRefused with message 6, or 7 for
// year-month fields.
std::string TQBEForm::PickerValue(int index) const {
  const Side& sd = side_[index];
  QWidget* w = sd.valueStack->currentWidget();
  if (w == sd.valueCheck)
    return sd.valueCheck->isChecked() ? sd.editor->checked : sd.editor->unchecked;
  if (w == sd.valueList) {
    std::string line = s(sd.valueList->currentData().toString());
    size_t tab = line.find('\t');
    return tab == std::string::npos ? line : line.substr(tab + 1);
  }
  if (w == sd.valueMasked) {
    std::string text = Trim(s(sd.valueMasked->text()));
    std::string digits;
    for (char c : text)
      if (c != ' ' && dates_.separator.find(c) == std::string::npos) digits += c;
    if (digits.empty()) return {};
    TConditionBuilder b = Builder();
    std::string out;
    int i = sd.field->currentIndex();
    bool ym = sd.masks[i] == dates_.yearMonthMask;
    if (ym ? b.StoredYearMonth(text, out) : b.StoredDate(text, out)) return out;
    throw ConditionRefused(Message(ym ? 7 : 6));
  }
  return Trim(s(sd.valueText->text()));
}

// This appends one condition line to the side's memo. An empty value shows message 0 and puts the
// focus back on the value editor. Refusals from PickerValue or AdvancedLine are shown as errors.
void TQBEForm::AddClick(int index) {
  Side& sd = side_[index];
  int i = sd.field->currentIndex();
  if (i < 0) return;
  try {
    std::string value = PickerValue(index);
    if (value.empty()) {
      ShowError(Message(0));
      sd.valueStack->currentWidget()->setFocus();
      return;
    }
    std::string item = s(sd.field->itemData(i).toString());
    // The column is the part of the data after the tab. With no tab, npos + 1 wraps to 0 and the
    // whole text is used.
    PickedField f{item.substr(item.find('\t') + 1), sd.names[i], sd.types[i]};
    std::string line = Builder().AdvancedLine(f, sd.op->currentIndex(), value,
                                              sd.orButton->isChecked() ? "OR" : "AND",
                                              sd.memo->toPlainText().isEmpty(), index == 1);
    if (!line.empty()) sd.memo->appendPlainText(q(line));
  } catch (const ConditionRefused& e) {
    ShowError(e.what());
  }
}

// Ticking shows the body tab and moves to it. Unticking hides it and goes back to the advanced
// tab.
void TQBEForm::BodyTicked(bool on) {
  if (!hasBody_) return;
  pg_->setTabVisible(2, on);
  pg_->setCurrentIndex(on ? 2 : 1);
}

// ------------------------------------------------------------------ grid

void TQBEForm::RebuildGrid(ClientDataSet& head, const std::string& joined) {
  records_.Clear();
  const bool attach = SameTextAscii(context_.headTable, "ATTACH");
  for (Field* f : head.fields()) {
    if (f->fieldKind() != FieldKind::Data || !f->visible()) continue;
    if (FieldClassOf(f->dataType()) == FieldClass::NotOffered) continue;
    TRecordInfo r;
    r.Caption = Trim(f->displayLabel());
    r.DataType = f->dataType();
    r.Column =
        TConditionBuilder::GridColumn(context_.headTable, joined, f->fieldName(),
                                      TConditionBuilder::IsNumbered(f->fieldName()) || attach);
    if (r.Column.empty()) continue;
    auto e = editors_.find(f->fieldName());
    if (e != editors_.end() && e->second.checkBox) {
      r.IsCheckBox = true;
    } else {
      if (!f->editMask().empty() &&
          (f->editMask() == dates_.dateMask || f->editMask() == dates_.yearMonthMask))
        r.EditMask = f->editMask();
      if (e != editors_.end()) r.PickList = e->second.pickList;
    }
    records_.Add(f->fieldName(), std::move(r));
  }
  // The grid is cleared to one empty row while the guard is set, so CellEdited does not react.
  // lastCaption_ is cleared so the next field choice counts as a change.
  editingGrid_ = true;
  sg1_->clearContents();
  sg1_->setRowCount(1);
  editingGrid_ = false;
  lastCaption_.clear();
}

// Every row is returned, including rows without a field, with each cell trimmed. A missing cell
// gives an empty string.
std::vector<GridRow> TQBEForm::GridRows() const {
  std::vector<GridRow> rows;
  auto cell = [&](int r, int c) {
    auto* it = sg1_->item(r, c);
    return it ? Trim(s(it->text())) : std::string();
  };
  for (int r = 0; r < sg1_->rowCount(); ++r) {
    GridRow row{cell(r, colField), cell(r, colOperator), cell(r, colValue), cell(r, colConnector)};
    // A pick-list value is shown by its text; the code is looked up later.
    rows.push_back(row);
  }
  return rows;
}

// All four cells get a UserRole copy of their text. CellEdited uses that copy to restore a value
// it refuses. The guard keeps these writes from being validated.
void TQBEForm::SetGridRow(int row, const GridRow& v) {
  editingGrid_ = true;
  if (row >= sg1_->rowCount()) sg1_->setRowCount(row + 1);
  const std::string cells[4] = {v.field, v.op, v.value, v.connector};
  for (int c = 0; c < 4; ++c) {
    auto* it = new QTableWidgetItem(q(cells[c]));
    it->setData(Qt::UserRole, q(cells[c]));
    sg1_->setItem(row, c, it);
  }
  editingGrid_ = false;
}

// Entering a row fills an empty operator or connector cell with the first operator and AND.
// Entering the field column remembers its caption, so CellEdited can tell whether the field really
// changed.
void TQBEForm::CellEntered(int row, int col) {
  if (row < 0 || editingGrid_) return;
  editingGrid_ = true;
  auto fill = [&](int c, const std::string& text) {
    auto* it = sg1_->item(row, c);
    if (!it || Trim(s(it->text())).empty()) sg1_->setItem(row, c, new QTableWidgetItem(q(text)));
  };
  fill(colOperator, operators_.front().display);
  fill(colConnector, "AND");
  editingGrid_ = false;
  auto* f = sg1_->item(row, colField);
  if (col == colField) lastCaption_ = f ? Trim(s(f->text())) : std::string();
}

// When a row's field changes, its value cell is reset to "N" for check-box fields and to empty
// otherwise, so no value typed for the previous field remains.
void TQBEForm::PrepareValueCell(int row) {
  auto* f = sg1_->item(row, colField);
  const TRecordInfo* rec = f ? records_.FindByCaption(Trim(s(f->text()))) : nullptr;
  editingGrid_ = true;
  std::string value = rec && rec->IsCheckBox ? "N" : "";
  auto* it = new QTableWidgetItem(q(value));
  it->setData(Qt::UserRole, q(value));
  sg1_->setItem(row, colValue, it);
  editingGrid_ = false;
}

// A value with no record, an empty value, or a pick-list value is kept as typed. A number that
// does not parse empties the cell. A bad date or year-month shows message 6 or 7 and restores the
// UserRole copy: a cell that held "X" goes back to "X".
void TQBEForm::CellEdited(int row, int col) {
  if (editingGrid_) return;
  auto* it = sg1_->item(row, col);
  if (!it) return;
  if (col == colField) {
    std::string caption = Trim(s(it->text()));
    if (caption != lastCaption_) PrepareValueCell(row);
    lastCaption_ = caption;
    return;
  }
  if (col != colValue) return;
  auto* f = sg1_->item(row, colField);
  const TRecordInfo* rec = f ? records_.FindByCaption(Trim(s(f->text()))) : nullptr;
  std::string value = Trim(s(it->text())), out;
  auto keep = [&](const std::string& v) {
    editingGrid_ = true;
    it->setText(q(v));
    it->setData(Qt::UserRole, q(v));
    editingGrid_ = false;
  };
  if (!rec || value.empty() || !rec->PickList.empty()) return keep(value);
  TConditionBuilder b = Builder();
  if (FieldClassOf(rec->DataType) == FieldClass::Number &&
      !TConditionBuilder::ParseNumber(value, out))
    return keep("");
  bool date = !rec->EditMask.empty() && rec->EditMask == dates_.dateMask;
  bool ym = !rec->EditMask.empty() && rec->EditMask == dates_.yearMonthMask;
  if ((date && !b.StoredDate(value, out)) || (ym && !b.StoredYearMonth(value, out))) {
    ShowError(Message(date ? 6 : 7));
    // The edit is refused: the cell keeps what it held.
    return keep(s(it->data(Qt::UserRole).toString()));
  }
  keep(value);
}

// Rows are scanned from the bottom so that removing one does not shift rows not yet checked. Rows
// [A, empty, B, empty] become [A, B] with removed set. A last lone row is cleared but never
// removed.
void TQBEForm::DeleteEmptyRows(bool& removed) {
  removed = false;
  editingGrid_ = true;
  for (int r = sg1_->rowCount() - 1; r >= 0; --r) {
    auto* f = sg1_->item(r, colField);
    if (f && !Trim(s(f->text())).empty()) continue;
    if (sg1_->rowCount() == 1) {
      sg1_->clearContents();
    } else {
      sg1_->removeRow(r);
      removed = true;
    }
  }
  editingGrid_ = false;
}

// A wheel turn on the viewport tidies empty rows and then scrolls as usual. Ctrl+Delete removes
// the current row, or clears the only one. Up/Down tidy the grid first, and the key is consumed
// when a row went. Down on the last row adds a row only when every row has a field.
bool TQBEForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sg1_->viewport() && event->type() == QEvent::Wheel) {
    bool removed = false;
    DeleteEmptyRows(removed);
  }
  if (watched != sg1_ || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  const int row = sg1_->currentRow(), col = sg1_->currentColumn();
  auto everyRowHasField = [&] {
    for (int r = 0; r < sg1_->rowCount(); ++r) {
      auto* f = sg1_->item(r, colField);
      if (!f || Trim(s(f->text())).empty()) return false;
    }
    return true;
  };
  auto appendRow = [&] {
    int n = sg1_->rowCount();
    SetGridRow(n, {"", operators_.front().display, "", "AND"});
    sg1_->setCurrentCell(n, colField);
  };
  if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
    editingGrid_ = true;
    if (sg1_->rowCount() > 1)
      sg1_->removeRow(row);
    else
      sg1_->clearContents();
    editingGrid_ = false;
    return true;
  }
  if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
    bool removed = false;
    DeleteEmptyRows(removed);
    if (removed) return true;
    if (k->key() == Qt::Key_Down && row == sg1_->rowCount() - 1) {
      if (everyRowHasField()) appendRow();
      return true;
    }
    return false;
  }
  // Enter on the connector cell adds a row when the last row is filled. Otherwise it moves to the
  // next row's field cell, wrapping from the last row to row 0. Enter on any other cell moves one
  // cell to the right.
  if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && col == colConnector) {
    if (row == sg1_->rowCount() - 1 && everyRowHasField())
      appendRow();
    else
      sg1_->setCurrentCell(row == sg1_->rowCount() - 1 ? 0 : row + 1, colField);
    return true;
  }
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
    sg1_->setCurrentCell(row, col + 1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------ conditions

TConditionBuilder TQBEForm::Builder() const {
  // A new builder is made from the current context, dates and operators, so it always sees the
  // latest PrepareHead and PrepareBody.
  return TConditionBuilder(context_, dates_, operators_);
}

bool TQBEForm::DoCondition() {
  // A pending cell edit is stored first.
  sg1_->setCurrentIndex(QModelIndex());
  try {
    TConditionBuilder b = Builder();
    // The general page builds only a head condition and clears the body condition and the order.
    // The memo pages include the body memo only when a body exists and its box is ticked.
    if (pg_->currentIndex() == 0) {
      headCondition_ = b.GridCondition(GridRows(), records_);
      combined_ = headCondition_;
      bodyCondition_.clear();
      order_.clear();
    } else {
      MemoConditions m =
          b.MemoCondition(memoText(Memo1()), hasBody_ && chkBody_->isChecked(), memoText(Memo2()));
      headCondition_ = m.head;
      bodyCondition_ = m.body;
      combined_ = m.combined;
      std::vector<SortItem> items;
      for (int i = 0; i < listBox2_->count(); ++i) {
        auto* it = listBox2_->item(i);
        items.push_back({s(it->data(Qt::UserRole).toString()), it->checkState() == Qt::Checked});
      }
      order_ = b.SortOrder(items);
    }
    return true;
  } catch (const ConditionRefused& e) {
    ShowError(e.what());
    return false;
  }
}

// The dialog closes only when a condition could be built.
void TQBEForm::OkClick() {
  if (DoCondition()) accept();
}

bool TQBEForm::Execute(std::string& condition, std::string& order) {
  // The result starts as Rejected, so anything but an accept counts as a cancel. A blank order
  // falls back to the key list, and since the general page clears order_, grid queries sort by the
  // keys.
  setResult(QDialog::Rejected);
  if (DialogService::instance().execModal(*this) != QDialog::Accepted) return false;
  condition = ToDatabase(CurrentCondition());
  order = Trim(order_).empty() ? context_.keyList : order_;
  return true;
}

// With the body box ticked, the combined head-and-body condition is used; otherwise only the head
// condition.
std::string TQBEForm::CurrentCondition() const {
  return chkBody_->isChecked() ? combined_ : headCondition_;
}

// This builds the condition without showing the dialog. Unlike Execute, it returns order_ as it
// is, with no fallback to the key list.
bool TQBEForm::ConditionAndOrder(std::string& condition, std::string& order) {
  if (!DoCondition()) return false;
  condition = ToDatabase(CurrentCondition());
  order = order_;
  return true;
}

// "0" gives 0, while blank or non-numeric text gives 500.
int TQBEForm::TopRowLimit() const {
  return ParseInt(Trim(s(cbTopRow_->currentText()))).value_or(500);
}

// A value not in the list is put at the top and selected. For example, 300 is inserted at index 0,
// while 1000 is found at index 4.
void TQBEForm::SetTopRowLimit(int n) {
  int i = cbTopRow_->findText(QString::number(n));
  if (i < 0) {
    cbTopRow_->insertItem(0, QString::number(n));
    i = 0;
  }
  cbTopRow_->setCurrentIndex(i);
}

// Each time the dialog is shown, the body box is unticked and its tab hidden. Only the first show
// forces the general tab; later shows keep the tab that was last used, and the default button
// follows it.
void TQBEForm::showEvent(QShowEvent* event) {
  chkBody_->setChecked(false);
  pg_->setTabVisible(2, false);
  if (!shownOnce_) pg_->setCurrentIndex(0);
  shownOnce_ = true;
  bbOk_->setDefault(pg_->currentIndex() != 0);
  QDialog::showEvent(event);
}

// The error is shown through DialogService, with the dialog's title as the caption and the dialog
// as its owner.
void TQBEForm::ShowError(const std::string& text) const {
  MessageRequest r;
  r.caption = s(windowTitle());
  r.text = text;
  r.kind = DialogKind::Error;
  r.buttons = dbOK;
  r.owner = const_cast<TQBEForm*>(this);
  DialogService::instance().messageBox(r);
}

// Without a converter, both conversions return the text unchanged.
std::string TQBEForm::ToDatabase(const std::string& t) const {
  return converter_ ? converter_->ToDatabase(Variant(t)).toString() : t;
}

std::string TQBEForm::FromDisplay(const std::string& t) const {
  return converter_ ? converter_->FromDisplay(Variant(t)).toString() : t;
}

// ------------------------------------------------------------------ content

QuerySchemeContent TQBEForm::Content() const {
  // The general page saves only the grid rows and the row limit. The memo pages save both memos,
  // the sort list with its descending flags, and the body tick. activePage records 0, 1 or 2.
  QuerySchemeContent c;
  c.activePage = pg_->currentIndex();
  c.rowLimit = s(cbTopRow_->currentText());
  if (c.activePage == 0) {
    c.rows = GridRows();
    return c;
  }
  c.headMemo = memoText(Memo1());
  for (int i = 0; i < listBox2_->count(); ++i) {
    auto* it = listBox2_->item(i);
    c.sort.push_back({s(it->data(Qt::UserRole).toString()), it->checkState() == Qt::Checked});
  }
  c.withBody = chkBody_->isChecked();
  c.bodyMemo = memoText(Memo2());
  return c;
}

// A general-page scheme resets the grid and writes its rows, leaving the memos and the sort list
// as they are.
void TQBEForm::Restore(const QuerySchemeContent& c) {
  cbTopRow_->setCurrentText(q(c.rowLimit));
  if (c.activePage == 0) {
    pg_->setCurrentIndex(0);
    editingGrid_ = true;
    sg1_->clearContents();
    sg1_->setRowCount(1);
    editingGrid_ = false;
    for (size_t i = 0; i < c.rows.size(); ++i) SetGridRow(static_cast<int>(i), c.rows[i]);
    return;
  }
  // The sort list is rebuilt from the stored "label<TAB>column" texts and shown as "label
  // column".
  listBox2_->clear();
  for (const auto& item : c.sort) {
    size_t tab = item.text.find('\t');
    auto* it = new QListWidgetItem(
        q(tab == std::string::npos ? item.text
                                   : item.text.substr(0, tab) + "  " + item.text.substr(tab + 1)),
        listBox2_);
    it->setData(Qt::UserRole, q(item.text));
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(item.descending ? Qt::Checked : Qt::Unchecked);
  }
  Memo1()->setPlainText(memoShown(c.headMemo));
  Memo2()->setPlainText(memoShown(c.bodyMemo));
  pg_->setCurrentIndex(1);
  // Ticking the box runs BodyTicked. A scheme saved with a body but restored on a form without one
  // keeps the body tab hidden.
  chkBody_->setChecked(c.withBody && hasBody_);
  if (!(c.withBody && hasBody_)) pg_->setTabVisible(2, false);
  if (c.activePage == 2 && c.withBody && hasBody_) pg_->setCurrentIndex(2);
}

}  // namespace kv
