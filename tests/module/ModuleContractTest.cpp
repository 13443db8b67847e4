// A host loads the built module library by name and drives it only through
// the exported entry point and the controller's table of operations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/lib/HostAutomation.h"
#include "module/ControllerContract.h"

using namespace kv;

namespace {

// Itanium ABI: a pointer to a virtual member holds 1 + the byte offset of its
// slot in the table of virtual operations.
template <typename M>
long slotOf(M member) {
  // The static_assert accepts only the two-word member pointer of the Itanium ABI, a function word
  // plus a this-adjustment. Any other layout fails to compile instead of yielding a wrong slot.
  static_assert(sizeof(M) == 2 * sizeof(long));
  long raw[2];
  std::memcpy(raw, &member, sizeof raw);
  // For example, SetParam on a 64-bit target stores 1 + 5*8 = 41 in raw[0], and (41 - 1) / 8 gives
  // slot 5.
  return (raw[0] - 1) / static_cast<long>(sizeof(void*));
}

// The host calls each operation by its position in the table. Reordering, adding or removing a
// virtual before Reserved shifts these numbers and fails here.
TEST(ControllerContract, OperationsKeepTheirSlots) {
  using C = TDLLBaseController;
  EXPECT_EQ(slotOf(&C::GetCaption), 0);
  EXPECT_EQ(slotOf(&C::GetVisible), 1);
  EXPECT_EQ(slotOf(&C::SetVisible), 2);
  EXPECT_EQ(slotOf(&C::GetHandle), 3);
  EXPECT_EQ(slotOf(&C::CreateModule), 4);
  EXPECT_EQ(slotOf(&C::SetParam), 5);
  EXPECT_EQ(slotOf(&C::SetOpenMode), 6);
  EXPECT_EQ(slotOf(&C::RunModal), 7);
  EXPECT_EQ(slotOf(&C::FreeModule), 8);
  EXPECT_EQ(slotOf(&C::GetConnectInfo), 9);
  EXPECT_EQ(slotOf(&C::IsFreed), 10);
  EXPECT_EQ(slotOf(&C::DoCreated), 11);
  EXPECT_EQ(slotOf(&C::DoShow), 12);
  EXPECT_EQ(slotOf(&C::DoHide), 13);
  EXPECT_EQ(slotOf(&C::DoDestroy), 14);
  EXPECT_EQ(slotOf(&C::DoClose), 15);
  EXPECT_EQ(slotOf(&C::Notify), 16);
  EXPECT_EQ(slotOf(&C::Reserved), 17);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Only the relative order of the fields is checked, not exact offsets. offsetof on a class with
// virtuals is only conditionally supported, which is why the warning is silenced around this test.
TEST(ControllerContract, FieldsKeepTheirOrder) {
  EXPECT_LT(offsetof(TDLLBaseController, HostApp), offsetof(TDLLBaseController, ReturnCode));
  EXPECT_LT(offsetof(TDLLBaseController, ReturnCode), offsetof(TDLLBaseController, ReturnValue));
  EXPECT_LT(offsetof(TDLLBaseController, ReturnValue), offsetof(TDLLBaseController, OnNotify));
}
#pragma GCC diagnostic pop

class LoadedModule : public ::testing::Test {
 protected:
  // The settings files and variables are written before dlopen, so the module sees the test folder
  // from the moment it is loaded.
  void SetUp() override {
    // A workstation whose settings name the server created in process.
    folder_ =
        std::filesystem::temp_directory_path() / ("module-contract-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "data");
    std::ofstream(folder_ / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                            << "ClientPath=" << folder_.string() << "\n";
    std::ofstream(folder_ / "KeelsonC.ini") << "[Server Information]\nComputerName=127.0.0.1\n";
    setenv("KEELSON_REGISTRY", (folder_ / "registry.ini").c_str(), 1);
    setenv("KEELSON_DATA", (folder_ / "data").c_str(), 1);
    setenv("KEELSON_TALUS_LIBRARY", KV_TALUS_LIBRARY, 1);
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with the dlerror
    // text instead of partway through a test.
    lib_ = dlopen(KV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    getController_ = reinterpret_cast<GetControllerFn>(dlsym(lib_, kGetControllerSymbol));
    ASSERT_NE(getController_, nullptr);
  }
  // remove_all takes an error_code so a failed cleanup cannot throw out of TearDown.
  void TearDown() override {
    if (lib_) dlclose(lib_);
    unsetenv("KEELSON_REGISTRY");
    unsetenv("KEELSON_DATA");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Matches the callback type held in OnNotify. Data is the vector pointer stored beside it, and
  // each code is appended in the order it arrives.
  static void record(void* data, int code, TDLLBaseController*) {
    static_cast<std::vector<int>*>(data)->push_back(code);
  }

  std::filesystem::path folder_;
  void* lib_ = nullptr;
  GetControllerFn getController_ = nullptr;
};

TEST_F(LoadedModule, HostDrivesTheWholeLifecycle) {
  std::vector<int> codes;
  {
    // The controller lives in an inner scope, so it is deleted before codes is compared, and any
    // code sent while it is deleted is counted too.
    std::unique_ptr<TDLLBaseController> ctl(getController_());
    ctl->HostApp = Variant(std::static_pointer_cast<Dispatch>(std::make_shared<HostAutomation>()));
    ctl->OnNotify = {&record, &codes};
    // ASSERT rather than EXPECT, because every later call needs a created module.
    ASSERT_EQ(
        ctl->CreateModule(Variant::arrayOf({"ZHANGSAN", "KVN01", "DEMO", 0, Variant::array(0, 3)})),
        0);
    EXPECT_EQ(ctl->SetParam(Variant::arrayOf({0, "p"})), 0);
    EXPECT_EQ(ctl->SetOpenMode(0, 255, Variant()), 0);
    ctl->SetVisible(true);
    EXPECT_TRUE(ctl->GetVisible());
    EXPECT_NE(ctl->GetHandle(), 0u);
    // Starting from "x" proves that GetCaption overwrote the string instead of leaving it alone.
    std::u16string caption = u"x";
    ctl->GetCaption(caption);
    EXPECT_EQ(caption, u"");

    Variant info;
    ASSERT_EQ(ctl->GetConnectInfo(info), 0);
    EXPECT_EQ(info.highBound(), 3);
    EXPECT_EQ(info[0].toString(), "ZHANGSAN");
    EXPECT_EQ(info[2].toString(), "BOMI21");

    ctl->SetVisible(false);
    ctl->FreeModule(false);
    EXPECT_TRUE(ctl->IsFreed());
  }
  // The whole sequence is compared in order: 320 must arrive before 304, so a change in the order
  // of the lifecycle steps fails the test, not just a missing code.
  EXPECT_EQ(codes, (std::vector<int>{256, 272, 288, 320, 304}));
}

TEST_F(LoadedModule, ErrorsCrossTheLibraryBoundary) {
  std::unique_ptr<TDLLBaseController> ctl(getController_());
  ctl->HostApp = Variant();  // a host without an automation object
  // Offscreen nobody can answer a message box: the module reports through
  // an exception the host can catch as a standard error.
  EXPECT_THROW(ctl->CreateModule(Variant::arrayOf({"U1", "C1", "DB", 0, 0})), std::exception);
}

// nm -D --defined-only lists the library's dynamic symbols. Kinds T, W and i are code, weak and
// indirect functions, and any such export other than GetController makes the list differ.
TEST(ModuleExports, OnlyGetControllerIsExported) {
  std::string cmd = std::string("nm -D --defined-only ") + KV_MODULE_PATH;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> functions;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    char addr[64], kind[8], name[900];
    if (std::sscanf(line, "%63s %7s %899s", addr, kind, name) == 3 &&
        (std::strcmp(kind, "T") == 0 || std::strcmp(kind, "W") == 0 || std::strcmp(kind, "i") == 0))
      functions.push_back(name);
  }
  // A nonzero status, for example nm missing or the library unreadable, stops the test here rather
  // than reporting a misleading symbol list.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(functions, (std::vector<std::string>{"GetController"}));
}

}  // namespace
