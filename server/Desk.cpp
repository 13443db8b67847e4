/*
 * Implements the desk object a client logs in through. It opens the store of a database account
 * and selects a company the user belongs to. It then answers user and company names, program
 * rights, the company's users, and a per-user message box kept in KVMCT. Open goes through
 * storeFor, which claims the account with the owning ClientSession, reserves a connection under
 * the session's limits and makes sure the message table exists. Most later members pass opened(),
 * which needs both a store and a chosen company. Reads and changes of messages are filtered by
 * company and recipient, so a desk touches only its own user's.
 */
#include "server/Desk.h"

#include <cctype>

#include "server/ClientSession.h"
#include "server/Objects.h"
#include "server/Session.h"
#include "server/Store.h"

namespace kv::talus {

// Safe to repeat on every open thanks to IF NOT EXISTS. MC008 starts as 'N' and markRead sets 'Y'.
// The recipient column compares without case, and the index covers the company-and-recipient
// filter of the message queries.
void ensureMessageTable(Store& store) {
  store.execScript(
      "CREATE TABLE IF NOT EXISTS KVMCT (MC001 INTEGER PRIMARY KEY AUTOINCREMENT, MC002 TEXT, "
      "MC003 TEXT COLLATE NOCASE, MC004 TEXT, MC005 TEXT, MC006 TEXT, MC007 TEXT, "
      "MC008 TEXT DEFAULT 'N');\n"
      "CREATE INDEX IF NOT EXISTS KVMCT_USER ON KVMCT (MC002, MC003);");
}

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class Desk : public DispatchObject, public SessionAware {
 public:
  // Members other than Companies, Open, UserID and CompanyID go through opened() and fail until an
  // Open succeeds.
  Desk() : DispatchObject(kDeskProgId) {
    addMethod("Companies",
              [this](Args& a) { return companies(arg(a, 0, "Companies").toString()); });
    addMethod("Open", [this](Args& a) {
      return Variant(open(arg(a, 0, "Open").toString(), arg(a, 1, "Open").toString()));
    });
    addProperty("UserID", [this] { return Variant(user_); });
    addProperty("CompanyID", [this] { return Variant(company_); });
    addProperty("UserName", [this] { return Variant(userName()); });
    addProperty("CompanyName", [this] { return Variant(companyName()); });
    addProperty("StoreKind", [this] { return Variant(opened().backendName()); });
    addMethod("Programs", [this](Args&) { return programs(); });
    addMethod("ProgramRight", [this](Args& a) {
      return Variant(programRight(arg(a, 0, "ProgramRight").toString()));
    });
    addMethod("ProgramName", [this](Args& a) {
      return Variant(programName(arg(a, 0, "ProgramName").toString()));
    });
    addMethod("Users", [this](Args&) { return users(); });
    addMethod("PostMessage", [this](Args& a) {
      return Variant(postMessage(arg(a, 0, "PostMessage").toString(),
                                 arg(a, 1, "PostMessage").toString(),
                                 arg(a, 2, "PostMessage").toString()));
    });
    addMethod("Messages", [this](Args& a) {
      // A missing argument gives 500; zero, negatives and anything over 5000 give 5000. For
      // example 0 gives 5000, 200 stays 200, and 9000 gives 5000.
      int64_t max = a.empty() ? 500 : a[0].toIntDef(500);
      return messages(max <= 0 || max > 5000 ? 5000 : max);
    });
    addMethod("UnreadCount", [this](Args&) { return Variant(unreadCount()); });
    addMethod("MarkRead",
              [this](Args& a) { return Variant(markRead(arg(a, 0, "MarkRead").toIntDef(-1))); });
    addMethod("DeleteMessage", [this](Args& a) {
      return Variant(deleteMessage(arg(a, 0, "DeleteMessage").toIntDef(-1)));
    });
  }

  // A new identity forgets the company chosen for the old one.
  void setAuthenticatedUser(const std::string& userId) override {
    // Compared exactly, so only a real change of user clears company, store and ticket; the store
    // is dropped before the ticket gives its reservation back.
    if (userId == user_) return;
    user_ = userId;
    company_.clear();
    store_.reset();
    ticket_.release();
  }

  // A session's desk works in the session's database account only (the one
  // its password was checked in), and its store connection counts among the
  // session's.
  void joinSession(const std::shared_ptr<SessionScope>& scope) override {
    // session_ stays null for a scope that is not a ClientSession; such a desk claims nothing and
    // reserves no connection.
    setAuthenticatedUser(scope->userId());
    session_ = std::dynamic_pointer_cast<ClientSession>(scope);
  }

 private:
  // The account is claimed with the session first, so another account raises SessionRefused before
  // anything opens. A store is opened only for a new account. The ticket is reserved before
  // opening, so a limit error or a failed open leaves store_, ticket_ and account_ as they were,
  // and the local ticket releases itself. The old ticket is released only after the new store has
  // replaced the old one. A new store forgets the chosen company.
  Store& storeFor(const std::string& account) {
    if (user_.empty()) throw DispatchError(className() + ": 尚未登录");
    std::string acc = accountFileName(account);
    if (session_) session_->claim({.account = acc});
    if (!store_ || acc != account_) {
      ClientSession::Ticket ticket;
      if (session_) ticket = session_->reserveConnection();
      store_ = openAccountStore(acc);
      ticket_ = std::move(ticket);
      account_ = acc;
      company_.clear();
      ensureMessageTable(*store_);
    }
    return *store_;
  }

  // Open sets company_ only on success, so a desk whose last Open failed is rejected here too.
  Store& opened() {
    if (!store_ || company_.empty()) throw DispatchError(className() + ": 尚未选择公司 (Open)");
    return *store_;
  }

  // Lists only companies linked to the logged-in user, ordered by code. It works before Open, but
  // it may switch the store and so clear the company.
  Variant companies(const std::string& account) {
    auto c = storeFor(account).query(
        "SELECT MB001, MB002 FROM main.KVNMB JOIN main.KVUCO ON UC002 = MB001 "
        "WHERE UC001 = ? ORDER BY MB001",
        {Variant(user_)});
    return rowsToVariant(*c);
  }

  // Expected failures come back as desk codes rather than errors. SessionRefused is caught before
  // its base DispatchError, so a refused account gives kDeskStoreFailure, while other dispatch
  // errors such as "not logged in" propagate. The company is cleared before the checks, so any
  // later failure leaves the desk unopened. A disabled user (MA005 "Y") is refused; otherwise user
  // and group take their stored values from KVNMA.
  int open(const std::string& account, const std::string& company) {
    if (company.empty()) return kDeskBadArguments;
    Store* s = nullptr;
    try {
      s = &storeFor(account);
    } catch (const SessionRefused&) {
      return kDeskStoreFailure;  // another account: as Connect answers it
    } catch (const DispatchError&) {
      throw;
    } catch (const std::exception&) {
      return kDeskStoreFailure;
    }
    company_.clear();
    {
      auto c =
          s->query("SELECT MA001, MA003, MA005 FROM main.KVNMA WHERE MA001 = ?", {Variant(user_)});
      if (!c->next() || c->text(2) == "Y") return kDeskUnknownUser;
      user_ = c->text(0);
      group_ = c->text(1);
    }
    auto c = s->query(
        "SELECT MB001 FROM main.KVNMB JOIN main.KVUCO ON UC002 = MB001 "
        "WHERE MB001 = ? AND UC001 = ?",
        {Variant(company), Variant(user_)});
    if (!c->next()) return kDeskNotCompanyUser;
    company_ = c->text(0);
    return kDeskOpened;
  }

  // Falls back to the user code when KVNMA has no row for it.
  std::string userName() {
    auto c = opened().query("SELECT MA002 FROM main.KVNMA WHERE MA001 = ?", {Variant(user_)});
    return c->next() ? c->text(0) : user_;
  }

  std::string companyName() {
    auto c = opened().query("SELECT MB002 FROM main.KVNMB WHERE MB001 = ?", {Variant(company_)});
    return c->next() ? c->text(0) : company_;
  }

  // The user's own right overrides the group's; an empty right runs nothing.
  static constexpr const char* kRightOf =
      "(SELECT PW005 FROM main.KVPOW WHERE PW001 = ? AND PW004 = MB001 AND "
      "((PW002 = 'U' AND PW003 = ?) OR (PW002 = 'G' AND PW003 = ?)) "
      "ORDER BY PW002 DESC LIMIT 1)";

  // Parameters bind company, user and group in kRightOf's order. 'U' sorts after 'G', so ORDER BY
  // PW002 DESC LIMIT 1 takes the user's row when both exist. Programs whose right is null or empty
  // are left out; each kept row holds the four ADMMB columns and the right.
  Variant programs() {
    auto c = opened().query(std::string("SELECT MB003, MB001, MB002, MB011, ") + kRightOf +
                                " FROM main.ADMMB ORDER BY MB003, MB001",
                            {Variant(company_), Variant(user_), Variant(group_)});
    std::vector<Variant> rows;
    while (c->next()) {
      if (c->isNull(4) || c->text(4).empty()) continue;
      rows.push_back(
          Variant::arrayOf({c->text(0), c->text(1), c->text(2), c->text(3), c->text(4)}));
    }
    return Variant::arrayOf(std::move(rows));
  }

  // The code is upper-cased before matching ADMMB. There are three outcomes: program unknown,
  // right null or empty, or a right present.
  int programRight(const std::string& code) {
    auto c = opened().query(
        std::string("SELECT MB001, ") + kRightOf + " FROM main.ADMMB WHERE MB001 = ?",
        {Variant(company_), Variant(user_), Variant(group_), Variant(upper(code))});
    if (!c->next()) return kProgramUnknown;
    return c->isNull(1) || c->text(1).empty() ? kProgramNotAllowed : kProgramAllowed;
  }

  // Falls back to the code as given, not upper-cased, when the program is unknown or has an empty
  // name.
  std::string programName(const std::string& code) {
    auto c = opened().query("SELECT MB002 FROM main.ADMMB WHERE MB001 = ?", {Variant(upper(code))});
    return c->next() && !c->text(0).empty() ? c->text(0) : code;
  }

  // Only users linked to the opened company who are not disabled, ordered by code.
  Variant users() {
    auto c = opened().query(
        "SELECT MA001, MA002 FROM main.KVNMA JOIN main.KVUCO ON UC001 = MA001 "
        "WHERE UC002 = ? AND (MA005 IS NULL OR MA005 <> 'Y') ORDER BY MA001",
        {Variant(company_)});
    return rowsToVariant(*c);
  }

  // The size checks come before any query: non-empty text within kMaxMessageBytes, and a program
  // code of at most 40 bytes. An empty recipient sends to oneself. The recipient must be a user of
  // this company and is stored in its KVNMA spelling, with the program upper-cased and the time
  // from Session::now17().
  int64_t postMessage(const std::string& recipient, const std::string& program,
                      const std::string& text) {
    Store& s = opened();
    if (text.empty()) throw DispatchError("消息内容为空");
    if (text.size() > kMaxMessageBytes) throw DispatchError("消息内容过长");
    if (program.size() > 40) throw DispatchError("作业代号过长");
    std::string to = recipient.empty() ? user_ : recipient;
    auto c = s.query(
        "SELECT MA001 FROM main.KVNMA JOIN main.KVUCO ON UC001 = MA001 "
        "WHERE MA001 = ? AND UC002 = ?",
        {Variant(to), Variant(company_)});
    if (!c->next()) throw DispatchError("收件人 " + to + " 不是本公司的用户");
    to = c->text(0);
    return inTransaction(s, [&] {
      return s.execute(
          "INSERT INTO KVMCT (MC002, MC003, MC004, MC005, MC006, MC007, MC008) "
          "VALUES (?, ?, ?, ?, ?, ?, 'N')",
          {Variant(company_), Variant(to), Variant(user_), Variant(upper(program)),
           Variant(Session::now17()), Variant(text)});
    });
  }

  // The only caller clamps maxRows to 1..5000, so appending it to the SQL adds only digits. The
  // left join keeps messages whose sender has no KVNMA row, with a null name. Rows come newest
  // first, with ties broken by id.
  Variant messages(int64_t maxRows) {
    auto c = opened().query(
        "SELECT MC001, MC006, MC005, MC004, MA002, MC007, MC008 FROM main.KVMCT "
        "LEFT JOIN main.KVNMA ON MA001 = MC004 WHERE MC002 = ? AND MC003 = ? "
        "ORDER BY MC006 DESC, MC001 DESC LIMIT " +
            std::to_string(maxRows),
        {Variant(company_), Variant(user_)});
    return rowsToVariant(*c);
  }

  // Counts only this user's unread ('N') messages in this company; an empty result gives 0.
  int64_t unreadCount() {
    auto c = opened().query(
        "SELECT COUNT(*) FROM main.KVMCT WHERE MC002 = ? AND MC003 = ? AND MC008 = 'N'",
        {Variant(company_), Variant(user_)});
    return c->next() ? static_cast<int64_t>(c->number(0)) : 0;
  }

  // Matching company and recipient as well means an id of someone else's message changes nothing.
  int64_t markRead(int64_t id) {
    Store& s = opened();
    return inTransaction(s, [&] {
      return s.execute("UPDATE KVMCT SET MC008 = 'Y' WHERE MC001 = ? AND MC002 = ? AND MC003 = ?",
                       {Variant(id), Variant(company_), Variant(user_)});
    });
  }

  // Scoped like markRead, so only the user's own messages in this company can be deleted.
  int64_t deleteMessage(int64_t id) {
    Store& s = opened();
    return inTransaction(s, [&] {
      return s.execute("DELETE FROM KVMCT WHERE MC001 = ? AND MC002 = ? AND MC003 = ?",
                       {Variant(id), Variant(company_), Variant(user_)});
    });
  }

  // group_ is set by Open and feeds the group branch of kRightOf; account_ tells storeFor when the
  // store must be reopened.
  std::string user_, group_, company_, account_;
  std::shared_ptr<ClientSession> session_;
  ClientSession::Ticket ticket_;  // released after store_ is closed
  std::unique_ptr<Store> store_;
};

}  // namespace

// Each call gives a new desk with no user, store or session until one is set or joined.
std::shared_ptr<Dispatch> createDesk() { return std::make_shared<Desk>(); }

}  // namespace kv::talus
