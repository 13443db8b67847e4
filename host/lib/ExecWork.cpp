/*
 * Turns a module's work request into a message-centre post, an event for a running program, or a
 * program run through the module manager, after checking the caller against the manager's log-in
 * identity; openLink opens a link's program through that same manager.
 */
#include "host/lib/ExecWork.h"

#include <cstdio>

#include "host/lib/MessageCentre.h"

namespace kv {

namespace {

// Only one-dimensional arrays qualify; i counts from the low bound, so for bounds 1..3, i = 0
// reads element 1 and i = 3 gives null.
const Variant* element(const Variant& v, int i) {
  if (!v.isArray() || v.dimCount() != 1) return nullptr;
  int at = v.lowBound() + i;
  return at <= v.highBound() ? &v[at] : nullptr;
}

std::string textAt(const Variant& v, int i) {
  const Variant* e = element(v, i);
  if (!e || e->isArray() || e->isObject() || e->isEmptyOrNull()) return {};
  return e->toString();
}

int intAt(const Variant& v, int i, int def) {
  const Variant* e = element(v, i);
  return e ? static_cast<int>(e->toIntDef(def)) : def;
}

}  // namespace

int ExecWorkHandler::execWork(Args& a) {
  // An empty call is refused; shorter calls are padded with unassigned values up to four, so a[1]
  // to a[3] can be read without bounds checks.
  if (a.empty()) return kRunUnexpected;
  while (a.size() < 4) a.emplace_back();
  const Variant& who = a[0];
  std::string user = textAt(who, 0), company = textAt(who, 1), program = textAt(who, 2);
  // Work runs only for the user and company logged in to the shell.
  if (!sameText(user, manager_.identity.user) || !sameText(company, manager_.identity.company))
    return kRunRightsError;
  int kind = static_cast<int>(a[3].toIntDef(kWorkModeless));

  try {
    // A missing or empty text only shows the centre; otherwise the text is posted for the user
    // under the program of its first link, if there is one.
    if (sameText(program, kMessageCentreProgram) && kind != kWorkEvent) {
      const Variant* inner = element(a[1], 1);
      std::string text = inner ? textAt(*inner, 2) : std::string();
      if (text.empty()) {
        if (showMessageCentre) showMessageCentre();
        return kRunOk;
      }
      auto links = findTramLinks(text);
      centre_.post({}, links.empty() ? std::string() : links.front().program, text);
      return kRunOk;
    }

    if (kind == kWorkEvent) {
      // Only open mode 6 is accepted as an event; the value sent is options[2], or unassigned when
      // options has no third element.
      if (intAt(a[2], 0, -1) != kEventOpenMode) return kRunUnexpected;
      const Variant* value = element(a[2], 2);
      return manager_.sendEvent(program, value ? *value : Variant());
    }

    RunRequest r;
    r.program = program;
    r.argument = a[1];
    r.openMode = intAt(a[2], 0, 0);
    r.rights = intAt(a[2], 1, 0);
    if (const Variant* p = element(a[2], 2)) r.modeParam = *p;
    r.modal = kind == kWorkModal;
    Variant result;
    int rc = manager_.run(r, &result);
    // Args are held by reference, so a modal run hands its value back through a[1], and only when
    // the run succeeds.
    if (r.modal && rc == kRunOk) a[1] = result;
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelion-workcenter: ExecWork %s: %s\n", program.c_str(), e.what());
    return kRunUnexpected;
  }
}

int ExecWorkHandler::openLink(const TramLink& link) {
  if (!sameText(link.company, manager_.identity.company)) return kLinkOtherCompany;
  RunRequest r;
  r.program = link.program;
  if (!link.condition.empty()) r.argument = Variant(link.condition);
  return manager_.run(r);
}

}  // namespace kv
