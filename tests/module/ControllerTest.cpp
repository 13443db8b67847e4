// The controller driven directly, with the messages it shows recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "data/BaseCD.h"
#include "host/lib/HostAutomation.h"
#include "module/DLLMTCtrller.h"
#include "platform/qt/DialogService.h"

using namespace kv;

namespace {

// The controller's tests need no server: the window's log-in finds none.
class OfflineModule : public TdmBase {
 public:
  using TdmBase::TdmBase;
  // Returning false means the window's log-in finds no server, so these tests never touch the
  // network.
  bool ConnectServer() override { return false; }
};

// offlineModule is the module factory every test window is built with, in SetUp's window class and
// in the override in WindowOwnHandlersStillRunAfterHooking.
std::unique_ptr<TdmRadical> offlineModule(DocumentWindow* w) {
  return std::make_unique<OfflineModule>(w);
}

// OnNotify takes a plain function plus a data pointer. onNotify casts that pointer back to the
// Recorder registered in SetUp and appends each code in arrival order.
struct Recorder {
  std::vector<int> codes;
  static void onNotify(void* data, int code, TDLLBaseController*) {
    static_cast<Recorder*>(data)->codes.push_back(code);
  }
};

class ControllerTest : public ::testing::Test {
 protected:
  // The global window class is saved and replaced for each test, then restored in TearDown. The
  // scoped scripted dialog service records messages instead of showing them. HostApp wraps a
  // HostAutomation as a Dispatch.
  void SetUp() override {
    savedClass_ = frmRadicalClass;
    frmRadicalClass = [] { return new TfrmRadical(nullptr, &offlineModule); };
    dialogs_ = std::make_shared<ScriptedDialogService>();
    scope_ = std::make_unique<ScopedDialogService>(dialogs_);
    host = std::make_shared<HostAutomation>();
    ctl = std::make_unique<TDLLMTCtrller>();
    ctl->HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    ctl->OnNotify = {&Recorder::onNotify, &rec};
  }
  void TearDown() override {
    // The controller is destroyed first. Its destruction can still free a window and show dialogs,
    // so it runs while the test's window class and scripted dialog service are in place.
    ctl.reset();
    frmRadicalClass = savedClass_;
    scope_.reset();
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : dialogs_->shown()) out.push_back(m.text);
    return out;
  }
  // Elements 0 and 1 come back as "U01" and "C01" from GetConnectInfo. Element 4 is an array with
  // bounds 0..3.
  static Variant hostParams() {
    return Variant::arrayOf({"U01", "C01", "DB01", 0, Variant::array(0, 3)});
  }

  std::shared_ptr<ScriptedDialogService> dialogs_;
  std::unique_ptr<ScopedDialogService> scope_;
  std::shared_ptr<HostAutomation> host;
  std::unique_ptr<TDLLMTCtrller> ctl;
  Recorder rec;
  TfrmRadicalClass savedClass_ = nullptr;
};

TEST_F(ControllerTest, CreateShowHideFreeNotifiesInOrder) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  EXPECT_FALSE(ctl->IsFreed());
  ctl->SetVisible(true);
  EXPECT_TRUE(ctl->GetVisible());
  ctl->SetVisible(false);
  ctl->FreeModule(false);
  EXPECT_TRUE(ctl->IsFreed());
  // Matched against the calls, 256 follows CreateModule, 272 showing and 288 hiding.
  // FreeModule(false) adds 320 and 304, while FreeModule(true) in the next test adds only 304.
  EXPECT_EQ(rec.codes, (std::vector<int>{256, 272, 288, 320, 304}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(ControllerTest, SecondCreateMakesNoSecondWindowNorNotification) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  TfrmRadical* first = ctl->Form();
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  EXPECT_EQ(ctl->Form(), first);
  ctl->SetVisible(true);
  // Hooks installed once: one show notification, not a recursion.
  EXPECT_EQ(rec.codes, (std::vector<int>{256, 272}));
}

TEST_F(ControllerTest, FreeModuleSkippingCloseOnlyNotifiesDestroy) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  // Values set on the window are copied to the controller when it frees the window, even when
  // closing is skipped.
  ctl->Form()->ReturnCode = 2;
  ctl->Form()->ReturnValue = "done";
  ctl->FreeModule(true);
  EXPECT_EQ(rec.codes, (std::vector<int>{256, 304}));
  EXPECT_EQ(ctl->ReturnCode, 2);
  EXPECT_EQ(ctl->ReturnValue.toString(), "done");
  // The window is already gone, so a second free adds no code.
  ctl->FreeModule(false);  // no window: nothing
  EXPECT_EQ(rec.codes.size(), 2u);
}

// This is a global because the window-class lambda and its OnShow lambda capture nothing, so they
// cannot reach a local counter.
int g_ownShows = 0;

TEST_F(ControllerTest, WindowOwnHandlersStillRunAfterHooking) {
  g_ownShows = 0;
  frmRadicalClass = [] {
    auto* w = new TfrmRadical(nullptr, &offlineModule);
    w->OnShow = [](QObject*) { ++g_ownShows; };
    return w;
  };
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  ctl->SetVisible(true);
  EXPECT_EQ(g_ownShows, 1);
  EXPECT_EQ(rec.codes, (std::vector<int>{256, 272}));
}

// Before any CreateModule, the caption argument stays as given and SetParam, SetOpenMode and
// GetConnectInfo return -1. IsFreed is true, and RunModal leaves its argument alone.
TEST_F(ControllerTest, OperationsWithoutWindow) {
  std::u16string caption = u"x";
  ctl->GetCaption(caption);
  EXPECT_EQ(caption, u"x");
  EXPECT_FALSE(ctl->GetVisible());
  EXPECT_EQ(ctl->GetHandle(), 0u);
  EXPECT_EQ(ctl->SetParam(Variant::arrayOf({1, 2})), -1);
  EXPECT_EQ(ctl->SetOpenMode(1, 255, Variant()), -1);
  Variant info;
  EXPECT_EQ(ctl->GetConnectInfo(info), -1);
  EXPECT_TRUE(ctl->IsFreed());
  Variant modal = "untouched";
  ctl->RunModal(modal);
  EXPECT_EQ(modal.toString(), "untouched");
}

// A null window class makes CreateModule throw this exact text, including the \r, instead of
// building a window.
TEST_F(ControllerTest, MissingWindowClassRaisesInternalError) {
  frmRadicalClass = nullptr;
  try {
    ctl->CreateModule(hostParams());
    FAIL() << "expected an error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "KVN DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible");
  }
}

struct VersionCase {
  int hostVersion;
  std::vector<std::string> expectedMessages;
};

class VersionCheckTest : public ControllerTest,
                         public ::testing::WithParamInterface<VersionCase> {};

// A mismatched host version shows the case's messages in order, then throws an error whose text
// begins with the second message. The window is kept and no notification is sent.
TEST_P(VersionCheckTest, MismatchShowsBothMessagesAndRaises) {
  host->DependencyVersion = GetParam().hostVersion;
  try {
    ctl->CreateModule(hostParams());
    FAIL() << "expected a version error";
  } catch (const std::exception& e) {
    std::string what = e.what();
    EXPECT_EQ(what.rfind("PelionWorkCenter version too old,please update!", 0), 0u) << what;
  }
  EXPECT_EQ(messages(), GetParam().expectedMessages);
  // The window stays held and no created notification was sent.
  EXPECT_FALSE(ctl->IsFreed());
  EXPECT_TRUE(rec.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheckTest,
    ::testing::Values(VersionCase{8001,
                                  {"This program's version is too old, please update.",
                                   "PelionWorkCenter version too old,please update!"}},
                      VersionCase{7000,
                                  {"PelionWorkCenter version too old,please update.",
                                   "PelionWorkCenter version too old,please update!"}}),
    [](const auto& info) { return "host" + std::to_string(info.param.hostVersion); });

// A plain DispatchObject has no DependencyVersion, and the thrown text names that member. Only the
// closing message is shown.
TEST_F(ControllerTest, HostWithoutDependencyVersionIsRefused) {
  ctl->HostApp =
      Variant(std::static_pointer_cast<Dispatch>(std::make_shared<DispatchObject>("Bare")));
  try {
    ctl->CreateModule(hostParams());
    FAIL() << "expected an error";
  } catch (const std::exception& e) {
    std::string what = e.what();
    EXPECT_EQ(what.rfind("PelionWorkCenter version too old,please update!", 0), 0u);
    EXPECT_NE(what.find("DependencyVersion"), std::string::npos) << what;
  }
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"PelionWorkCenter version too old,please update!"}));
}

// An empty HostApp must throw a std::exception rather than crash.
TEST_F(ControllerTest, HostAppWithoutObjectIsRefusedNotCrashed) {
  ctl->HostApp = Variant();
  EXPECT_THROW(ctl->CreateModule(hostParams()), std::exception);
}

struct OpenModeCase {
  int mode;
  int rights;
  int expectedOpenMode;
  uint16_t expectedPermitted;
  bool paramStored;
};

class OpenModeTest : public ControllerTest, public ::testing::WithParamInterface<OpenModeCase> {};

// SetOpenMode translates the mode and narrows PermittedActions by the host rights. It keeps the
// parameter only for some modes, checked case by case in the list below.
TEST_P(OpenModeTest, NarrowsRightsAndTranslatesMode) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  const auto& c = GetParam();
  EXPECT_EQ(ctl->SetOpenMode(c.mode, c.rights, Variant("param")), 0);
  EXPECT_EQ(ctl->Form()->OpenMode, c.expectedOpenMode);
  EXPECT_EQ(ctl->Form()->PermittedActions, c.expectedPermitted);
  EXPECT_EQ(ctl->Form()->OpenModeParam.toString(), c.paramStored ? "param" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenModeTest,
    ::testing::Values(
        // Every host right clear leaves only element 8.
        OpenModeCase{12, 0, 10, 0x100, false}, OpenModeCase{6, 255, 0, 0x1FF, false},
        OpenModeCase{10, 255, 9, 0x1FF, true}, OpenModeCase{7, 255, 7, 0x1FF, true},
        OpenModeCase{8, 255, 8, 0x1FF, true}, OpenModeCase{1, 255, 1, 0x1FF, false},
        OpenModeCase{5, 255, 5, 0x1FF, false}, OpenModeCase{13, 255, 11, 0x1FF, false},
        OpenModeCase{11, 255, 0, 0x1FF, false}, OpenModeCase{99, 255, 0, 0x1FF, false},
        // Bit 1 (delete) clear removes element 3; bit 3 (edit) clear removes element 1.
        OpenModeCase{0, 255 & ~2, 0, 0x1FF & ~(1 << 3), false},
        OpenModeCase{0, 255 & ~8, 0, 0x1FF & ~(1 << 1), false},
        OpenModeCase{0, 255 & ~4, 0, 0x1FF & ~(1 << 2), false},
        OpenModeCase{0, 255 & ~128, 0, 0x1FF & ~(1 << 7), false}),
    [](const auto& info) {
      return "mode" + std::to_string(info.param.mode) + "_rights" +
             std::to_string(info.param.rights);
    });

// After rights 0 leave 0x100, a later call with all rights 255 does not restore any bit.
TEST_F(ControllerTest, RightsAreOnlyEverRemoved) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  ctl->SetOpenMode(0, 0, Variant());
  ctl->SetOpenMode(0, 255, Variant());
  EXPECT_EQ(ctl->Form()->PermittedActions, 0x100);
}

// SetParam needs an array with an element 1. That element may be text, or an array whose element 0
// sets HostParamText and element 1 sets HostParamVariant; any other shape returns -1.
TEST_F(ControllerTest, SetParamShapes) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  auto* f = ctl->Form();
  EXPECT_EQ(ctl->SetParam(Variant(Null)), -1);
  EXPECT_EQ(ctl->SetParam(Variant("not an array")), -1);
  EXPECT_EQ(ctl->SetParam(Variant::arrayOf({"only index 0"})), -1);

  EXPECT_EQ(ctl->SetParam(Variant::arrayOf({0, "<xml/>"})), 0);
  EXPECT_EQ(f->HostParamText, "<xml/>");

  EXPECT_EQ(ctl->SetParam(Variant::arrayOf({0, Variant::arrayOf({"text", 42})})), 0);
  EXPECT_EQ(f->HostParamText, "text");
  EXPECT_EQ(f->HostParamVariant.toInt(), 42);

  // A nested array without element 1 is swallowed as a failure.
  EXPECT_EQ(ctl->SetParam(Variant::arrayOf({0, Variant::arrayOf({"x"})})), -1);
  // An element that cannot become text.
  EXPECT_EQ(ctl->SetParam(Variant::arrayOf({0, Variant::array2(0, 1, 0, 1)})), -1);
}

// The result has bounds 0..3. Elements 0 and 1 echo the host user and company, and element 3 is
// the window's ProgramTitle.
TEST_F(ControllerTest, ConnectInfoHasExactlyFourElements) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  ctl->Form()->Brokers().ProgramTitle = "组件组维护";
  Variant info;
  ASSERT_EQ(ctl->GetConnectInfo(info), 0);
  ASSERT_EQ(info.lowBound(), 0);
  ASSERT_EQ(info.highBound(), 3);
  EXPECT_EQ(info[0].toString(), "U01");
  EXPECT_EQ(info[1].toString(), "C01");
  EXPECT_EQ(info[3].toString(), "组件组维护");
}

// Each malformed host parameter still creates a window, with an empty UserID, and returns 0.
TEST_F(ControllerTest, WrongTypedHostParametersDoNotCrash) {
  for (const Variant& bad : {Variant(), Variant(Null), Variant("text"), Variant(7),
                             Variant::array2(0, 4, 0, 1), Variant::arrayOf({})}) {
    TDLLMTCtrller c;
    c.HostApp = ctl->HostApp;
    EXPECT_EQ(c.CreateModule(bad), 0);
    EXPECT_EQ(c.Form()->Brokers().UserID, "");
  }
}

// The zero-delay timer fires inside RunModal's event loop. QPointer skips the body if the window
// is already gone. Closing returns "picked" and frees the window, and the codes show 320 both
// before and after 288.
TEST_F(ControllerTest, RunModalReturnsWindowValueAndFrees) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  QPointer<TfrmRadical> form = ctl->Form();
  QTimer::singleShot(0, [form] {
    if (!form) return;
    form->ReturnValue = "picked";
    form->ReturnCode = 1;
    form->close();
  });
  Variant result;
  ctl->RunModal(result);
  EXPECT_EQ(result.toString(), "picked");
  EXPECT_TRUE(ctl->IsFreed());
  EXPECT_EQ(ctl->ReturnCode, 1);
  EXPECT_EQ(rec.codes, (std::vector<int>{256, 272, 320, 288, 320, 304}));
}

// Destroying the controller frees its window with close, giving 320 and then 304, with no show or
// hide code.
TEST_F(ControllerTest, DestroyingControllerFreesWindowWithClose) {
  ASSERT_EQ(ctl->CreateModule(hostParams()), 0);
  ctl.reset();
  EXPECT_EQ(rec.codes, (std::vector<int>{256, 320, 304}));
}

// The expectations take the file name up to its first dot, upper-case it, and cut after its last
// digit. So "ab1c2d" becomes "AB1C2", and a name with no digit, such as "NODIGIT", stays whole.
TEST(ProgramCode, FromModuleFileName) {
  struct Case {
    const char* path;
    const char* code;
  } cases[] = {
      {"/opt/keelson/BOMI21C.so", "BOMI21"},
      {"ABCD12C.dll", "ABCD12"},
      {"xyzi05c.so", "XYZI05"},
      {"C:\\Pelion\\XYZI05C.dll", "XYZI05"},
      {"/a/b.c/NODIGIT.so", "NODIGIT"},
      {"/lib/ab1c2d.x.so", "AB1C2"},
  };
  for (const auto& c : cases) EXPECT_EQ(TfrmRadical::ProgramCodeOf(c.path), c.code) << c.path;
}

}  // namespace

namespace {

// Offscreen, the service answers at once with the default button, here No. With no default it
// answers Yes for Yes|No|Cancel.
TEST(QtDialogServiceOffscreen, AnswersWithoutWaitingForAUser) {
  QtDialogService service;
  MessageRequest r;
  r.text = "保存吗?";
  r.buttons = dbYes | dbNo | dbCancel;
  r.defaultButton = dbNo;
  EXPECT_EQ(service.messageBox(r), mrNo);
  r.defaultButton = DialogButton(0);
  EXPECT_EQ(service.messageBox(r), mrYes);
}

}  // namespace
