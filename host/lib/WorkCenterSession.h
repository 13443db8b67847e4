#pragma once
// The desktop shell's log-in: which server (the embedded default in process or a
// talus-server), who (user checked by password), and which company. It owns
// the desk object through which the shell lists companies and programs and
// keeps the message centre, and the remote session token the modules use.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Dispatch.h"

namespace kv {

class RemoteClient;
class HostSession;

struct ServerEntry {
  std::string address = "127.0.0.1";
  int port = 211;
  // The embedded default: the application server created in process.
  bool inProcess() const { return address == "127.0.0.1"; }
  std::string label() const;
};

// The servers of KeelsonC.ini's list, the embedded default when it has none.
std::vector<ServerEntry> configuredServers();

struct CompanyEntry {
  std::string id;
  std::string name;
};

struct ProgramEntry {
  std::string system;
  std::string code;
  std::string name;
  std::string englishName;
};

// A refused log-in; what() is the text the user reads.
class LoginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Outcome of an in-process password check.
enum class PasswordVerdict { Accepted, Wrong, Disabled, Throttled };
struct PasswordCheckResult {
  PasswordVerdict verdict = PasswordVerdict::Wrong;
  std::string userId;   // canonical spelling when accepted
  std::string message;  // the checker's own text, when it has one
};
using PasswordChecker = std::function<PasswordCheckResult(
    const std::string& account, const std::string& user, const std::string& password)>;

class WorkCenterSession {
 public:
  WorkCenterSession();
  ~WorkCenterSession();

  // The database account users log in against: $KEELSON_DB_ACCOUNT, else DEMO.
  static std::string defaultAccount();

  // In process the password is checked by this; tests may replace it.
  PasswordChecker passwordChecker;

  // First step: checks user and password on the server; the user's companies.
  std::vector<CompanyEntry> logIn(const ServerEntry& server, const std::string& user,
                                  const std::string& password,
                                  const std::string& account = defaultAccount());
  // Second step: works in one of the user's companies.
  void openCompany(const std::string& company);
  void logOut();

  bool loggedIn() const { return !company_.empty(); }
  const ServerEntry& server() const { return server_; }
  const std::string& user() const { return user_; }
  const std::string& userName() const { return userName_; }
  const std::string& company() const { return company_; }
  const std::string& companyName() const { return companyName_; }
  const std::string& account() const { return account_; }
  const std::string& storeKind() const { return storeKind_; }
  const std::string& token() const { return token_; }

  std::vector<ProgramEntry> programs();
  // 0 the user may run it, 2 no such program, 5 no right; throws on failure.
  int programRight(const std::string& code);
  std::string programName(const std::string& code);

  // A server object of the log-in's server and session (in process: bound to
  // the log-in's company and user).
  std::shared_ptr<Dispatch> createServerObject(const std::string& progId);

  // The host object's session with the server (service objects for the
  // modules); null before openCompany, or when the user may run nothing.
  std::shared_ptr<HostSession> hostSession() const { return hostSession_; }

  // The desk object (message centre, company users); null before logIn.
  std::shared_ptr<Dispatch> desk() const { return desk_; }

 private:
  ServerEntry server_;
  std::string user_, userName_, company_, companyName_, account_, storeKind_, token_;
  std::shared_ptr<RemoteClient> remote_;
  std::shared_ptr<Dispatch> desk_;
  std::shared_ptr<HostSession> hostSession_;
};

}  // namespace kv
