/*
 * Builds the special-character window: one tab per entry of kPages, each a grid of
 * single-character cells made by page(), above a line edit holding the caller's text. Activating a
 * cell (Enter or a double-click, through itemActivated) calls insert(), which puts the character
 * at the edit's cursor and appends it to inserted_. In single mode that first insertion also
 * accepts the dialog.
 */
#include "host/dialogs/CharactersDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv {

namespace {

// Cells per grid row; page() wraps each page's characters after this many.
constexpr int kColumns = 12;

struct Page {
  const char* title;
  const char* characters;
};

// The "&" in each title makes the digit after it the tab's Alt shortcut, which the hint label
// points to.
const Page kPages[] = {
    {"标点符号(&1)", "，。、；：？！…—·「」『』〈〉《》【】〔〕（）“”‘’～＿￣﹏＂＇＃＆＊＠"},
    {"数学符号(&2)", "＋－×÷±＝≠≈≡≤≥＜＞∞∝√∑∏∫∮∂∈∪∩⊂⊃∧∨¬∀∃∴∵∠⊥∥％‰"},
    {"单位符号(&3)", "℃℉°′″￥＄￡€¢㎎㎏㎜㎝㎞㎡㎥㏄ℓ№℡™©®§¶※"},
    {"希腊字母(&4)", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρστυφχψω"},
    {"序号(&5)", "①②③④⑤⑥⑦⑧⑨⑩⑴⑵⑶⑷⑸⑹⑺⑻⑼⑽ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅰⅱⅲⅳⅴⅵⅶⅷⅸⅹ㈠㈡㈢㈣㈤"},
    {"图形符号(&6)", "★☆○●◎◇◆□■△▲▽▼→←↑↓↖↗↘↙◀▶♀♂♠♣♥♦✓✔✕✖☐☑☒"},
};

}  // namespace

CharactersDialog::CharactersDialog(const std::string& text, bool single, QWidget* parent)
    : QDialog(parent), single_(single) {
  setObjectName("frmCharacters");
  setWindowTitle("特殊字符");
  auto* label = new QLabel("文字(&E)：", this);
  text_ = new QLineEdit(QString::fromStdString(text), this);
  text_->setObjectName("edText");
  label->setBuddy(text_);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("pgCharacters");
  for (const auto& p : kPages) pages_->addTab(page(QString::fromUtf8(p.characters)), p.title);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("确定", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  auto* cancel = buttons->addButton("取消", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  // Enter inserts the current character; it does not close the window.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(text_, 1);
  auto* hint = new QLabel("方向键选择字符，Enter 或双击插入；Alt+数字切换分页。", this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pages_, 1);
  layout->addWidget(hint);
  layout->addWidget(buttons);
  resize(560, 360);
  // The cursor starts at the end, so characters are appended unless the user moves it.
  text_->setCursorPosition(text_->text().size());
  // Focus starts on the first grid so the arrow keys choose characters at once.
  pages_->currentWidget()->setFocus();
}

QTableWidget* CharactersDialog::page(const QString& characters) {
  // Rows are rounded up so every character gets a cell: 40 characters give (40 + 11) / 12 = 4
  // rows, the last holding 4 characters and 8 empty cells.
  int rows = (static_cast<int>(characters.size()) + kColumns - 1) / kColumns;
  auto* t = new QTableWidget(rows, kColumns, this);
  t->horizontalHeader()->hide();
  t->verticalHeader()->hide();
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab then leaves the grid for the next widget instead of moving between cells.
  t->setTabKeyNavigation(false);
  QFont f = t->font();
  f.setPointSizeF(f.pointSizeF() * 1.5);
  t->setFont(f);
  // The same size for both header sections keeps cells square, with room around the enlarged
  // glyph.
  int cell = QFontMetrics(f).height() + 14;
  t->horizontalHeader()->setDefaultSectionSize(cell);
  t->verticalHeader()->setDefaultSectionSize(cell);
  int i = 0;
  // One cell per QChar, filled row by row: index i goes to row i / 12, column i % 12.
  for (QChar c : characters) {
    auto* item = new QTableWidgetItem(QString(c));
    item->setTextAlignment(Qt::AlignCenter);
    t->setItem(i / kColumns, i % kColumns, item);
    ++i;
  }
  // A current cell from the start lets Enter insert without first moving the arrows.
  t->setCurrentCell(0, 0);
  connect(t, &QTableWidget::itemActivated, this, [this](QTableWidgetItem* item) {
    // Cells past the last character have no item, and a null or empty item inserts nothing.
    if (item && !item->text().isEmpty()) insert(item->text());
  });
  return t;
}

void CharactersDialog::insert(const QString& character) {
  text_->insert(character);
  inserted_ += character;
  // Accepting here makes inserted() hold exactly one character in single mode.
  if (single_) accept();
}

}  // namespace kv
