#pragma once
// The user's settings kept on the application server, addressed by
// (company, user, scope, path): the scope is a program code or AllPrograms.
// Reads and writes go through the broker's counter service
// (GetUserDefine / SetUserDefine); company and user are the broker's login.
//
// A write that fails is not lost silently: its reason is kept in Errors()
// for the caller to report once.

#include <string>
#include <vector>

namespace kv {

class TBrokers;

class TUserSettings {
 public:
  // The scope of settings shared by every program.
  static constexpr const char* AllPrograms = "********************";

  explicit TUserSettings(TBrokers& broker) : broker_(broker) {}

  // The XML text of a setting (the program's own first, else the shared
  // one); empty when there is none or the call fails.
  std::string Read(const std::string& setting) const;
  // The text of item under the setting's document element, compared with
  // "True"; def when it is missing or anything fails.
  bool ReadBool(const std::string& setting, const std::string& item, bool def) const;

  // Writes value at path ("Setting/Item", or "." with a whole XML text).
  // False when it failed; the reason is added to Errors().
  bool Write(const std::string& scope, const std::string& path, const std::string& value);
  bool WriteBool(const std::string& scope, const std::string& path, bool value) {
    return Write(scope, path, value ? "True" : "False");
  }

  // The colour-management switch. Both dialogs that change it write it
  // where the window reads it first: the program's own scope.
  bool ColorManage() const;
  bool SetColorManage(bool on);
  std::string ProgramScope() const;

  const std::vector<std::string>& Errors() const { return errors_; }
  // All reasons as one text, one per line.
  std::string ErrorText() const;
  void ClearErrors() { errors_.clear(); }

 private:
  TBrokers& broker_;
  std::vector<std::string> errors_;
};

}  // namespace kv
