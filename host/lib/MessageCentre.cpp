/*
 * Keeps the user's message centre on a server desk object that is fetched on every call, so each
 * operation throws when no desk is available. post is the one way texts are stored: receive turns
 * a main-menu hand-over into a post, and list reads rows back into CentreMessage values. post and
 * remove call the changed hook after the server call succeeds; markRead does not.
 */
#include "host/lib/MessageCentre.h"

#include <stdexcept>

#include "host/lib/TramLink.h"

namespace kv {

namespace {

// Returns empty text for a column past the row's end, for an unassigned or null value, for a
// nested array and for an object.
std::string cell(const Variant& row, int i) {
  if (!row.isArray() || row.lowBound() + i > row.highBound()) return {};
  const Variant& v = row[row.lowBound() + i];
  return v.isEmptyOrNull() || v.isArray() || v.isObject() ? std::string() : v.toString();
}

void appendEntity(std::string& out, const std::string& entity) {
  // Non-breaking spaces collapse into the single space that summary keeps between words; unknown
  // entities are kept as written.
  if (entity == "nbsp" || entity == "#160") {
    if (!out.empty() && out.back() != ' ') out += ' ';
  } else if (entity == "lt")
    out += '<';
  else if (entity == "gt")
    out += '>';
  else if (entity == "amp")
    out += '&';
  else if (entity == "quot")
    out += '"';
  else
    out += "&" + entity + ";";
}

}  // namespace

std::string CentreMessage::displayTime() const {
  // Shorter text is returned unchanged; longer text keeps its first 14 digits and drops the rest.
  if (time.size() < 14) return time;
  return time.substr(0, 4) + "-" + time.substr(4, 2) + "-" + time.substr(6, 2) + " " +
         time.substr(8, 2) + ":" + time.substr(10, 2) + ":" + time.substr(12, 2);
}

std::string CentreMessage::summary() const {
  std::string out;
  bool inTag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (inTag) {
      // Quoted attribute values may hold '>'.
      if (c == '"') {
        size_t q = html.find('"', i + 1);
        // An unclosed quote ends the summary at that point.
        if (q == std::string::npos) break;
        i = q;
      } else if (c == '>') {
        inTag = false;
        if (!out.empty() && out.back() != ' ') out += ' ';
      }
      continue;
    }
    if (c == '<') {
      inTag = true;
    } else if (c == '&' && html.compare(i, 5, "&nbsp") == 0 && html.compare(i, 6, "&nbsp;") != 0) {
      if (!out.empty() && out.back() != ' ') out += ' ';  // some senders drop the ";"
      i += 4;
    } else if (c == '&') {
      size_t semi = html.find(';', i);
      // A ';' more than eight characters away, or no ';' at all, leaves a literal '&'.
      if (semi != std::string::npos && semi - i <= 8) {
        appendEntity(out, html.substr(i + 1, semi - i - 1));
        i = semi;
      } else {
        out += c;
      }
    } else if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  size_t b = out.find_first_not_of(' ');
  size_t e = out.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

std::shared_ptr<Dispatch> MessageCentre::desk() const {
  // desk_ is asked anew on each call; an empty source or a null desk throws.
  auto d = desk_ ? desk_() : nullptr;
  if (!d) throw std::runtime_error("尚未登录，消息中心不可用");
  return d;
}

void MessageCentre::post(const std::string& recipient, const std::string& program,
                         const std::string& html) {
  desk()->call("PostMessage", {Variant(recipient), Variant(program), Variant(html)});
  // Skipped when the server call throws.
  if (changed) changed();
}

bool MessageCentre::receive(const std::string& raw) {
  auto message = parseTramMessage(raw);
  if (!message) return false;
  auto links = findTramLinks(message->html);
  std::string program = links.empty() ? std::string() : links.front().program;
  std::string title;
  // The title is escaped and set in bold above the body; without a title, the body is posted
  // alone.
  for (char c : message->title) {
    if (c == '<')
      title += "&lt;";
    else if (c == '>')
      title += "&gt;";
    else if (c == '&')
      title += "&amp;";
    else
      title += c;
  }
  post({}, program, title.empty() ? message->html : "<p><b>" + title + "</b></p>" + message->html);
  return true;
}

std::vector<CentreMessage> MessageCentre::list(int maxRows) {
  std::vector<CentreMessage> out;
  Variant rows = desk()->call("Messages", {Variant(maxRows)});
  if (!rows.isArray()) return out;
  for (int i = rows.lowBound(); i <= rows.highBound(); ++i) {
    const Variant& r = rows[i];
    CentreMessage m;
    // Columns are id, time, program, sender, sender name, html and a read flag "Y"; a row that is
    // not an array gives id 0 and empty fields.
    m.id = r.isArray() ? r[r.lowBound()].toIntDef(0) : 0;
    m.time = cell(r, 1);
    m.program = cell(r, 2);
    m.sender = cell(r, 3);
    m.senderName = cell(r, 4);
    m.html = cell(r, 5);
    m.read = cell(r, 6) == "Y";
    out.push_back(std::move(m));
  }
  return out;
}

// Zero when the answer is not a number.
int MessageCentre::unread() { return static_cast<int>(desk()->call("UnreadCount").toIntDef(0)); }

void MessageCentre::markRead(int64_t id) {
  desk()->call("MarkRead", {Variant(static_cast<long long>(id))});
}

void MessageCentre::remove(int64_t id) {
  desk()->call("DeleteMessage", {Variant(static_cast<long long>(id))});
  if (changed) changed();
}

std::vector<std::pair<std::string, std::string>> MessageCentre::recipients() {
  std::vector<std::pair<std::string, std::string>> out;
  Variant rows = desk()->call("Users");
  if (!rows.isArray()) return out;
  for (int i = rows.lowBound(); i <= rows.highBound(); ++i)
    out.emplace_back(cell(rows[i], 0), cell(rows[i], 1));
  return out;
}

}  // namespace kv
