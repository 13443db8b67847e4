/*
 * Checks late-bound calls: DispatchObject members found by name without regard to case, arguments
 * changed in place through Args, and the errors raised for missing members or for targets that are
 * not objects. It also covers the registry file, whose sections act as keys, and ClassRegistry
 * creating objects by class name. The registry tests point KEELSON_REGISTRY at a file in a
 * per-test folder, so each test reads only what it wrote.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ClassRegistry.h"
#include "platform/Dispatch.h"
#include "platform/RegistryFile.h"

using namespace kv;

namespace {

// Add and the Value property capture the same shared_ptr, so the property sees what Add wrote.
// Each call to counter() starts a fresh count at 0.
std::shared_ptr<DispatchObject> counter() {
  auto obj = std::make_shared<DispatchObject>("Test.Counter");
  auto value = std::make_shared<int64_t>(0);
  obj->addMethod("Add", [value](Args& a) {
    *value += a.at(0).toInt();
    // The caller sees this because invoke takes Args by reference.
    a.at(1) = *value;  // by reference
    return Variant(*value);
  });
  obj->addProperty(
      "Value", [value] { return Variant(*value); },
      [value](const Variant& v) { *value = v.toInt(); });
  return obj;
}

TEST(Dispatch, NamesWithoutCaseAndArgumentsByReference) {
  auto c = counter();
  Args args{Variant(5), Variant()};
  EXPECT_EQ(c->invoke("aDD", args).toInt(), 5);
  EXPECT_EQ(args[1].toInt(), 5);
  c->setProperty("VALUE", Variant(40));
  EXPECT_EQ(c->getProperty("value").toInt(), 40);
  // Passing a property's name to call returns that property's value.
  EXPECT_EQ(c->call("Value").toInt(), 40);  // a property read like a method
}

// The error text must name both the member and the class, so a failing call can be traced.
// lateCall refuses both a string and an Empty variant as the target.
TEST(Dispatch, MissingMemberNamesObjectAndMember) {
  auto c = counter();
  try {
    c->call("Subtract");
    FAIL();
  } catch (const DispatchError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("Subtract"), std::string::npos);
    EXPECT_NE(what.find("Test.Counter"), std::string::npos);
  }
  EXPECT_THROW(c->setProperty("Missing", Variant(1)), DispatchError);
  EXPECT_THROW(lateCall(Variant("not an object"), "Add"), DispatchError);
  EXPECT_THROW(lateCall(Variant(), "Add"), DispatchError);
}

class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name give each test a folder of its own; TearDown removes the
    // folder and unsets the variable.
    dir_ = std::filesystem::temp_directory_path() /
           ("kv-reg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "registry.ini").string();
    setenv("KEELSON_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KEELSON_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& text) { std::ofstream(path_) << text; }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(RegistryFileTest, KeyIsASectionOfTheFile) {
  write(
      "[hkey_local_machine\\software\\kvn\\keelson]\n"
      "ClientPath=/opt/keelson/\n"
      "UseKBIG5=0\n");
  // Value names match without case. An absent value reads as empty text, so valueExists is the way
  // to tell absent from empty.
  auto key = RegistryFile::openKey();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->readString("clientpath"), "/opt/keelson/");
  EXPECT_EQ(key->readString("ServerPath"), "");
  EXPECT_FALSE(key->valueExists("ServerPath"));
  EXPECT_EQ(RegistryFile::readValue(kKeelsonKey, "UseKBIG5"), "0");
}

TEST_F(RegistryFileTest, MissingFileOrKeyCannotBeOpened) {
  EXPECT_FALSE(RegistryFile::openKey().has_value());
  write("[Other]\nClientPath=/x\n");
  EXPECT_FALSE(RegistryFile::openKey().has_value());
  EXPECT_EQ(RegistryFile::readValue(kKeelsonKey, "ClientPath"), "");
}

// Class lookup ignores case, and once the class is unregistered the error names it. A [Classes]
// entry maps a class name to a library path, and a library that cannot be loaded gives an error
// naming that file.
TEST_F(RegistryFileTest, ClassRegistryCreatesAndReportsUnknownClasses) {
  ClassRegistry::instance().registerClass("Test.Counter", [] { return counter(); });
  EXPECT_EQ(createObject("test.counter")->className(), "Test.Counter");
  ClassRegistry::instance().unregisterClass("Test.Counter");
  try {
    createObject("Test.Counter");
    FAIL();
  } catch (const DispatchError& e) {
    EXPECT_NE(std::string(e.what()).find("Test.Counter"), std::string::npos);
  }
  // A plugin named in the registry file that cannot be loaded is a clear error.
  write("[Classes]\nBroken.Class1=" + (dir_ / "nothere.so").string() + "\n");
  try {
    createObject("Broken.Class1");
    FAIL();
  } catch (const DispatchError& e) {
    EXPECT_NE(std::string(e.what()).find("nothere.so"), std::string::npos);
  }
}

}  // namespace
