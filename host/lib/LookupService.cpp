/*
 * Answers a module's look-up calls. F2GetData goes through getData to the Lookup hook or to the
 * session's pick-list service; the dialog members forward to their hooks and copy edited text back
 * into the by-reference argument. The service object is fetched from the session on each request.
 */
#include "host/lib/LookupService.h"

#include "host/lib/HostSession.h"

namespace kv {

namespace {
constexpr const char* kPickListProgId = "F2WindowS.Class1";
// Offset from the request's low bound to the element that holds the caller's host object.
constexpr int kHostObjectElement = 17;
}  // namespace

LookupService::LookupService() : DispatchObject("PelionWorkCenter.F2Window") {
  addMethod("F2GetData", [this](Args& a) { return getData(a); });
  addMethod("ShowInputDay", [this](Args& a) {
    const Variant& p = a.empty() ? Variant() : a[0];
    // Missing elements default to false and to empty text.
    bool flag = p.isArray() && p.elementCount() > 0 ? p[p.lowBound()].toBool() : false;
    std::string date = p.isArray() && p.elementCount() > 1 ? p[p.lowBound() + 1].toString() : "";
    return Variant(InputDay ? InputDay(flag, date) : std::string());
  });
  addMethod("GetPhrase2", [this](Args& a) {
    if (!Phrase || a.size() < 4) return Variant(-1);
    std::string text = a[3].toString();
    int r = Phrase(a[0].toString(), a[1].toString(), a[2].toIntDef(0), text);
    // Written back so the module's reference argument receives the chosen phrase.
    a[3] = Variant(text);
    return Variant(r);
  });
  addMethod("ShowCharaters", [this](Args& a) {
    if (!Characters || a.size() < 5) return Variant();
    // The first two arguments are not read; a[2] is the window and a[3] the flag.
    std::string text = a[4].toString();
    Variant r = Characters(a[2].toIntDef(0), a[3].toBool(), text);
    a[4] = Variant(text);
    return r;
  });
  addMethod("GetCalcValue", [this](Args& a) {
    if (!Calculator || a.empty()) return Variant(std::string());
    return Variant(Calculator(a[0].toString(), a.size() > 1 ? a[1].toIntDef(0) : 0));
  });
}

// The request goes to the server without the host object it carries: a
// local object cannot cross to a remote server, and the server needs none.
Variant LookupService::getData(Args& a) {
  if (a.empty() || !a[0].isArray())
    throw DispatchError("F2GetData: 需要一个请求数组 (request array)");
  Variant request = a[0];
  int element = request.lowBound() + kHostObjectElement;
  // A request too short to hold that element is passed on as it is.
  if (element <= request.highBound()) request[element] = Variant();
  // The window hook takes precedence; with no hook and no open session, the answer is unassigned.
  if (Lookup) return Lookup(request);
  if (!session_ || !session_->isOpen()) return Variant();
  Args pass{request};
  Variant r = session_->service(kPickListProgId)->invoke("F2GetData", pass);
  return r;
}

}  // namespace kv
