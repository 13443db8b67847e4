#pragma once
// The look-up service a module gets from Com_F2Window: F2GetData passes the
// request through to the pick-list data server of the host's session
// (F2WindowS.Class1); the date picker, phrase picker, special characters
// and calculator are dialogs the desktop shell installs as hooks. Without a
// hook each answers as a cancelled dialog does (empty text, -1); F2GetData
// without its window hook passes the request to the server.

#include <functional>
#include <memory>
#include <string>

#include "platform/Dispatch.h"

namespace kv {

class HostSession;

class LookupService : public DispatchObject {
 public:
  LookupService();
  void setSession(std::shared_ptr<HostSession> session) { session_ = std::move(session); }

  // F2GetData(ref request) -> the rows the user picked (unassigned when
  // cancelled): the look-up window. Without it the request's rows come
  // from the server unseen. The request reaches it without the host object.
  std::function<Variant(const Variant& request)> Lookup;
  // ShowInputDay([1911 flag, "YYYYMMDD", database]) -> chosen date text.
  std::function<std::string(bool minguo, const std::string& date)> InputDay;
  // GetPhrase2(user, company, window, ref text) -> >= 0 chosen, < 0 cancelled.
  std::function<int(const std::string& user, const std::string& company, int64_t window,
                    std::string& text)>
      Phrase;
  // ShowCharaters(ref user, ref company, ref window, flag, ref text) -> answer.
  std::function<Variant(int64_t window, bool flag, std::string& text)> Characters;
  // GetCalcValue(ref expression, window) -> result text.
  std::function<std::string(const std::string& expression, int64_t window)> Calculator;

 private:
  Variant getData(Args& a);
  std::shared_ptr<HostSession> session_;
};

}  // namespace kv
