#pragma once
// TQuerySchemes: the stored query schemes of one user and program on the
// application server. Lists them through the saved-condition dataset
// (cdsSaveCondition, provider pvdConSave) and saves, deletes and renames
// them with the server methods InsertConTable, DeleteConTable and
// ChangeConName.
//
// Names and texts sent to the server pass through the same display-to-
// storage conversion, also when the name dialog asks whether a name exists,
// so the check and the save always look at the same stored name. Qt-free.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Variant.h"

namespace kv {

class TdmRadical;
class TBrokers;

// Texts between the user's script and the stored one (the code converter's
// FromDisplay, ToDisplay and FromDatabase); unset ones keep the text.
struct SchemeConversions {
  std::function<std::string(const std::string&)> fromDisplay, toDisplay, fromDatabase;
};

class SchemeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TQuerySchemes {
 public:
  struct Entry {
    std::string name;  // as shown
    std::string date;  // "yyyymmdd"
  };

  TQuerySchemes(TdmRadical& dm, TBrokers& broker, SchemeConversions conversions = {});

  // LoadTable, then the user's schemes of the program from the reopened
  // saved-condition dataset. The first load shows names as stored. Raises
  // SchemeError with the server's message on failure.
  std::vector<Entry> Load();
  // True when the user has a scheme of that name (a failed check: false).
  bool Exists(const std::string& name);
  // "" on success, else the message (the server's, or the error's).
  std::string Save(const std::string& name, const std::string& text, int activePage, bool replace);
  std::string Delete(const std::string& name);
  std::string Rename(const std::string& oldName, const std::string& newName);
  // The stored text and page of a listed scheme; false when it is not in
  // the loaded list. Text comes back through the display conversion.
  bool Find(const std::string& name, std::string& text, int& activePage);

  std::string ToDisplay(const std::string& s) const { return apply(conv_.toDisplay, s); }

 private:
  static std::string apply(const std::function<std::string(const std::string&)>& f,
                           const std::string& s) {
    return f ? f(s) : s;
  }
  std::string stored(const std::string& name) const { return apply(conv_.fromDisplay, name); }
  std::string call(const char* method, std::vector<Variant> args);

  TdmRadical& dm_;
  TBrokers& broker_;
  SchemeConversions conv_;
  bool loadedOnce_ = false;
};

}  // namespace kv
