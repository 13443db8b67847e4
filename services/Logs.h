#pragma once
// The two append-only logs: the alert log (one file per name and period) and
// the error report log (one file per day). Every call opens the file, appends
// one line and closes it; a failure only makes the result false.
//
// Folder: the registry value ClientPath, else ServerPath, else the folder of
// the running program (the error report log: else the temporary folder), then
// "/Log", created when missing.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A database failure carrying every error the engine reported, in order.
class DatabaseError : public std::runtime_error {
 public:
  struct Entry {
    int code = 0;
    std::string message;
  };
  explicit DatabaseError(std::vector<Entry> errors);
  DatabaseError(int code, const std::string& message) : DatabaseError({Entry{code, message}}) {}
  const std::vector<Entry>& errors() const { return errors_; }

 private:
  std::vector<Entry> errors_;
};

// "<folder>/Log", not created. Empty when no folder can be found.
std::string AlertLogFolder();
std::string ErrorLogFolder();
// Full name of the alert log file for a name and period ("D", "M", "Y").
std::string AlertLogFile(std::string_view name, std::string_view period);
std::string ErrorLogFile();

// Appends "[YYYY/MM/DD hh:nn:ss:zzz] message" to the alert log.
bool WriteAlertLog(std::string_view name, std::string_view message, std::string_view period = "D");
// Appends "[YYYY/MM/DD hh:nn:ss] line" to the error report log.
bool WriteGeneratorLog(std::string_view line);
// Writes a block about an exception (may be null) and a place tag such as
// "Class knlRadical-311" to the error report log; true when every line went in.
bool WriteErrorReport(const std::exception* error, std::string_view place,
                      std::string_view programmerMessage = {});

// The same for the exception being handled (std::current_exception()).
bool WriteErrorReport(std::exception_ptr error, std::string_view place,
                      std::string_view programmerMessage = {});

// Readable class name of an exception ("std::runtime_error").
std::string ExceptionClassName(const std::exception& error);

}  // namespace kv
