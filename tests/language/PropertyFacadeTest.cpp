// Published properties by name on Qt widgets and non-visual components, and
// the scripted dialog service.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "platform/qt/DialogService.h"
#include "platform/qt/PropertyFacade.h"

namespace kv {
namespace {

// Property names match in any letter case. Values may be strings or native values: "False" becomes
// a bool and "80" becomes an int. Each assertion then reads the Qt widget directly.
TEST(PropertyFacadeTest, NamesWithoutCaseOnWidgets) {
  QWidget win;
  auto* btn = new QPushButton("OK", &win);
  btn->setObjectName("btnOK");
  PropertyFacade::set(btn, "caption", "Save");
  PropertyFacade::set(btn, "HINT", "Saves the document");
  PropertyFacade::set(btn, "Enabled", "False");
  PropertyFacade::set(btn, "Visible", false);
  PropertyFacade::set(btn, "Left", 12);
  PropertyFacade::set(btn, "Width", "80");
  EXPECT_EQ(btn->text().toStdString(), "Save");
  EXPECT_EQ(btn->toolTip().toStdString(), "Saves the document");
  EXPECT_FALSE(btn->isEnabled());
  EXPECT_TRUE(btn->isHidden());
  EXPECT_EQ(btn->x(), 12);
  EXPECT_EQ(btn->width(), 80);
  // Name reads the object name set above, not the button text.
  EXPECT_EQ(PropertyFacade::get(btn, "Name").toString(), "btnOK");
  // The window's own caption is its title.
  PropertyFacade::set(&win, "Caption", "Items");
  EXPECT_EQ(win.windowTitle().toStdString(), "Items");
}

// Each failure raises PropertyError: a name the class lacks, text that is neither a number nor a
// bool, an unknown enumeration identifier, a zero font size, an unknown font sub-property, and a
// null object.
TEST(PropertyFacadeTest, MissingPropertiesAndBadValuesRaise) {
  QLabel label;
  // has answers false without throwing, while get on the same name throws.
  EXPECT_FALSE(PropertyFacade::has(&label, "Items"));
  EXPECT_THROW(PropertyFacade::get(&label, "Items"), PropertyError);
  EXPECT_THROW(PropertyFacade::set(&label, "NoSuchThing", "x"), PropertyError);
  EXPECT_THROW(PropertyFacade::set(&label, "Width", "wide"), PropertyError);
  EXPECT_THROW(PropertyFacade::set(&label, "Visible", "perhaps"), PropertyError);
  EXPECT_THROW(PropertyFacade::set(&label, "Alignment", "taNowhere"), PropertyError);
  EXPECT_THROW(PropertyFacade::set(&label, "Font.Size", 0), PropertyError);
  EXPECT_THROW(PropertyFacade::set(&label, "Font.Nothing", 1), PropertyError);
  EXPECT_THROW(PropertyFacade::set(nullptr, "Caption", "x"), PropertyError);
}

TEST(PropertyFacadeTest, EnumerationsSetsAndColoursByIdentifier) {
  QWidget win;
  auto* combo = new QComboBox(&win);
  combo->setEditable(true);
  // Style follows the editable flag. An editable combo reads csDropDown, and setting
  // csDropDownList clears the flag.
  EXPECT_EQ(PropertyFacade::get(combo, "Style").toString(), "csDropDown");
  // Surrounding spaces and lower case are accepted, and the value reads back in its canonical
  // spelling.
  PropertyFacade::set(combo, "Style", "  csdropdownlist ");
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(PropertyFacade::get(combo, "Style").toString(), "csDropDownList");

  auto* label = new QLabel(&win);
  PropertyFacade::set(label, "Alignment", "taRightJustify");
  EXPECT_TRUE(label->alignment() & Qt::AlignRight);
  // A set is written as a bracketed, comma-separated list. On reading back the space after the
  // comma is dropped, so the comparison below uses "[fsBold,fsItalic]".
  PropertyFacade::set(label, "Font.Style", "[fsBold, fsItalic]");
  EXPECT_TRUE(label->font().bold());
  EXPECT_TRUE(label->font().italic());
  EXPECT_EQ(PropertyFacade::get(label, "Font.Style").toString(), "[fsBold,fsItalic]");

  PropertyFacade::set(label, "Color", "clRed");
  // The colour integer keeps red in its low byte. clRed reads back as 0x0000FF while the palette
  // holds QColor(255, 0, 0), and a hex literal uses the same byte order.
  EXPECT_EQ(PropertyFacade::get(label, "Color").toInt(), 0x0000FF);
  EXPECT_EQ(label->palette().color(label->backgroundRole()), QColor(255, 0, 0));
  PropertyFacade::set(label, "Color", "$00FF0000");  // blue as $BBGGRR
  EXPECT_EQ(label->palette().color(label->backgroundRole()), QColor(0, 0, 255));
  PropertyFacade::set(label, "Font.Color", "clBlue");
  // Font.Color uses the same byte order, so clBlue reads back as 0xFF0000.
  EXPECT_EQ(PropertyFacade::get(label, "Font.Color").toInt(), 0xFF0000);

  // Qt's own enumerations by their key names.
  auto* edit = new QLineEdit(&win);
  // A Qt enumeration property is found without regard to case ("echoMode" here, "EchoMode" below),
  // and it reads back as the key name, not the integer.
  PropertyFacade::set(edit, "echoMode", "Password");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(PropertyFacade::get(edit, "EchoMode").toString(), "Password");
}

TEST(PropertyFacadeTest, StringListsLineByLine) {
  QComboBox combo;
  combo.addItems({"a", "b", "c"});
  combo.setCurrentIndex(2);
  // The text is split on both CRLF and LF, giving three lines.
  PropertyFacade::set(&combo, "Items", "x\r\ny\nz");
  EXPECT_EQ(PropertyFacade::lines(&combo, "Items"), (std::vector<std::string>{"x", "y", "z"}));
  // After the replacement the index is still 2, which falls within the three new lines.
  EXPECT_EQ(combo.currentIndex(), 2);  // the selection survives
  // Items_N addresses one line. Writing index 4 of a three-line list pads index 3 with an empty
  // line, giving x, y, z, "", w.
  PropertyFacade::set(&combo, "Items_4", "w");
  EXPECT_EQ(PropertyFacade::lines(&combo, "Items"),
            (std::vector<std::string>{"x", "y", "z", "", "w"}));
  // The vector is taken as it is, so the trailing empty string becomes a second item. count(…,
  // "Items") agrees with QComboBox::count.
  PropertyFacade::setLines(&combo, "Items", {"only", ""});
  EXPECT_EQ(combo.count(), 2);  // an empty last line is kept
  EXPECT_EQ(PropertyFacade::count(&combo, "Items"), 2);
  EXPECT_EQ(PropertyFacade::get(&combo, "Items_0").toString(), "only");
}

TEST(PropertyFacadeTest, FontsAndParentFont) {
  QWidget win;
  auto* label = new QLabel(&win);
  // ParentFont starts true and turns false once a Font sub-property is set. Setting it to true
  // again reads back true.
  EXPECT_TRUE(PropertyFacade::get(label, "ParentFont").toBool());
  PropertyFacade::set(label, "Font.Name", "WenQuanYi Zen Hei");
  PropertyFacade::set(label, "Font.Size", 12);
  PropertyFacade::set(label, "Font.Charset", 136);
  EXPECT_FALSE(PropertyFacade::get(label, "ParentFont").toBool());
  EXPECT_EQ(label->font().family().toStdString(), "WenQuanYi Zen Hei");
  EXPECT_EQ(PropertyFacade::get(label, "Font.Size").toInt(), 12);
  // Font.Charset is checked through fontCharset, which returns the value that was set.
  EXPECT_EQ(PropertyFacade::fontCharset(label), 136);
  PropertyFacade::set(label, "ParentFont", true);
  EXPECT_TRUE(PropertyFacade::get(label, "ParentFont").toBool());
}

// A page of a QTabWidget answers Caption and TabVisible for its own tab. Here that is tab 0, and
// PageIndex gives the page's position.
TEST(PropertyFacadeTest, TabPagesAnswerForTheirTab) {
  QTabWidget tabs;
  auto* page = new QWidget;
  page->setObjectName("tbsMain");
  tabs.addTab(page, "Main");
  tabs.addTab(new QWidget, "Other");
  PropertyFacade::set(page, "Caption", "Head");
  PropertyFacade::set(page, "TabVisible", "False");
  EXPECT_EQ(tabs.tabText(0).toStdString(), "Head");
  EXPECT_FALSE(tabs.isTabVisible(0));
  EXPECT_EQ(PropertyFacade::get(page, "PageIndex").toInt(), 0);
}

TEST(PropertyFacadeTest, AdaptersAndHandlersPlugIn) {
  // A dataset field seen through an adapter.
  std::string label = "Item";
  int64_t index = 0;
  // An adapter takes a name plus a getter and an optional setter for each property. Values written
  // through the facade reach the captured locals through those setters.
  ComponentAdapter field("CC001");
  field.addProperty(
      "DisplayLabel", PropKind::Text, [&] { return Variant(label); },
      [&](const Variant& v) { label = v.toString(); });
  field.addProperty(
      "Index", PropKind::Integer, [&] { return Variant(index); },
      [&](const Variant& v) { index = v.toInt(); });
  field.addProperty("ReadOnly", PropKind::Bool, [] { return Variant(true); });
  PropertyFacade::set(&field, "displaylabel", "Parent item");
  // " 3 " is trimmed and parsed for an Integer property.
  PropertyFacade::set(&field, "Index", " 3 ");
  EXPECT_EQ(label, "Parent item");
  EXPECT_EQ(index, 3);
  // ReadOnly was registered with a getter only, so setting it throws.
  EXPECT_THROW(PropertyFacade::set(&field, "ReadOnly", false), PropertyError);
  EXPECT_EQ(PropertyFacade::get(&field, "Name").toString(), "CC001");

  // A handler registered for a class answers first, and only for its names.
  struct Handler : PropertyHandler {
    // For any other name the handler returns an empty PropertyInfo, and the built-in properties
    // still answer, as Hint does below.
    PropertyInfo info(QObject*, std::string_view path) const override {
      return sameText(path, "ButtonHint") ? PropertyInfo{PropKind::Text, {}} : PropertyInfo{};
    }
    // The value lives in the dynamic Qt property "bh" on the object, so get and set share state
    // only through that object.
    Variant get(QObject* o, std::string_view) const override {
      return o->property("bh").toString().toStdString();
    }
    void set(QObject* o, std::string_view, const Variant& v) const override {
      o->setProperty("bh", QString::fromStdString(v.toString()));
    }
  };
  // The handler is registered under a class name, so a QLabel does not see ButtonHint.
  PropertyFacade::registerHandler("QListWidget", std::make_shared<Handler>());
  QListWidget list;
  PropertyFacade::set(&list, "ButtonHint", "Pick");
  EXPECT_EQ(PropertyFacade::get(&list, "buttonhint").toString(), "Pick");
  PropertyFacade::set(&list, "Hint", "still built in");
  EXPECT_EQ(list.toolTip().toStdString(), "still built in");
  QLabel other;
  EXPECT_FALSE(PropertyFacade::has(&other, "ButtonHint"));
}

TEST(PropertyFacadeTest, OwnedComponentsAreNamedAndInCreationOrder) {
  QWidget win;
  auto* a = new QLabel(&win);
  a->setObjectName("lblA");
  auto* combo = new QComboBox(&win);  // internal children carry no names
  combo->setObjectName("cbB");
  combo->setEditable(true);
  auto* c = new QLabel(combo);
  c->setObjectName("lblC");
  // The list holds named descendants, including the label made inside the combo. The combo's
  // unnamed internal children are left out, so the count is exactly 3.
  auto owned = ownedComponents(&win);
  ASSERT_EQ(owned.size(), 3u);
  EXPECT_EQ(owned[0], a);
  EXPECT_EQ(owned[1], combo);
  EXPECT_EQ(owned[2], c);
}

TEST(DialogServiceTest, ScriptedServiceRecordsAndAnswers) {
  auto scripted = std::make_shared<ScriptedDialogService>();
  {
    // While the scope lives, DialogService::instance() is the scripted service. When the scope
    // ends, the Qt-backed service is back.
    ScopedDialogService scope(scripted);
    MessageRequest r;
    r.caption = "Title";
    r.text = "Delete?";
    r.kind = DialogKind::Warning;
    r.buttons = dbYes | dbNo | dbCancel;
    r.buttonCaptions[dbYes] = "是(&Y)";
    // One queued answer is used by the next messageBox call.
    scripted->pushAnswer(mrNo);
    EXPECT_EQ(DialogService::instance().messageBox(r), mrNo);
    // Nothing scripted: the default button, else the first one.
    r.defaultButton = dbCancel;
    EXPECT_EQ(DialogService::instance().messageBox(r), mrCancel);
    r.defaultButton = DialogButton(0);
    // Yes is the first button in the fixed button order, whichever way the flags were combined.
    EXPECT_EQ(DialogService::instance().messageBox(r), mrYes);
    // Every call is recorded, including the unscripted ones, so there are three requests.
    ASSERT_EQ(scripted->shown().size(), 3u);
    EXPECT_EQ(scripted->shown()[0].caption, "Title");
    EXPECT_EQ(scripted->shown()[0].buttonCaptions.at(dbYes), "是(&Y)");
    EXPECT_EQ(&DialogService::instance(), scripted.get());
  }
  EXPECT_NE(&DialogService::instance(), scripted.get());
  EXPECT_NE(dynamic_cast<QtDialogService*>(&DialogService::instance()), nullptr);
  // The order comes from the buttons and not from the operands: Cancel | Yes gives Yes, then
  // Cancel.
  EXPECT_EQ(buttonsInOrder(dbCancel | dbYes), (std::vector<DialogButton>{dbYes, dbCancel}));
}

}  // namespace
}  // namespace kv
