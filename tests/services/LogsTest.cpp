/*
 * Checks the alert and error logs. WriteAlertLog appends stamped lines to a file in a Log folder
 * under the registry's install path, named by module and period. WriteErrorReport formats an
 * exception, or the one being handled, into a block of stamped lines in a fixed error log. The
 * fixture pins the clock to one instant with milliseconds so stamps and file names compare
 * exactly. The folder falls back from ClientPath to ServerPath to the program folder, and write
 * failures come back as false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ios>
#include <system_error>

#include "TestEnv.h"
#include "services/Logs.h"

using namespace kv;
using namespace kv::test;

namespace {

// Points ClientPath at a fresh folder and pins the clock to an instant with 456 milliseconds,
// which alert stamps print and error stamps drop.
class Logs : public EnvFixture {
 protected:
  void SetUp() override {
    EnvFixture::SetUp();
    install = root / "keelson";
    fs::create_directories(install);
    writeRegistry({{"ClientPath", install.string() + "/"}});
    setClockOverride(encodeDate(2024, 3, 15).value() + encodeTime(10, 20, 30, 456).value());
  }
  fs::path install;
};

// The period picks the date part of the name: M gives year and month, Y the year, and D, empty or
// unknown the full day. A name containing a dot gets no .log suffix, and a '/' becomes '_' so the
// file stays in the Log folder.
TEST_F(Logs, AlertLogFileNamesByPeriod) {
  struct {
    const char* name;
    const char* period;
    const char* file;
  } cases[] = {
      {"libstrs", "M", "Alert_libstrs_202403.log"}, {"libstrs", "D", "Alert_libstrs_20240315.log"},
      {"libstrs", "Y", "Alert_libstrs_2024.log"},   {"libstrs", "X", "Alert_libstrs_20240315.log"},
      {"BOMI21", "", "Alert_BOMI21_20240315.log"},  {"run.txt", "Y", "Alert_run.txt_2024"},
      {"../up", "D", "Alert_.._up_20240315"},  // a name cannot leave the folder
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteAlertLog(c.name, "hello", c.period)) << c.name;
    fs::path file = install / "Log" / c.file;
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(readAll(file), "[2024/03/15 10:20:30:456] hello\n") << file;
    // Removing each file lets the next case start empty; the same name and period would otherwise
    // append.
    fs::remove(file);
  }
}

// A later write in the same month, up to its last millisecond, appends to the same monthly file,
// and UTF-8 text is written unchanged.
TEST_F(Logs, AlertLogAppends) {
  ASSERT_TRUE(WriteAlertLog("libstrs", "one", "M"));
  setClockOverride(encodeDate(2024, 3, 31).value() + encodeTime(23, 59, 59, 999).value());
  ASSERT_TRUE(WriteAlertLog("libstrs", "两", "M"));
  EXPECT_EQ(readAll(install / "Log" / "Alert_libstrs_202403.log"),
            "[2024/03/15 10:20:30:456] one\n[2024/03/31 23:59:59:999] 两\n");
}

// With ClientPath empty the alert folder comes from ServerPath. With no registry file it is the
// running program's folder, while the error log goes under the temporary folder the fixture set
// through TMPDIR.
TEST_F(Logs, FolderFallsBackToServerPathThenProgramFolder) {
  fs::path server = root / "server";
  writeRegistry({{"ClientPath", ""}, {"ServerPath", server.string()}});
  EXPECT_EQ(AlertLogFolder(), server.string() + "/Log");
  ASSERT_TRUE(WriteAlertLog("x", "m", "D"));
  EXPECT_TRUE(fs::exists(server / "Log" / "Alert_x_20240315.log"));

  fs::remove(registry);
  // /proc/self/exe names the running test binary, so this check needs Linux.
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(AlertLogFolder(), exe.parent_path().string() + "/Log");
  // The error report log falls back to the temporary folder instead.
  EXPECT_EQ(ErrorLogFolder(), (root / "tmp").string() + "/Log");
  ASSERT_TRUE(WriteGeneratorLog("line"));
  EXPECT_TRUE(fs::exists(root / "tmp" / "Log" / "Alert_DAVOVIzirarodi_20240315.log"));
}

// All three writers report a folder or file that cannot be made or opened as false instead of
// throwing.
TEST_F(Logs, FailureToWriteGivesFalse) {
  // "Log" exists as a file: the folder cannot be made, whatever the rights.
  writeAll(install / "Log", "not a folder");
  EXPECT_FALSE(WriteAlertLog("libstrs", "m", "D"));
  EXPECT_FALSE(WriteGeneratorLog("line"));
  EXPECT_FALSE(WriteErrorReport(nullptr, "here", "message"));
  // A log file that is a folder cannot be opened.
  fs::remove(install / "Log");
  fs::create_directories(install / "Log" / "Alert_y_20240315.log");
  EXPECT_FALSE(WriteAlertLog("y", "m", "D"));
}

// Every missing folder on the ClientPath chain is created before the log file is opened.
TEST_F(Logs, MissingParentsAreCreated) {
  fs::path deep = root / "a" / "b" / "c";
  writeRegistry({{"ClientPath", deep.string()}});
  ASSERT_TRUE(WriteAlertLog("n", "m", "D"));
  EXPECT_TRUE(fs::exists(deep / "Log" / "Alert_n_20240315.log"));
}

std::string errorLog(const fs::path& install) {
  return readAll(install / "Log" / "Alert_DAVOVIzirarodi_20240315.log");
}

// Error report headers put the location between two runs of 34 dashes.
const std::string kDashes(34, '-');

// A DatabaseError with two entries writes a header, a heading line, one two-digit numbered line
// per entry, the count and the programmer message, each with a stamp to the second.
TEST_F(Logs, ErrorReportOfDatabaseErrors) {
  DatabaseError e({{2601, "duplicate key"}, {3621, "statement ended"}});
  ASSERT_TRUE(WriteErrorReport(&e, "Class knlRadical-311", "saving"));
  EXPECT_EQ(
      errorLog(install),
      "[2024/03/15 10:20:30] " + kDashes + " on Class knlRadical-311 " + kDashes +
          "\n"
          "[2024/03/15 10:20:30] 讯息信息:\n"
          "[2024/03/15 10:20:30] EDBEngineError Error 01: Code: 2601, Message: duplicate key\n"
          "[2024/03/15 10:20:30] EDBEngineError Error 02: Code: 3621, Message: statement "
          "ended\n"
          "[2024/03/15 10:20:30] ErrorMessage Count: 2\n"
          "[2024/03/15 10:20:30] Programer Message: saving\n");
}

// Each exception kind has its own line form: system_error and ios_base::failure show their error
// code, and other standard exceptions show their type name and numbered messages. An empty
// location leaves the header as dashes only, and a null exception writes just the header and the
// note.
TEST_F(Logs, ErrorReportOfOtherErrorKinds) {
  std::system_error os(std::error_code(13, std::system_category()), "open");
  std::ios_base::failure io("read failed", std::error_code(5, std::generic_category()));
  std::runtime_error plain("boom");
  ASSERT_TRUE(WriteErrorReport(&os, "", ""));
  ASSERT_TRUE(WriteErrorReport(&io, "  ", ""));
  ASSERT_TRUE(WriteErrorReport(&plain, "P", " "));
  ASSERT_TRUE(WriteErrorReport(nullptr, "Q", "only a note"));
  std::string log = errorLog(install);
  const std::string stamp = "[2024/03/15 10:20:30] ";
  EXPECT_NE(log.find(stamp + kDashes + kDashes + "\n"), std::string::npos);
  EXPECT_NE(log.find(stamp + "EWin32Error Error 01: Code: 13, Message: open: "), std::string::npos);
  EXPECT_NE(log.find(stamp + "EInOutError Error 01: Code: 5, Message: read failed"),
            std::string::npos);
  EXPECT_NE(log.find(stamp + "Exception is std::runtime_error\nMessage 01: boom\n"),
            std::string::npos);
  EXPECT_NE(log.find(stamp + kDashes + " on Q " + kDashes + "\n" + stamp +
                     "Programer Message: only a note\n"),
            std::string::npos);
  // A blank programmer message writes no line.
  EXPECT_EQ(log.find("Programer Message:  "), std::string::npos);
  EXPECT_EQ(log.find("Programer Message: \n"), std::string::npos);
}

// ExceptionClassName gives the namespace-qualified C++ type name used in the "Exception is" lines.
TEST(ExceptionNames, AreReadable) {
  DatabaseError db(1, "x");
  EXPECT_EQ(ExceptionClassName(db), "kv::DatabaseError");
  std::out_of_range r("y");
  EXPECT_EQ(ExceptionClassName(r), "std::out_of_range");
}

}  // namespace

namespace {

// A bare fixture, so the test picks its own install folder.
class LogsCurrent : public EnvFixture {};

// WriteErrorReport also takes an exception_ptr. A DatabaseError inside is reported as usual, while
// a thrown value that is no exception is reported as a runtime_error with a fixed message.
TEST_F(LogsCurrent, ReportOfTheExceptionBeingHandled) {
  fs::path install = root / "i";
  writeRegistry({{"ClientPath", install.string()}});
  setClockOverride(encodeDate(2024, 3, 15).value());
  try {
    throw DatabaseError(7, "locked");
  } catch (...) {
    EXPECT_TRUE(WriteErrorReport(std::current_exception(), "P-1", ""));
  }
  try {
    throw 42;
  } catch (...) {
    EXPECT_TRUE(WriteErrorReport(std::current_exception(), "P-2", ""));
  }
  std::string log = readAll(install / "Log" / "Alert_DAVOVIzirarodi_20240315.log");
  EXPECT_NE(log.find("EDBEngineError Error 01: Code: 7, Message: locked"), std::string::npos);
  EXPECT_NE(log.find("Exception is std::runtime_error\nMessage 01: an exception that is not"),
            std::string::npos);
}

}  // namespace
