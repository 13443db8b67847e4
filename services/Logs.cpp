/*
 * Finds the log folder, builds dated file names and appends single lines to the alert log and the
 * error report log, with each write opening, appending and closing its file. The folder comes from
 * the registry key's client path, then its server path, then the program's own folder for alerts
 * or the temporary folder for error reports. withLog then adds "/Log". WriteAlertLog and
 * WriteGeneratorLog put a timestamp on a line and pass it to appendLine, which creates the folder
 * when it is missing. WriteErrorReport writes a multi-line block with one WriteGeneratorLog call
 * per line and ANDs the results. Its exception_ptr overload rethrows to reach a std::exception
 * before delegating.
 */
#include "services/Logs.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ios>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "platform/RegistryFile.h"
#include "services/DateUtils.h"
#include "services/TextUtils.h"

namespace kv {

namespace fs = std::filesystem;

// The runtime_error message is the first entry's message, or a fixed text when the list is empty.
// The base is built before errors_, so front() is read before the vector is moved away.
DatabaseError::DatabaseError(std::vector<Entry> errors)
    : std::runtime_error(errors.empty() ? std::string("Database error") : errors.front().message),
      errors_(std::move(errors)) {}

namespace {

// ServerPath is tried only when the trimmed ClientPath is blank. A missing key or any exception
// gives an empty string, which callers treat as "not found".
std::string installationFolder() {
  try {
    auto key = RegistryFile::openKey();
    if (!key) return {};
    std::string folder = Trim(key->readString("ClientPath"));
    if (folder.empty()) folder = Trim(key->readString("ServerPath"));
    return folder;
  } catch (...) {
    return {};
  }
}

// The directory of the running executable, read through the /proc/self/exe link. It is empty when
// the link cannot be read.
std::string programFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

// TMPDIR when it is set and non-empty, otherwise "/tmp". The result is therefore never empty.
std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

// Trailing slashes and backslashes are stripped, but a single character is kept. So "/opt/app/"
// gives "/opt/app/Log", while "/" stays "/" and gives "//Log".
std::string withLog(std::string folder) {
  if (folder.empty()) return {};
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + "/Log";
}

// Opens, appends, closes; false on any failure.
bool appendLine(const std::string& folder, const std::string& file, const std::string& line) {
  if (folder.empty()) return false;
  std::error_code ec;
  // When the folder is not a directory it is created along with its parents. A creation error, or
  // a path that still is not a directory, gives false.
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return false;
  }
  // Mode "ab" appends and writes the bytes unchanged, so the "\n" is written as is.
  std::FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) return false;
  std::string text = line + "\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even after a short write, so the handle is always released. Both the write and the
  // close must succeed for true.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// "M" in either case gives YYYYMM and "Y" gives YYYY. Anything else, including "D" or an empty
// period, gives YYYYMMDD. ZeroPad turns a month of 3 into "03".
std::string periodText(std::string_view period) {
  DateParts d = decodeDate(today());
  std::string y = ZeroPad(d.year, 4), m = ZeroPad(d.month, 2), day = ZeroPad(d.day, 2);
  if (period.size() == 1 && (period[0] == 'M' || period[0] == 'm')) return y + m;
  if (period.size() == 1 && (period[0] == 'Y' || period[0] == 'y')) return y;
  return y + m + day;
}

// %.4d and %.2d pad with zeros. The 64-byte buffer holds the longest form, "YYYY/MM/DD
// hh:mm:ss:zzz".
std::string stamp(bool withMilliseconds) {
  DateParts d;
  TimeParts t;
  decodeDateTime(now(), d, t);
  char buf[64];
  if (withMilliseconds)
    std::snprintf(buf, sizeof buf, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d:%.3d", d.year, d.month, d.day,
                  t.hour, t.minute, t.second, t.msec);
  else
    std::snprintf(buf, sizeof buf, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", d.year, d.month, d.day, t.hour,
                  t.minute, t.second);
  return buf;
}

}  // namespace

std::string AlertLogFolder() {
  std::string folder = installationFolder();
  if (folder.empty()) folder = programFolder();
  return withLog(folder);
}

// Since tempFolder never returns empty, this result is empty only if withLog is given an empty
// folder, which cannot happen here.
std::string ErrorLogFolder() {
  std::string folder = installationFolder();
  if (folder.empty()) folder = tempFolder();
  return withLog(folder);
}

std::string AlertLogFile(std::string_view name, std::string_view period) {
  std::string folder = AlertLogFolder();
  if (folder.empty()) return {};
  // A name never leaves the log folder.
  std::string safe(name);
  // Slashes become underscores, so the name "a/b" gives "Alert_a_b_<period>".
  for (char& c : safe)
    if (c == '/' || c == '\\') c = '_';
  std::string file = folder + "/Alert_" + safe + "_" + periodText(period);
  // A name containing a dot gets no ".log". "sync" gives "Alert_sync_YYYYMMDD.log", while
  // "sync.txt" gives "Alert_sync.txt_YYYYMMDD".
  if (safe.find('.') == std::string::npos) file += ".log";
  return file;
}

std::string ErrorLogFile() {
  std::string folder = ErrorLogFolder();
  if (folder.empty()) return {};
  // One file per day, named from today's date padded to YYYYMMDD after a fixed prefix.
  DateParts d = decodeDate(today());
  return folder + "/Alert_DAVOVIzirarodi_" + ZeroPad(d.year, 4) + ZeroPad(d.month, 2) +
         ZeroPad(d.day, 2) + ".log";
}

bool WriteAlertLog(std::string_view name, std::string_view message, std::string_view period) {
  try {
    std::string file = AlertLogFile(name, period);
    if (file.empty()) return false;
    // The folder is taken back out of the file name so appendLine can create it. Alert lines carry
    // milliseconds, and generator lines do not.
    return appendLine(fs::path(file).parent_path().string(), file,
                      "[" + stamp(true) + "] " + std::string(message));
  } catch (...) {
    return false;
  }
}

bool WriteGeneratorLog(std::string_view line) {
  try {
    std::string file = ErrorLogFile();
    if (file.empty()) return false;
    return appendLine(fs::path(file).parent_path().string(), file,
                      "[" + stamp(false) + "] " + std::string(line));
  } catch (...) {
    return false;
  }
}

// The typeid name is demangled through the C++ ABI, and the unique_ptr frees the buffer that
// __cxa_demangle allocates. A non-zero status or a null result falls back to the raw mangled name.
std::string ExceptionClassName(const std::exception& error) {
  const char* raw = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(raw);
}

namespace {
std::string errorLine(const char* kind, int number, int code, const std::string& message) {
  char head[160];
  // %.2d pads the entry number. Entry 3 with code 1205 gives "<kind> Error 03: Code: 1205,
  // Message: ".
  std::snprintf(head, sizeof head, "%s Error %.2d: Code: %d, Message: ", kind, number, code);
  return head + message;
}
}  // namespace

bool WriteErrorReport(const std::exception* error, std::string_view place,
                      std::string_view programmerMessage) {
  try {
    bool ok = true;
    const std::string dashes(34, '-');
    std::string trimmedPlace = Trim(place);
    // The place text appears between the two dash runs only when it is non-blank after trimming.
    // The untrimmed place is what gets written.
    ok &= WriteGeneratorLog(
        dashes + (trimmedPlace.empty() ? "" : " on " + std::string(place) + " ") + dashes);
    if (error) {
      ok &= WriteGeneratorLog("讯息信息:");
      // count is the number of entries for a DatabaseError and 1 for every other kind. It is
      // written after the entries.
      int count = 1;
      // filesystem_error and ios_base::failure derive from std::system_error. They are tested
      // first so they keep their own label instead of the system_error one.
      if (auto* db = dynamic_cast<const DatabaseError*>(error)) {
        count = static_cast<int>(db->errors().size());
        int n = 0;
        for (const auto& e : db->errors())
          ok &= WriteGeneratorLog(errorLine("EDBEngineError", ++n, e.code, e.message));
      } else if (auto* fe = dynamic_cast<const fs::filesystem_error*>(error)) {
        ok &= WriteGeneratorLog(errorLine("EInOutError", 1, fe->code().value(), fe->what()));
      } else if (auto* io = dynamic_cast<const std::ios_base::failure*>(error)) {
        ok &= WriteGeneratorLog(errorLine("EInOutError", 1, io->code().value(), io->what()));
      } else if (auto* se = dynamic_cast<const std::system_error*>(error)) {
        ok &= WriteGeneratorLog(errorLine("EWin32Error", 1, se->code().value(), se->what()));
      } else {
        char head[64];
        // The leading newline puts the message on its own line, and that line carries no
        // timestamp.
        std::snprintf(head, sizeof head, "\nMessage %.2d: ", 1);
        ok &=
            WriteGeneratorLog("Exception is " + ExceptionClassName(*error) + head + error->what());
      }
      ok &= WriteGeneratorLog("ErrorMessage Count: " + std::to_string(count));
    }
    if (!Trim(programmerMessage).empty())
      ok &= WriteGeneratorLog("Programer Message: " + std::string(programmerMessage));
    // ok stays true only when every line was appended. A failed line does not stop the later ones
    // from being written.
    return ok;
  } catch (...) {
    return false;
  }
}

bool WriteErrorReport(std::exception_ptr error, std::string_view place,
                      std::string_view programmerMessage) {
  // With no exception, only the separator line and any programmer message are written.
  if (!error)
    return WriteErrorReport(static_cast<const std::exception*>(nullptr), place, programmerMessage);
  try {
    // Rethrowing is how the stored object is reached. A payload that is not a std::exception is
    // reported as a runtime_error with a fixed description.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return WriteErrorReport(&e, place, programmerMessage);
  } catch (...) {
    std::runtime_error unknown("an exception that is not a std::exception");
    return WriteErrorReport(&unknown, place, programmerMessage);
  }
}

}  // namespace kv
