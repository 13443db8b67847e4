/*
 * Talks to the application server about one user's stored query schemes for one program. Load
 * calls LoadTable and then reopens the saved-condition dataset through the pvdConSave provider to
 * read names and dates. Find and Rename work on that loaded dataset, so they see schemes only
 * after a Load. Save, Delete and Rename go through call, which turns every failure into a message
 * string, while Exists asks the broker's CheckValue. Every name sent to the server first passes
 * through stored(), the fromDisplay conversion.
 */
#include "query/QuerySchemes.h"

#include "data/RadicalCD.h"
#include "platform/Dispatch.h"
#include "services/Brokers.h"
#include "services/DateUtils.h"

namespace kv {

TQuerySchemes::TQuerySchemes(TdmRadical& dm, TBrokers& broker, SchemeConversions conversions)
    : dm_(dm), broker_(broker), conv_(std::move(conversions)) {}

// A missing server object or a thrown exception becomes a message. The method name stands in when
// the exception has no text, so a failure never reads as the empty success string.
std::string TQuerySchemes::call(const char* method, std::vector<Variant> args) {
  try {
    if (!dm_.ServerObject.isObject()) return "没有连接应用服务器";
    return lateCall(dm_.ServerObject, method, args).toString();
  } catch (const std::exception& e) {
    return e.what()[0] ? e.what() : method;
  }
}

// LoadTable runs first to choose the user and program on the server side. The dataset is then
// closed and reopened so it reads with that choice.
std::vector<TQuerySchemes::Entry> TQuerySchemes::Load() {
  std::vector<Entry> out;
  try {
    ClientDataSet& ds = dm_.cdsSaveCondition;
    lateCall(dm_.ServerObject, "LoadTable",
             {Variant::arrayOf({Variant(broker_.UserID), Variant(broker_.ProgramCode)})});
    if (!ds.provider()) ds.setProvider(dm_.MIDAS.provider("pvdConSave"));
    ds.close();
    // -1 fetches every record when the dataset opens, so the loop below sees the whole list.
    ds.packetRecords = -1;
    ds.open();
    for (ds.first(); !ds.eof(); ds.next()) {
      std::string name = ds.fieldByName("NCONDITION").asString();
      // The first load keeps names exactly as stored. Each later load passes them through
      // fromDatabase.
      if (loadedOnce_) name = apply(conv_.fromDatabase, name);
      out.push_back({name, ds.fieldByName("CREATE_DATE").asString()});
    }
  } catch (const std::exception& e) {
    // Any failure, including one from the dataset, is raised as SchemeError with the same text,
    // and loadedOnce_ then stays false.
    throw SchemeError(e.what());
  }
  loadedOnce_ = true;
  return out;
}

bool TQuerySchemes::Exists(const std::string& name) {
  Variant result;
  return broker_.CheckValue("DOCUS", "01",
                            Variant::arrayOf({Variant(stored(name)), Variant(broker_.UserID),
                                              Variant(broker_.ProgramCode)}),
                            result);
}

std::string TQuerySchemes::Save(const std::string& name, const std::string& text, int activePage,
                                bool replace) {
  return call("InsertConTable",
              {Variant::arrayOf({Variant(stored(name)), Variant(broker_.UserID),
                                 Variant(DateToStorage(today())), Variant(broker_.ProgramCode),
                                 Variant(apply(conv_.fromDisplay, text)),
                                 Variant(static_cast<long long>(activePage)), Variant(replace)})});
}

std::string TQuerySchemes::Delete(const std::string& name) {
  return call("DeleteConTable", {Variant::arrayOf({Variant(stored(name)), Variant(broker_.UserID),
                                                   Variant(broker_.ProgramCode)})});
}

std::string TQuerySchemes::Rename(const std::string& oldName, const std::string& newName) {
  auto key = [&](const std::string& n) {
    return Variant::arrayOf(
        {Variant(stored(n)), Variant(broker_.UserID), Variant(broker_.ProgramCode)});
  };
  // Both keys carry the user and program, and a server message is handed back unchanged.
  std::string r = call("ChangeConName", {key(oldName), key(newName)});
  if (!r.empty()) return r;
  // The loaded list follows without another round trip.
  ClientDataSet& ds = dm_.cdsSaveCondition;
  // Renames only the first matching row and merges the change log so no pending edit is left. When
  // the dataset is closed, nothing is updated and success is still returned.
  if (ds.active()) {
    for (ds.first(); !ds.eof(); ds.next()) {
      if (ds.fieldByName("NCONDITION").asString() != stored(oldName)) continue;
      ds.edit();
      ds.fieldByName("NCONDITION").setAsString(stored(newName));
      ds.post();
      ds.mergeChangeLog();
      break;
    }
  }
  return {};
}

// Matches the stored form of the name exactly against NCONDITION and leaves the cursor on the
// found row. The output arguments stay untouched when it returns false.
bool TQuerySchemes::Find(const std::string& name, std::string& text, int& activePage) {
  ClientDataSet& ds = dm_.cdsSaveCondition;
  if (!ds.active()) return false;
  const std::string key = stored(name);
  for (ds.first(); !ds.eof(); ds.next()) {
    if (ds.fieldByName("NCONDITION").asString() != key) continue;
    text = ds.fieldByName("VCONDITION").asString();
    activePage = static_cast<int>(ds.fieldByName("ActivePage").asInteger());
    return true;
  }
  return false;
}

}  // namespace kv
