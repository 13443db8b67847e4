#pragma once
// One log-in of one client: program, user, company, database account; its
// own store connection limited to the company's rows; its rights.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/Store.h"

namespace kv::talus {

// Where the store files live: $KEELSON_DATA, else ~/.local/share/keelson.
std::string dataFolder();
// Tests and tools point the server at another folder.
void setDataFolder(const std::string& folder);

// Database account -> file name part; refuses anything but letters, digits
// and "_" (the account comes from the client).
std::string accountFileName(const std::string& account);

// Opens a connection to the account's store, creating schema, definitions and
// demo data on first start.
std::unique_ptr<Store> openAccountStore(const std::string& account);

// Where account stores come from when not from SQLite files in the data
// folder (the network server on PostgreSQL); none: the SQLite files again.
using StoreOpener = std::function<std::unique_ptr<Store>(const std::string& account)>;
void setStoreOpener(StoreOpener opener);

// Actions guarded by the rights of POWER_DATA.
enum class Action { Add, Edit, Delete };

// The decoded rights text.
class Rights {
 public:
  Rights() = default;
  explicit Rights(std::string power, std::string groupList = {});
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // Whether the user may do the action on a record created by `creator` in
  // group `group` (the ownership switch narrows edit and delete).
  bool allows(Action a, const std::string& user, const std::string& creator,
              const std::string& group) const;
  // Whether a record's creator and group can change what allows() says.
  bool followsCreator() const {
    return items_.size() > 2 && (items_[2] == "Y" || items_[2] == "y");
  }

 private:
  bool flag(size_t item, size_t pos) const;  // pos counted from 1
  std::string text_;
  std::string groupList_;
  std::vector<std::string> items_;
};

struct LoginResult {
  int code = 0;  // 0 success
  std::string message;
};

inline constexpr int64_t kNoRowLimit = INT64_MAX;

class Session {
 public:
  Session() = default;

  // Returns 0 on success; 1 bad arguments, 2 unknown program, 3 unknown or
  // disabled user, 4 company unknown or not the user's, 5 no right to run
  // the program, 6 store failure.
  LoginResult connect(const std::string& program, const std::string& user,
                      const std::string& company, const std::string& account);
  // Opens the store for an account (service objects); keeps the connection
  // when the account stays the same and only the scope changes.
  void attach(const std::string& account, const std::string& company, const std::string& user);

  bool connected() const { return connected_; }
  // Something that lives exactly as long as this session's store connection
  // (the count of connections a client holds).
  void setLease(std::shared_ptr<void> lease) { lease_ = std::move(lease); }
  void requireConnected() const;

  Store& store() const;
  const std::string& program() const { return program_; }
  const std::string& user() const { return user_; }
  const std::string& company() const { return company_; }
  const std::string& account() const { return account_; }
  const std::string& group() const { return group_; }
  const Rights& rights() const { return rights_; }
  std::string userInfoText() const;  // SvrData
  std::string programParam(const std::string& name) const;

  // Client SQL in the dialect of SQL type 0, read-only, within limits. The
  // row and byte limits are `maxRows` and `maxBytes` when given (the
  // server's choice for the call), else those of `limits`.
  std::unique_ptr<Cursor> clientQuery(const std::string& sql, const Params& params = {},
                                      int64_t maxRows = -1, int64_t maxBytes = -1) const;
  ClientLimits limits = ClientLimits::defaults();

  // Server date "YYYYMMDD" and date-time of 17 digits.
  static std::string today();
  static std::string now17();

 private:
  LoginResult checkAndConnect(const std::string& program, const std::string& user,
                              const std::string& company, const std::string& account);

  std::shared_ptr<void> lease_;  // before store_: released after the connection is closed
  std::unique_ptr<Store> store_;
  bool connected_ = false;
  std::string program_, user_, company_, account_, group_, groupList_, exPower_, baseLimited_;
  Rights rights_;
  std::map<std::string, std::string> programParams_;
};

}  // namespace kv::talus
