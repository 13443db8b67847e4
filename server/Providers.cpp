#include "server/Providers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>
#include <unordered_set>

#include "server/Dialect.h"
#include "server/PacketHeap.h"
#include "server/Session.h"

namespace kv::talus {
namespace {

std::string quoteText(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

// Budgets of one packet call: rows stop at kPacketBytes (the client asks for
// the rest); a result streamed in packets may hold kStreamBytes in all on a
// back end that reads it at open.
constexpr size_t kPacketBytes = 8u << 20;
// Heads whose lines one statement reads (bounds the statement's parameters).
constexpr size_t kHeadsPerLineQuery = 500;
constexpr int64_t kStreamBytes = int64_t{1} << 30;

size_t approxBytes(const PacketRow& r) {
  size_t n = 0;
  for (const auto& v : r.values) n += v.type() == VarType::Text ? v.text().size() + 16 : 16;
  for (const auto& rows : r.nested)
    for (const auto& x : rows) n += approxBytes(x);
  return n;
}

// Rows per packet when the client leaves it to the server: MAX_RECORD of
// the program (40 when it names none, at most 40).
int packetRecordsOf(const Session& s) {
  Variant v(s.programParam("MAX_RECORD"));
  int64_t n = v.toIntDef(0);
  return n > 0 ? static_cast<int>(std::min<int64_t>(n, 40)) : 40;
}

constexpr const char* kDeletedText = "该资料已被其他用户删除，请重新查询";
constexpr const char* kChangedText = "该资料已被其他用户修改，请重新查询后再处理";

// A rejected delta row.
struct RowError {
  uint32_t rowId;
  std::string message;
  int code;
  std::vector<std::pair<std::string, Variant>> current;
};

// What a text column holds beyond its length.
enum class TextKind : uint8_t { Plain, Date, Stamp };

struct Col {
  std::string name;
  FieldType type;
  int size;          // characters of a text column; 0: a memo
  std::string expr;  // empty: the table's own column, written back by apply
  uint8_t attrs = 0;
  TextKind kind = TextKind::Plain;
};

// A memo (scheme text) holds at most this many bytes.
constexpr size_t kMemoBytes = 64u << 10;

struct Layout {
  std::string table;
  std::string from;
  std::vector<std::string> keys;
  std::vector<Col> cols;
  std::string defaultOrder;
};

void addAudit(std::vector<Col>& c) {
  for (const char* n : {"COMPANY", "CREATOR", "USR_GROUP"})
    c.push_back({n, FieldType::String, 10, "", AttrHidden});
  c.push_back({"CREATE_DATE", FieldType::String, 17, "", AttrHidden, TextKind::Stamp});
  c.push_back({"MODIFIER", FieldType::String, 10, "", AttrHidden});
  c.push_back({"MODI_DATE", FieldType::String, 17, "", AttrHidden, TextKind::Stamp});
  c.push_back({"FLAG", FieldType::Float, 0, "", AttrHidden});
}

void addUdf(std::vector<Col>& c) {
  char b[8];
  auto texts = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::snprintf(b, sizeof b, "UDF%02d", i);
      c.push_back({b, FieldType::String, 255, "", AttrHidden});
    }
  };
  auto nums = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::snprintf(b, sizeof b, "UDF%02d", i);
      c.push_back({b, FieldType::Float, 0, "", AttrHidden});
    }
  };
  texts(1, 6);
  nums(51, 56);
  texts(7, 12);
  nums(57, 62);
}

void addItemColumns(std::vector<Col>& c, const std::string& prefix) {
  c.push_back({prefix + "C1", FieldType::String, 60, "INVMB.MB002", AttrReadOnly});
  c.push_back({prefix + "C2", FieldType::String, 60, "INVMB.MB003", AttrReadOnly});
  c.push_back({prefix + "C3", FieldType::String, 4, "INVMB.MB004", AttrReadOnly});
  c.push_back({prefix + "C4", FieldType::String, 4, "INVMB.MB008", AttrReadOnly});
  c.push_back({prefix + "C5", FieldType::String, 1, "INVMB.MB025", AttrReadOnly});
}

Layout headLayout() {
  Layout l;
  l.table = "BOMMC";
  l.from = "BOMMC LEFT JOIN INVMB ON INVMB.MB001 = BOMMC.CC001";
  l.keys = {"CC001", "CC002"};
  l.defaultOrder = "BOMMC.CC001, BOMMC.CC002";
  auto& c = l.cols;
  c.push_back({"CC001", FieldType::String, 20, "", AttrKey | AttrRequired});
  addItemColumns(c, "CC001");
  c.push_back({"CC002", FieldType::String, 4, "", AttrKey | AttrRequired});
  c.push_back({"CC003", FieldType::String, 255, ""});
  addAudit(c);
  c.push_back({"CC004", FieldType::String, 1, "", AttrHidden});
  c.push_back({"CC005", FieldType::String, 8, "", AttrHidden});
  c.push_back({"CC006", FieldType::String, 30, "", AttrHidden});
  for (const char* n : {"CC007", "CC008", "CC009"})
    c.push_back({n, FieldType::Float, 0, "", AttrHidden});
  addUdf(c);
  return l;
}

Layout bodyLayout() {
  Layout l;
  l.table = "BOMMD";
  l.from = "BOMMD LEFT JOIN INVMB ON INVMB.MB001 = BOMMD.CD003";
  l.keys = {"CD001", "CD002", "CD003"};
  l.defaultOrder = "BOMMD.CD003";
  auto& c = l.cols;
  c.push_back({"CD003", FieldType::String, 20, "", AttrKey | AttrRequired});
  addItemColumns(c, "CD003");
  c.push_back({"CD004", FieldType::Float, 0, ""});
  c.push_back({"CD005", FieldType::String, 8, "", 0, TextKind::Date});
  c.push_back({"CD006", FieldType::String, 8, "", 0, TextKind::Date});
  c.push_back({"CD007", FieldType::String, 255, ""});
  addAudit(c);
  c.push_back({"CD001", FieldType::String, 20, "", AttrKey | AttrHidden});
  c.push_back({"CD002", FieldType::String, 4, "", AttrKey | AttrHidden});
  c.push_back({"CD008", FieldType::String, 1, "", AttrHidden});
  c.push_back({"CD009", FieldType::String, 8, "", AttrHidden});
  c.push_back({"CD010", FieldType::String, 30, "", AttrHidden});
  for (const char* n : {"CD011", "CD012", "CD013"})
    c.push_back({n, FieldType::Float, 0, "", AttrHidden});
  addUdf(c);
  return l;
}

Layout conSaveLayout() {
  Layout l;
  l.table = "DOCUS";
  l.from = "DOCUS";
  l.keys = {"NCONDITION", "CREATOR", "PROGRAMME"};
  l.defaultOrder = "DOCUS.NCONDITION";
  l.cols = {{"NCONDITION", FieldType::String, 20, "", AttrKey | AttrRequired},
            {"CREATOR", FieldType::String, 10, "", AttrKey},
            {"PROGRAMME", FieldType::String, 10, "", AttrKey},
            {"CREATE_DATE", FieldType::String, 8, "", 0, TextKind::Date},
            {"VCONDITION", FieldType::Memo, 0, ""},
            {"ActivePage", FieldType::Integer, 0, ""}};
  return l;
}

std::vector<FieldDef> fieldDefs(const Layout& l) {
  std::vector<FieldDef> f;
  f.reserve(l.cols.size() + 1);
  for (const auto& c : l.cols) f.push_back(FieldDef{c.name, c.type, c.size, c.attrs, {}});
  return f;
}

std::string selectList(const Layout& l) {
  std::string s;
  for (const auto& c : l.cols) {
    if (!s.empty()) s += ", ";
    s += c.expr.empty() ? l.table + "." + c.name : c.expr + " AS " + c.name;
  }
  return s;
}

std::vector<ReadAs> readAs(const std::vector<Col>& cols) {
  std::vector<ReadAs> r;
  for (const auto& c : cols)
    r.push_back(isTextType(c.type)      ? ReadAs::Text
                : isIntegerType(c.type) ? ReadAs::Integer
                                        : ReadAs::Number);
  return r;
}

// Reads a delta row by field name.
class RowView {
 public:
  // colMap: for each column of the layout, the index of its field in the
  // delta (-1 when the client did not send it); worked out once per apply.
  RowView(const std::vector<FieldDef>& f, const PacketRow& r,
          const std::vector<int>* colMap = nullptr)
      : f_(f), r_(r), map_(colMap) {}
  int column(size_t layoutCol, const std::string& name) const {
    return map_ ? (*map_)[layoutCol] : index(name);
  }
  int index(const std::string& name) const {
    for (size_t i = 0; i < f_.size(); ++i)
      if (sameText(f_[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  Variant value(const std::string& name) const {
    int i = index(name);
    return i < 0 || i >= static_cast<int>(r_.values.size()) ? Variant() : r_.values[i];
  }
  Variant original(const std::string& name) const {
    int i = index(name);
    if (i < 0) return Variant();
    if (i < static_cast<int>(r_.original.size())) return r_.original[i];
    return i < static_cast<int>(r_.values.size()) ? r_.values[i] : Variant();
  }
  bool has(const std::string& name) const { return index(name) >= 0; }
  Variant valueAt(int i) const {
    return i < 0 || i >= static_cast<int>(r_.values.size()) ? Variant() : r_.values[i];
  }
  bool changed(const std::string& name) const { return changedAt(index(name)); }
  bool changedAt(int i) const {
    if (i < 0 || i >= static_cast<int>(r_.values.size())) return false;
    if (r_.status == UpdateStatus::Inserted) return true;
    if (i >= static_cast<int>(r_.original.size())) return false;
    const Variant& a = r_.values[i];
    const Variant& b = r_.original[i];
    if (a.isEmpty()) return false;  // not sent: unchanged
    if (a.isNull() != b.isNull()) return true;
    return !(a == b);
  }
  const PacketRow& row() const { return r_; }

 private:
  const std::vector<FieldDef>& f_;
  const PacketRow& r_;
  const std::vector<int>* map_;
};

// Each column's field: the first one of its name, in any case. Once per
// table a save: a real table has some 45 columns, each compared with every
// field would take a save longer than the look-ups.
std::vector<int> columnMap(const std::vector<Col>& cols, const std::vector<FieldDef>& f) {
  auto folded = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
  };
  std::unordered_map<std::string, int> byName;
  byName.reserve(f.size());
  for (size_t i = 0; i < f.size(); ++i) byName.emplace(folded(f[i].name), static_cast<int>(i));
  std::vector<int> m(cols.size(), -1);
  for (size_t c = 0; c < cols.size(); ++c)
    if (auto it = byName.find(folded(cols[c].name)); it != byName.end()) m[c] = it->second;
  return m;
}

// The column map of the fields last seen: a client sends the same fields with
// every save of a window.
class ColumnMapCache {
 public:
  std::vector<int> of(const std::vector<Col>& cols, const std::vector<FieldDef>& f) {
    bool same = cols_ == &cols && names_.size() == f.size();
    for (size_t i = 0; same && i < f.size(); ++i) same = names_[i] == f[i].name;
    if (!same) {
      map_ = columnMap(cols, f);
      cols_ = &cols;
      names_.clear();
      for (const auto& d : f) names_.push_back(d.name);
    }
    return map_;
  }

 private:
  const std::vector<Col>* cols_ = nullptr;
  std::vector<std::string> names_;
  std::vector<int> map_;
};

std::string text(const Variant& v) { return v.isEmptyOrNull() ? std::string() : v.toString(); }

// "YYYYMMDD" of a day that exists.
bool isStorageDate(std::string_view s) {
  if (s.size() != 8 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int y = std::stoi(std::string(s.substr(0, 4))), m = std::stoi(std::string(s.substr(4, 2))),
      d = std::stoi(std::string(s.substr(6, 2)));
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A value as the column's type holds it; anything else is refused before it
// reaches the store.
Variant storeValue(const Col& c, const Variant& v, uint32_t rowId) {
  if (v.isEmptyOrNull()) return Variant(Null);
  auto refuse = [&](const std::string& why) -> RowError {
    std::string shown = v.isText() ? v.toString().substr(0, 40) : std::string();
    return RowError{rowId, "栏位 " + c.name + why + (shown.empty() ? "" : ": " + shown), 2, {}};
  };
  if (isTextType(c.type)) {
    if (v.isArray() || v.isObject()) throw refuse(" 的内容无效");
    std::string t = v.toString();
    if (c.size > 0 && codePoints(t) > static_cast<size_t>(c.size))
      throw refuse(" 超过 " + std::to_string(c.size) + " 个字");
    if (c.size <= 0 && t.size() > kMemoBytes)
      throw refuse(" 超过 " + std::to_string(kMemoBytes >> 10) + " KB");
    if (c.kind == TextKind::Date && !t.empty() && !isStorageDate(t))
      throw refuse(" 不是日期 (YYYYMMDD)");
    if (c.kind == TextKind::Stamp && !t.empty() &&
        (t.size() < 8 || t.size() > 17 || t.find_first_not_of("0123456789") != std::string::npos ||
         !isStorageDate(std::string_view(t).substr(0, 8))))
      throw refuse(" 不是日期时间");
    return Variant(std::move(t));
  }
  double d;
  try {
    if (isIntegerType(c.type)) return Variant(static_cast<long long>(v.toInt()));
    d = v.toFloat();
  } catch (const std::exception&) {
    throw refuse(" 的数值无效");
  }
  if (!std::isfinite(d)) throw refuse(" 的数值无效");
  return Variant(d);
}

using RowCheck = std::function<void(const RowView&, bool body)>;

// The reads an apply needs before its first write, sent to the store
// together (one round trip on PostgreSQL) instead of one per row.
class ApplyReads {
 public:
  // What a read finds when all is well: that many rows, which `assume`
  // takes as read.
  struct Expected {
    int64_t rows;
    std::function<void()> assume;
  };
  void add(std::string sql, Params params, std::function<void(Cursor&)> rows,
           std::optional<Expected> expected = std::nullopt) {
    reads_.push_back({std::move(sql), std::move(params)});
    rows_.push_back(std::move(rows));
    expected_.push_back(std::move(expected));
  }
  // With `assumeExpected`, reads that all say what they expect are not
  // read: the store checks them with the writes (one round trip less), and
  // a read that finds otherwise fails the transaction.
  void run(Store& s, bool assumeExpected = false) {
    if (reads_.empty()) return;
    if (assumeExpected && std::all_of(expected_.begin(), expected_.end(),
                                      [](const auto& e) { return e.has_value(); })) {
      for (size_t i = 0; i < reads_.size(); ++i) {
        s.queueRowCheck(reads_[i].sql, reads_[i].params, kCheckTag, expected_[i]->rows);
        expected_[i]->assume();
      }
    } else {
      auto cursors = s.queryBatch(reads_);
      for (size_t i = 0; i < cursors.size() && i < rows_.size(); ++i) rows_[i](*cursors[i]);
    }
    reads_.clear();
    rows_.clear();
    expected_.clear();
  }
  // The tag of those checks' failures (no row's).
  static constexpr uint64_t kCheckTag = ~uint64_t{0};

 private:
  std::vector<Store::Read> reads_;
  std::vector<std::function<void(Cursor&)>> rows_;
  std::vector<std::optional<Expected>> expected_;
};

struct DocConfig {
  Layout head;
  std::optional<Layout> body;
  std::string nestedName;
  std::vector<std::pair<std::string, std::string>> link;  // body column <- head column
  bool audit = true;
  bool rights = true;
  // Extra condition of every fetch (server values only, already quoted).
  std::function<std::string(ServerState&)> scope;
  // Values forced on insert: column -> value.
  std::function<std::vector<std::pair<std::string, Variant>>(ServerState&)> forced;
  // Server-side checks of the rows about to be written (raise a RowError),
  // made once per apply: what all rows need is read at once through `reads`,
  // which runs before the check is first called.
  std::function<RowCheck(ServerState&, const DataPacket& delta, ApplyReads& reads)> check;
  bool keepsWhere = false;  // the server's record count follows this provider's condition
};

class DocProvider : public ServerProvider {
 public:
  DocProvider(std::string name, std::shared_ptr<ServerState> st, DocConfig cfg)
      : ServerProvider(std::move(name)), keep_(st), st_(*st), cfg_(std::move(cfg)) {
    keepHeapForPackets();
    fields_ = fieldDefs(cfg_.head);
    headRead_ = readAs(cfg_.head.cols);
    if (cfg_.body) bodyRead_ = readAs(cfg_.body->cols);
    if (cfg_.body) {
      FieldDef nested{cfg_.nestedName, FieldType::DataSet, 0, AttrHidden, fieldDefs(*cfg_.body)};
      fields_.push_back(std::move(nested));
    }
    addMethod("Open", [this](Args& a) {
      open(paramsFromVariant(a.empty() ? Variant() : a[0]));
      return Variant();
    });
    addMethod("GetNextPacket", [this](Args& a) {
      auto bytes = getNextPacket(a.empty() ? -1 : static_cast<int>(a[0].toInt())).serialize();
      return Variant(std::string(bytes.begin(), bytes.end()));
    });
    addMethod("ApplyUpdates", [this](Args& a) {
      if (a.size() < 2) throw DispatchError("ApplyUpdates: delta and maximum errors expected");
      const std::string& b = a[0].text();
      DataPacket d = DataPacket::deserialize(reinterpret_cast<const uint8_t*>(b.data()), b.size());
      return applyResultToVariant(applyUpdates(d, static_cast<int>(a[1].toInt())));
    });
    addMethod("RecordCount",
              [this](Args&) { return Variant(static_cast<long long>(recordCount())); });
    addMethod("Close", [this](Args&) {
      close();
      return Variant();
    });
  }

  void open(const ParamList& params) override {
    Session& s = st_.session;
    s.requireConnected();
    close();
    std::string where, order;
    for (size_t i = 0; i < params.size(); ++i) {
      const auto& [name, v] = params[i];
      if (sameText(name, "where") || (name.empty() && i == 0))
        where = text(v);
      else if (sameText(name, "order") || (name.empty() && i == 1))
        order = text(v);
    }
    checkFragment(where, "查询条件");
    checkFragment(order, "排序");
    std::string trimmedOrder = order;
    while (!trimmedOrder.empty() && std::isspace(static_cast<unsigned char>(trimmedOrder.back())))
      trimmedOrder.pop_back();
    std::string conds;
    if (cfg_.scope) conds = cfg_.scope(st_);
    if (where.find_first_not_of(" \t\r\n") != std::string::npos)
      conds += (conds.empty() ? "(" : " AND (") + where + ")";
    where_ = where;
    std::string sql = "SELECT " + selectList(cfg_.head) + " FROM " + cfg_.head.from;
    if (!conds.empty()) sql += " WHERE " + conds;
    sql += " ORDER BY " + (trimmedOrder.empty() ? cfg_.head.defaultOrder : trimmedOrder);
    // Documents stream in packets: the only row limit is the client's TOP.
    int64_t limit = st_.topRows > 0 ? st_.topRows : kNoRowLimit;
    if (cfg_.keepsWhere) {
      st_.mainWhere = where;
      st_.mainRowsRead = -1;
    }
    rowsRead_ = 0;
    cursor_ = s.clientQuery(sql, {}, limit, kStreamBytes);
    countSql_ = "SELECT COUNT(*) FROM " + cfg_.head.from + (conds.empty() ? "" : " WHERE " + conds);
    count_ = -1;
    done_ = false;
  }

  DataPacket getNextPacket(int maxRows) override {
    DataPacket p;
    p.fields = fields_;
    if (!cursor_) {
      p.complete = true;
      return p;
    }
    Session& s = st_.session;
    // One packet is one call: it gets the full time and byte budget, once.
    s.store().restartLimits();
    const auto& hc = cfg_.head.cols;
    if (maxRows == kProviderPacket) maxRows = packetRecords();
    int n = 0;
    size_t bytes = 0;
    // A packet ends early at its byte budget; the client asks for the rest.
    // Heads are read in runs; the lines of a run come with one statement.
    while ((maxRows < 0 || n < maxRows) && bytes < kPacketBytes && !done_) {
      const size_t first = p.rows.size();
      while ((maxRows < 0 || n < maxRows) && p.rows.size() - first < kHeadsPerLineQuery) {
        if (!cursor_->next()) {
          done_ = true;
          // The count of a query read to its end needs no second run.
          if (cfg_.keepsWhere) st_.mainRowsRead = rowsRead_;
          break;
        }
        ++rowsRead_;
        PacketRow r;
        r.values.reserve(hc.size() + 1);
        bytes += cursor_->appendRow(0, headRead_, r.values);
        if (cfg_.body) {
          r.values.emplace_back();
          r.nested.emplace_back();
          bytes += 16;
        }
        p.rows.push_back(std::move(r));
        ++n;
      }
      if (cfg_.body) bytes += readBodies(p.rows, first);
    }
    p.complete = done_;
    if (done_) cursor_.reset();
    return p;
  }

  int64_t recordCount() override {
    if (countSql_.empty()) return -1;
    if (count_ < 0) {
      auto c = st_.session.clientQuery(countSql_);
      count_ = c->next() ? static_cast<int64_t>(c->number(0)) : 0;
    }
    return count_;
  }

  void close() override { cursor_.reset(); }

  std::shared_ptr<Provider> newCursor() override {
    return std::make_shared<DocProvider>(providerName(), keep_, cfg_);
  }

  ApplyResult applyUpdates(const DataPacket& delta, int maxErrors) override;

 private:
  int packetRecords() const { return packetRecordsOf(st_.session); }

  // The lines of the heads from `first` on, with one statement: the heads'
  // keys are a numbered list the lines are joined to, in head order.
  // Returns the lines' size as packets count it.
  size_t readBodies(PacketRows& heads, size_t first) {
    const size_t count = heads.size() - first;
    if (count == 0) return 0;
    const auto& hc = cfg_.head.cols;
    const Layout& body = *cfg_.body;
    std::vector<int> linkIdx;
    for (const auto& [b, h] : cfg_.link)
      for (size_t i = 0; i < hc.size(); ++i)
        if (hc[i].name == h) linkIdx.push_back(static_cast<int>(i));
    std::string keyCols = "i", on;
    for (size_t k = 0; k < cfg_.link.size(); ++k) {
      keyCols += ", k" + std::to_string(k);
      on += (on.empty() ? "" : " AND ") + body.table + "." + cfg_.link[k].first + " = K.k" +
            std::to_string(k);
    }
    std::string values;
    Params keys;
    keys.reserve(count * linkIdx.size());
    for (size_t h = 0; h < count; ++h) {
      values += (h ? ", (" : "(") + std::to_string(h);
      for (int i : linkIdx) {
        values += ", ?";
        keys.push_back(heads[first + h].values[i]);
      }
      values += ")";
    }
    // The body's FROM starts with its table; the key list joins in front.
    std::string rest = body.from.substr(body.table.size());
    std::string sql = "WITH K(" + keyCols + ") AS (VALUES " + values + ") SELECT K.i, " +
                      selectList(body) + " FROM K JOIN " + body.table + " ON " + on + rest +
                      " ORDER BY K.i, " + body.defaultOrder;
    const auto& bc = body.cols;
    auto c = st_.session.store().readQuery(sql, keys);
    size_t bytes = 0;
    while (c->next()) {
      const auto h = static_cast<size_t>(c->number(0));
      if (h >= count) continue;
      PacketRow r;
      r.values.reserve(bc.size());
      bytes += c->appendRow(1, bodyRead_, r.values);
      heads[first + h].nested[0].push_back(std::move(r));
    }
    return bytes;
  }

  // Current stored audit data of a row.
  struct Stored {
    bool found = false;
    double flag = 0;
    std::string creator, group, modifier, modiDate, createDate;
    std::vector<std::pair<std::string, Variant>> values;
    // Not read: the client's revision, which the write checks (see
    // assumeStored_); nothing else of it is known.
    bool assumed = false;
  };

  using Key = std::vector<std::pair<std::string, Variant>>;

  // The stored row as far as the client fetched it: its revision.
  static Stored fetchedOf(const RowView& r) {
    Stored s;
    s.found = true;
    s.assumed = true;
    const Variant flag = r.original("FLAG");
    const double f = flag.isNumeric() ? flag.toFloatDef(-1) : -1;
    // A revision the store cannot hold as sent: read the row instead.
    if (!std::isfinite(f)) throw RowError{r.row().rowId, kChangedText, 5, {}};
    s.flag = f;
    return s;
  }

  // The statement that finds the row of a key.
  static std::pair<std::string, Params> presenceOf(const Layout& l, const Key& key) {
    std::string sql = "SELECT 1 FROM " + l.table + " WHERE 1=1";
    Params p;
    for (const auto& [k, v] : key) {
      sql += " AND " + k + " = ?";
      p.push_back(v);
    }
    return {std::move(sql), std::move(p)};
  }

  // A row not read must still be there: the store checks it with the writes.
  void requireStored(const Layout& l, const Key& key) {
    auto [sql, p] = presenceOf(l, key);
    st_.session.store().queueRowCheck(sql, p, ApplyReads::kCheckTag, 1);
  }

  // Whether an apply may do without reading the stored rows: its checks
  // need no more of them than the revision each write checks itself. So:
  // rows are only added or changed (a delete checks nothing in its own
  // write), no document changes its key, rows carry their revision, and
  // the session's rights do not follow a record's creator.
  bool fetchedStandsForStored(const DataPacket& delta) {
    if (!cfg_.audit) return false;
    if (cfg_.rights && st_.session.rights().followsCreator()) return false;
    auto carries = [](const std::vector<FieldDef>& f) {
      return std::any_of(f.begin(), f.end(),
                         [&](const FieldDef& d) { return sameText(d.name, "FLAG"); });
    };
    if (!carries(delta.fields)) return false;
    const Key fixedKeys = cfg_.forced ? cfg_.forced(st_) : Key{};
    for (const auto& row : delta.rows) {
      if (row.status == UpdateStatus::Deleted) return false;
      RowView r(delta.fields, row);
      if (row.status == UpdateStatus::Modified &&
          keyOf(cfg_.head, r, true, &fixedKeys) != keyOf(cfg_.head, r, false, &fixedKeys))
        return false;
      for (size_t i = 0; i < delta.fields.size(); ++i) {
        if (delta.fields[i].type != FieldType::DataSet) continue;
        if (!carries(delta.fields[i].children)) return false;
        for (const auto& rows : row.nested)
          for (const auto& line : rows)
            if (line.status == UpdateStatus::Deleted) return false;
      }
    }
    return true;
  }

  // r: the delta row, whose fetched values stand for the stored ones while
  // assumeStored_.
  Stored loadStored(const Layout& l, const Key& key, const RowView* r = nullptr) {
    if (assumeStored_ && r) return fetchedOf(*r);
    if (auto it = prefetched_.find(storedKey(l, key)); it != prefetched_.end()) {
      Stored s = std::move(it->second);
      prefetched_.erase(it);  // used once: a later write may change the row
      return s;
    }
    // Through the session's view: only rows this session may see.
    std::string sql = "SELECT * FROM " + l.table + " WHERE 1=1";
    Params p;
    for (const auto& [k, v] : key) {
      sql += " AND " + k + " = ?";
      p.push_back(v);
    }
    auto c = st_.session.store().query(sql, p);
    if (!c->next()) return Stored{};
    return storedOf(*c, columnNamesOf(*c));
  }

  // Whether the row is (still) there for this session.
  bool stillStored(const Layout& l, const Key& key) {
    auto [sql, p] = presenceOf(l, key);
    return st_.session.store().query(sql, p)->next();
  }

  // A table and key values as one map key (lengths first: values may hold
  // any character).
  static std::string storedKey(const Layout& l, const Key& key) {
    std::string k = l.table;
    for (const auto& [n, v] : key) {
      const std::string t = text(v);
      k += '|' + std::to_string(t.size()) + ':' + t;
    }
    return k;
  }

  // The stored rows the apply will check, read before its first write with
  // one statement per table (and chunk): those of edited and deleted heads,
  // of heads whose lines change, and of those lines while their head keeps
  // its key (else they move with it first). A row not found here is looked
  // for on its own when needed, as before.
  void planStored(const DataPacket& delta, ApplyReads& reads) {
    prefetched_.clear();
    const Key fixedKeys = cfg_.forced ? cfg_.forced(st_) : Key{};
    std::vector<Key> heads, lines;
    int nestedAt = -1, nestedOrd = 0;
    if (cfg_.body)
      for (size_t i = 0; i < delta.fields.size() && nestedAt < 0; ++i) {
        if (delta.fields[i].type != FieldType::DataSet) continue;
        if (sameText(delta.fields[i].name, cfg_.nestedName))
          nestedAt = static_cast<int>(i);
        else
          ++nestedOrd;
      }
    for (const auto& row : delta.rows) {
      if (row.status == UpdateStatus::Inserted) continue;
      RowView r(delta.fields, row);
      const bool unmodified = row.status == UpdateStatus::Unmodified;
      Key looked = keyOf(cfg_.head, r, !unmodified, &fixedKeys);
      heads.push_back(looked);
      if (row.status == UpdateStatus::Deleted || nestedAt < 0 ||
          nestedOrd >= static_cast<int>(row.nested.size()))
        continue;
      Key headKey = unmodified ? looked : keyOf(cfg_.head, r, false, &fixedKeys);
      if (headKey != looked) continue;
      Key link;
      for (const auto& [b, h] : cfg_.link)
        for (const auto& [k, v] : headKey)
          if (k == h) link.emplace_back(b, v);
      const auto& lineFields = delta.fields[nestedAt].children;
      for (const auto& line : row.nested[nestedOrd])
        if (line.status == UpdateStatus::Modified || line.status == UpdateStatus::Deleted)
          lines.push_back(keyOf(*cfg_.body, RowView(lineFields, line), true, &link));
    }
    planStoredOf(cfg_.head, heads, reads);
    if (cfg_.body) planStoredOf(*cfg_.body, lines, reads);
  }

  // One statement per key prefix (the lines of one document share it), the
  // last key column in a list: an index range however fresh the statistics.
  void planStoredOf(const Layout& l, const std::vector<Key>& keys, ApplyReads& reads) {
    constexpr size_t kRowsPerRead = 300;
    std::map<std::string, std::vector<const Key*>> byPrefix;
    for (const auto& k : keys) {
      if (k.empty()) continue;
      byPrefix[storedKey(l, Key(k.begin(), k.end() - 1))].push_back(&k);
    }
    for (const auto& [prefix, group] : byPrefix)
      for (size_t at = 0; at < group.size(); at += kRowsPerRead) {
        const Key& first = *group[at];
        std::string sql = "SELECT * FROM " + l.table + " WHERE ";
        Params p;
        for (size_t c = 0; c + 1 < first.size(); ++c) {
          sql += first[c].first + " = ? AND ";
          p.push_back(first[c].second);
        }
        std::string marks;
        for (size_t i = at; i < std::min(group.size(), at + kRowsPerRead); ++i) {
          marks += marks.empty() ? "?" : ", ?";
          p.push_back(group[i]->back().second);
        }
        // Through the session's view, as loadStored.
        sql += first.back().first + " IN (" + marks + ")";
        reads.add(std::move(sql), std::move(p), [this, &l](Cursor& c) {
          std::vector<int> at;
          for (const auto& k : l.keys)
            for (int i = 0; i < c.columnCount(); ++i)
              if (sameText(c.columnName(i), k)) {
                at.push_back(i);
                break;
              }
          if (at.size() != l.keys.size()) return;
          const std::vector<std::string> names = columnNamesOf(c);
          while (c.next()) {
            Key key;
            for (size_t k = 0; k < at.size(); ++k)
              key.emplace_back(l.keys[k], Variant(c.text(at[k])));
            prefetched_.emplace(storedKey(l, key), storedOf(c, names));
          }
        });
      }
  }

  static std::vector<std::string> columnNamesOf(const Cursor& c) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(c.columnCount()));
    for (int i = 0; i < c.columnCount(); ++i) names.push_back(c.columnName(i));
    return names;
  }

  // names: the cursor's column names (asked once per statement).
  static Stored storedOf(const Cursor& c, const std::vector<std::string>& names) {
    Stored s;
    s.found = true;
    s.values.reserve(names.size());
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      const std::string& n = names[static_cast<size_t>(i)];
      Variant v = c.value(i);
      if (n == "FLAG") s.flag = c.number(i);
      if (n == "CREATOR") s.creator = c.text(i);
      if (n == "USR_GROUP") s.group = c.text(i);
      if (n == "MODIFIER") s.modifier = c.text(i);
      if (n == "MODI_DATE") s.modiDate = c.text(i);
      if (n == "CREATE_DATE") s.createDate = c.text(i);
      s.values.emplace_back(n, std::move(v));
    }
    return s;
  }

  void requireRight(Action a, const Stored& s, uint32_t rowId) {
    if (!cfg_.rights) return;
    const Session& se = st_.session;
    if (!se.rights().allows(a, se.user(), s.creator, s.group)) {
      const char* what = a == Action::Add ? "新增" : (a == Action::Edit ? "修改" : "删除");
      throw RowError{rowId, std::string("您没有") + what + "本作业资料的权限", 3, {}};
    }
  }

  // Optimistic check: the row must still carry the revision that was fetched.
  void checkFlag(const Stored& s, const RowView& r, uint32_t rowId) {
    if (!s.found) throw RowError{rowId, kDeletedText, 4, {}};
    if (!cfg_.audit) return;
    // A revision that is not a finite number matches no stored one.
    Variant of = r.original("FLAG");
    double sent = of.isNumeric() ? of.toFloatDef(-1) : -1;
    if (!std::isfinite(sent) || !(std::fabs(sent - s.flag) <= 1e-9)) {
      std::string who = s.modifier.empty() ? s.creator : s.modifier;
      std::string when = s.modifier.empty() ? s.createDate : s.modiDate;
      throw RowError{rowId, "该资料已被 " + who + " 于 " + when + " 修改，请重新查询后再处理", 5,
                     s.values};
    }
  }

  std::vector<std::pair<std::string, Variant>> keyOf(
      const Layout& l, const RowView& r, bool orig,
      const std::vector<std::pair<std::string, Variant>>* linked) {
    std::vector<std::pair<std::string, Variant>> k;
    for (const auto& name : l.keys) {
      Variant v = orig ? r.original(name) : r.value(name);
      if (linked)
        for (const auto& [ln, lv] : *linked)
          if (ln == name) v = lv;
      k.emplace_back(name, Variant(text(v)));
    }
    return k;
  }

  // How a write held back by the store is told when it fails: the row's
  // error for a duplicate key or a row changed meanwhile, else the store's
  // message for the document.
  struct QueuedNote {
    uint32_t rowId = 0;
    uint32_t docId = 0;     // the document (head row) it belongs to
    std::string duplicate;  // empty: the store's message
    std::string changed;
    // The row a checked write changes: when it changed none, whether it
    // was deleted meanwhile rather than changed.
    const Layout* table = nullptr;
    Key key;
  };

  // Runs a write, or queues it when the apply gives up at its first error
  // (the store then sends many writes in one round trip).
  void write(const std::string& sql, const Params& p, QueuedNote note, int64_t expectChanged = -1) {
    Store& store = st_.session.store();
    if (!queueWrites_) {
      if (store.execute(sql, p) != expectChanged && expectChanged >= 0) {
        if (note.table && !stillStored(*note.table, note.key))
          throw RowError{note.rowId, kDeletedText, 4, {}};
        throw RowError{note.rowId, note.changed, 5, {}};
      }
      return;
    }
    note.docId = currentDoc_;
    notes_.push_back(std::move(note));
    store.queueWrite(sql, p, notes_.size() - 1, expectChanged);
  }

  // The error of the document whose queued write failed.
  UpdateError queuedError(const QueuedWriteError& e) {
    const QueuedNote* n = e.tag() < notes_.size() ? &notes_[e.tag()] : nullptr;
    if (n && e.kind() == QueuedWriteError::Kind::Duplicate && !n->duplicate.empty())
      return UpdateError{n->rowId, n->duplicate, "", 7, 0, {}};
    if (n && e.kind() == QueuedWriteError::Kind::RowCount) {
      if (n->table) countFailed_ = e.tag();
      return UpdateError{n->rowId, n->changed, "", 5, 0, {}};
    }
    return UpdateError{n ? n->docId : currentDoc_, e.what(), "", 1, 0, {}};
  }

  // After the rollback: a checked write that changed no row found it
  // deleted, not changed, when the row is gone now.
  void tellDeleted(ApplyResult& res) {
    const auto tag = std::exchange(countFailed_, std::nullopt);
    if (!tag || *tag >= notes_.size() || st_.session.store().inTransaction()) return;
    const QueuedNote* n = &notes_[*tag];
    for (auto& e : res.errors)
      if (e.rowId == n->rowId && e.errorCode == 5 && !stillStored(*n->table, n->key)) {
        e.message = kDeletedText;
        e.errorCode = 4;
        e.currentValues.clear();
      }
  }

  // A row error found while writes wait: a write queued before it may have
  // failed first, and the first failure is the one the client is told.
  std::optional<UpdateError> earlierQueuedError() {
    if (!queueWrites_) return std::nullopt;
    try {
      st_.session.store().flushWrites();
    } catch (const QueuedWriteError& e) {
      return queuedError(e);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }

  using Forced = std::vector<std::pair<std::string, Variant>>;

  // The columns of a new row's values: each one's layout column, or ~i
  // for the server's forced value i.
  struct InsertColumns {
    std::vector<int> layout;
    std::vector<std::string> forced;
    const std::string& name(const Layout& l, size_t k) const {
      const int ci = layout[k];
      return ci >= 0 ? l.cols[ci].name : forced[~ci];
    }
  };

  // The values an insert writes; `cols` gets their columns.
  Params insertValues(const Layout& l, const RowView& r, const Forced& forced, uint32_t rowId,
                      InsertColumns* cols) {
    Params p;
    p.reserve(l.cols.size() + forced.size());
    for (size_t ci = 0; ci < l.cols.size(); ++ci) {
      const Col& c = l.cols[ci];
      if (!c.expr.empty()) continue;
      bool isForced = false;
      for (const auto& [fn, fv] : forced)
        if (fn == c.name) isForced = true;
      int fi = r.column(ci, c.name);
      if (isForced || fi < 0) continue;
      if (cols) cols->layout.push_back(static_cast<int>(ci));
      p.push_back(storeValue(c, r.valueAt(fi), rowId));
    }
    for (const auto& [fn, fv] : forced) {
      if (cols) {
        cols->layout.push_back(~static_cast<int>(cols->forced.size()));
        cols->forced.push_back(fn);
      }
      p.push_back(fv);
    }
    return p;
  }

  static std::string marksOf(size_t n) {
    std::string m = "(";
    for (size_t i = 0; i < n; ++i) m += i ? ", ?" : "?";
    return m + ")";
  }

  // New rows sharing one column list (see InsertColumns).
  struct NewLine {
    uint32_t rowId;
    Params values;
  };
  static constexpr size_t kRowsPerWrite = 50;

  // The text insertSql made last for some columns and rows: a window sends
  // the same fields and mostly the same empty ones with every save.
  struct InsertText {
    std::vector<int> layout;
    std::vector<std::string> forced;
    std::vector<char> wanted;  // the columns kept before admit
    std::vector<char> keep;
    size_t rows = 0;
    std::string sql;
  };

  // The INSERT of `n` rows from `at`, their values moved to `p`. A column
  // NULL in all of them is left out where that stores the same NULL: most
  // columns of a document are empty, and each named one costs the store.
  std::string insertSql(const Layout& l, const InsertColumns& cols, std::vector<NewLine>& rows,
                        size_t at, size_t n, Params& p, InsertText& last) {
    const std::vector<bool>& may = (&l == &cfg_.head ? headLeftOut_ : bodyLeftOut_).cols;
    std::vector<char> keep(cols.layout.size(), 1);
    bool leaves = false;
    for (size_t k = 0; k < keep.size(); ++k) {
      const int ci = cols.layout[k];
      if (ci < 0 || static_cast<size_t>(ci) >= may.size() || !may[ci]) continue;
      bool allNull = true;
      for (size_t i = 0; allNull && i < n; ++i) allNull = rows[at + i].values[k].isNull();
      if (allNull) keep[k] = 0;
      leaves = leaves || allNull;
    }
    if (last.sql.empty() || last.rows != n || last.wanted != keep || last.layout != cols.layout ||
        last.forced != cols.forced) {
      last.wanted = keep;
      size_t kept = 0;
      auto listOf = [&] {
        std::string list;
        kept = 0;
        for (size_t k = 0; k < keep.size(); ++k) {
          if (!keep[k]) continue;
          if (kept++) list += ", ";
          list += cols.name(l, k);
        }
        return list;
      };
      std::string list = listOf();
      if (leaves && !st_.leftOut.admit(l.table, list)) {
        keep.assign(keep.size(), 1);
        list = listOf();
      }
      const std::string one = marksOf(kept);
      std::string sql = "INSERT INTO main." + l.table + " (" + list + ") VALUES " + one;
      for (size_t i = 1; i < n; ++i) sql += ", " + one;
      last.layout = cols.layout;
      last.forced = cols.forced;
      last.keep = keep;
      last.rows = n;
      last.sql = std::move(sql);
    }
    const std::vector<char>& kept = last.keep;
    p.reserve(p.size() + n * kept.size());
    for (size_t i = 0; i < n; ++i) {
      auto& v = rows[at + i].values;
      for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k]) p.push_back(std::move(v[k]));
    }
    return last.sql;
  }

  InsertText& insertTextOf(const Layout& l) { return &l == &cfg_.head ? headInsert_ : bodyInsert_; }

  // duplicate: when set, the insert may be queued and this is its error.
  void insertRow(const Layout& l, const RowView& r, const Forced& forced, uint32_t rowId,
                 const std::string& duplicate = {}) {
    InsertColumns cols;
    std::vector<NewLine> row;  // moved in: a list initialiser would copy the values
    row.push_back({rowId, insertValues(l, r, forced, rowId, &cols)});
    Params p;
    const std::string sql = insertSql(l, cols, row, 0, 1, p, insertTextOf(l));
    if (duplicate.empty())
      st_.session.store().execute(sql, p);
    else
      write(sql, p, {rowId, 0, duplicate, {}, nullptr, {}});
  }

  // Lines written together: any failure of such a write sends the apply
  // back to one statement a row, which names the line at fault.
  void insertRows(const Layout& l, const InsertColumns& cols, std::vector<NewLine>&& lines) {
    for (size_t at = 0; at < lines.size(); at += kRowsPerWrite) {
      const size_t n = std::min(kRowsPerWrite, lines.size() - at);
      Params p;
      const std::string sql = insertSql(l, cols, lines, at, n, p, bodyRowsInsert_);
      write(sql, p, {lines[at].rowId, 0, {}, {}, nullptr, {}});
    }
  }

  // What an update sets: columns and values.
  struct Change {
    std::vector<std::string> cols;
    Params values;
  };

  // The audit columns of creation: never changed by an update.
  static bool isCreation(const std::string& name) {
    return name == "COMPANY" || name == "CREATOR" || name == "USR_GROUP" || name == "CREATE_DATE";
  }

  // s: the stored row; one not read keeps its creation columns unset.
  Change changeOf(const Layout& l, const RowView& r, const Forced& forced, const Stored& s,
                  uint32_t rowId) {
    Change ch;
    for (size_t ci = 0; ci < l.cols.size(); ++ci) {
      const Col& c = l.cols[ci];
      int fi = r.column(ci, c.name);
      if (!c.expr.empty() || !r.changedAt(fi)) continue;
      bool isForced = s.assumed && cfg_.audit && isCreation(c.name);
      for (const auto& [fn, fv] : forced)
        if (fn == c.name) isForced = true;
      if (isForced) continue;
      ch.cols.push_back(c.name);
      ch.values.push_back(storeValue(c, r.valueAt(fi), rowId));
    }
    for (const auto& [fn, fv] : forced) {
      ch.cols.push_back(fn);
      ch.values.push_back(fv);
    }
    return ch;
  }

  // duplicate: the error of a duplicate key (empty: the store's message).
  // flag: the stored revision.
  void updateRow(const Layout& l, Change ch, const Key& key, double flag, uint32_t rowId,
                 const std::string& duplicate = {}) {
    if (ch.cols.empty()) return;
    std::string set;
    for (const auto& c : ch.cols) set += (set.empty() ? "" : ", ") + c + " = ?";
    Params& p = ch.values;
    std::string sql = "UPDATE main." + l.table + " SET " + set + " WHERE ";
    std::string w = "COMPANY = ?";
    p.push_back(Variant(st_.session.company()));
    for (const auto& [k, v] : key) {
      w += " AND " + k + " = ?";
      p.push_back(v);
    }
    if (cfg_.audit) {
      w += " AND FLAG = ?";
      p.push_back(Variant(flag));
    }
    // The revision is checked again by the write itself: someone may have
    // changed the row since it was read.
    write(sql + w, p, {rowId, 0, duplicate, kChangedText, &l, key}, 1);
  }

  struct ChangedLine {
    uint32_t rowId;
    Params values;  // what is set (the columns are the group's)
    Key key;
    double flag;
  };

  // The type a value list's column must be told (its values have none).
  static const char* castOf(const Layout& l, const std::string& name) {
    for (const auto& c : l.cols)
      if (c.name == name)
        return isTextType(c.type) ? "TEXT" : isIntegerType(c.type) ? "BIGINT" : "DOUBLE PRECISION";
    return "TEXT";
  }

  // Lines setting the same columns, with one statement: each line's key
  // and revision must match, and the store fails the write unless every
  // line was changed.
  void updateRows(const Layout& l, const std::vector<std::string>& set,
                  std::vector<ChangedLine>& lines) {
    if (lines.size() == 1) {
      ChangedLine& one = lines[0];
      return updateRow(l, {set, std::move(one.values)}, one.key, one.flag, one.rowId);
    }
    std::string row = "(", names, assign, where = l.table + ".COMPANY = ?";
    auto column = [&](const std::string& name, const std::string& alias) {
      row += std::string(row.size() > 1 ? ", " : "") + "CAST(? AS " + castOf(l, name) + ")";
      names += (names.empty() ? "" : ", ") + alias;
    };
    for (size_t i = 0; i < set.size(); ++i) {
      column(set[i], "s" + std::to_string(i));
      assign += (assign.empty() ? "" : ", ") + set[i] + " = kv_v.s" + std::to_string(i);
    }
    for (size_t i = 0; i < l.keys.size(); ++i) {
      column(l.keys[i], "k" + std::to_string(i));
      where += " AND " + l.table + "." + l.keys[i] + " = kv_v.k" + std::to_string(i);
    }
    if (cfg_.audit) {
      column("FLAG", "kv_flag");
      where += " AND " + l.table + ".FLAG = kv_v.kv_flag";
    }
    row += ")";
    for (size_t at = 0; at < lines.size(); at += kRowsPerWrite) {
      const size_t n = std::min(kRowsPerWrite, lines.size() - at);
      std::string values;
      Params p;
      for (size_t i = 0; i < n; ++i) {
        values += (i ? ", " : "") + row;
        const ChangedLine& line = lines[at + i];
        p.insert(p.end(), line.values.begin(), line.values.end());
        for (const auto& [k, v] : line.key) p.push_back(v);
        if (cfg_.audit) p.emplace_back(line.flag);
      }
      p.push_back(Variant(st_.session.company()));
      write("UPDATE main." + l.table + " SET " + assign + " FROM (VALUES " + values +
                ") AS kv_v (" + names + ") WHERE " + where,
            p, {lines[at].rowId, 0, {}, kChangedText, nullptr, {}}, static_cast<int64_t>(n));
    }
  }

  void deleteRow(const Layout& l, const std::vector<std::pair<std::string, Variant>>& key) {
    // Every document table carries the company: a session writes only its own.
    std::string w = "COMPANY = ?";
    Params p{Variant(st_.session.company())};
    for (const auto& [k, v] : key) {
      w += " AND " + k + " = ?";
      p.push_back(v);
    }
    write("DELETE FROM main." + l.table + " WHERE " + w, p, {});
  }

  // Rows sharing all key columns but the last, with one statement.
  void deleteRows(const Layout& l, const std::vector<Key>& keys) {
    const Key& first = keys[0];
    const bool shared = std::all_of(keys.begin(), keys.end(), [&](const Key& k) {
      return k.size() == first.size() && std::equal(first.begin(), first.end() - 1, k.begin());
    });
    if (keys.size() == 1 || !shared) {
      for (const auto& k : keys) deleteRow(l, k);
      return;
    }
    for (size_t at = 0; at < keys.size(); at += kRowsPerWrite) {
      const size_t n = std::min(kRowsPerWrite, keys.size() - at);
      std::string w = "COMPANY = ?";
      Params p{Variant(st_.session.company())};
      for (size_t c = 0; c + 1 < first.size(); ++c) {
        w += " AND " + first[c].first + " = ?";
        p.push_back(first[c].second);
      }
      std::string marks;
      for (size_t i = 0; i < n; ++i) {
        marks += i ? ", ?" : "?";
        p.push_back(keys[at + i].back().second);
      }
      write("DELETE FROM main." + l.table + " WHERE " + w + " AND " + first.back().first + " IN (" +
                marks + ")",
            p, {});
    }
  }

  // A time stamp the client set: a date, or a date and time of day.
  static std::string stampOf(const RowView& r, const char* name) {
    const Col stamp{name, FieldType::String, 17, "", 0, TextKind::Stamp};
    Variant v = storeValue(stamp, r.value(name), r.row().rowId);
    return v.isNull() ? std::string() : v.toString();
  }

  std::vector<std::pair<std::string, Variant>> auditOnInsert(const RowView& r) {
    const Session& s = st_.session;
    std::vector<std::pair<std::string, Variant>> f;
    if (cfg_.forced)
      for (auto& x : cfg_.forced(st_)) f.push_back(x);
    if (!cfg_.audit) return f;
    std::string created = stampOf(r, "CREATE_DATE");
    f.emplace_back("COMPANY", Variant(s.company()));
    f.emplace_back("CREATOR", Variant(s.user()));
    f.emplace_back("USR_GROUP", Variant(s.group()));
    f.emplace_back("CREATE_DATE", Variant(created.empty() ? Session::today() : created));
    f.emplace_back("FLAG", Variant(1.0));
    return f;
  }

  std::vector<std::pair<std::string, Variant>> auditOnUpdate(const RowView& r, const Stored& s) {
    std::vector<std::pair<std::string, Variant>> f;
    if (cfg_.forced)
      for (auto& x : cfg_.forced(st_)) f.push_back(x);
    if (!cfg_.audit) return f;
    std::string md = stampOf(r, "MODI_DATE");
    f.emplace_back("MODIFIER", Variant(st_.session.user()));
    f.emplace_back("MODI_DATE", Variant(md.empty() ? Session::today() : md));
    f.emplace_back("FLAG", Variant(std::fmod(s.flag + 1, 1000.0)));
    // The audit columns of creation never change (a row not read keeps
    // them by not setting them).
    if (s.assumed) return f;
    f.emplace_back("COMPANY", Variant(st_.session.company()));
    f.emplace_back("CREATOR", Variant(s.creator));
    f.emplace_back("USR_GROUP", Variant(s.group));
    for (const auto& [n, v] : s.values)
      if (n == "CREATE_DATE") f.emplace_back(n, v);
    return f;
  }

  std::string nextNumber(const Layout& l, const RowView& r) {
    // The last key column is numbered within the others.
    const std::string& numCol = l.keys.back();
    int width = 4;
    for (const auto& c : l.cols)
      if (c.name == numCol) width = c.size;
    std::string sql =
        "SELECT MAX(CAST(" + numCol + " AS INTEGER)) FROM main." + l.table + " WHERE COMPANY = ?";
    Params p{Variant(st_.session.company())};
    for (size_t i = 0; i + 1 < l.keys.size(); ++i) {
      sql += " AND " + l.keys[i] + " = ?";
      p.push_back(Variant(text(r.value(l.keys[i]))));
    }
    auto c = st_.session.store().query(sql, p);
    long long next = (c->next() && !c->isNull(0) ? static_cast<long long>(c->number(0)) : 0) + 1;
    std::string s = std::to_string(next);
    if (static_cast<int>(s.size()) < width) s = std::string(width - s.size(), '0') + s;
    return s;
  }

  // One try of an apply; nullopt when its rows written together failed
  // (then nothing of it is kept).
  std::optional<ApplyResult> applyOnce(const DataPacket& delta, int maxErrors, bool together);
  void applyHead(const std::vector<FieldDef>& hf, const PacketRow& row);
  // head: the stored head the lines belong to (empty for a new document);
  // its owner decides the rights a line change needs.
  void applyBody(const std::vector<FieldDef>& bf, const PacketRows& rows,
                 const std::vector<std::pair<std::string, Variant>>& headKey, const Stored& head);

  std::shared_ptr<ServerState> keep_;
  ServerState& st_;
  DocConfig cfg_;
  // Of the apply running now.
  RowCheck check_;
  bool queueWrites_ = false;
  // Lines of a document written with one statement for all new, one for
  // all changed (by the columns they set) and one for all deleted lines.
  bool together_ = false;
  bool assumeStored_ = false;
  std::vector<QueuedNote> notes_;
  std::optional<uint64_t> countFailed_;                 // a note's tag, see tellDeleted
  std::unordered_map<std::string, Stored> prefetched_;  // storedKey -> row, see planStored
  uint32_t currentDoc_ = 0;
  std::vector<FieldDef> fields_;
  std::vector<ReadAs> headRead_, bodyRead_;
  std::unique_ptr<Cursor> cursor_;
  std::vector<int> headMap_;
  const std::vector<FieldDef>* headMapFor_ = nullptr;
  ColumnMapCache headMaps_, bodyMaps_;
  // Which layout columns an insert may leave out (see LeftOutColumns).
  struct LeftOutOf {
    uint64_t generation = 0;
    std::vector<bool> cols;
  };
  LeftOutOf headLeftOut_, bodyLeftOut_;
  void knowLeftOut();
  InsertText headInsert_, bodyInsert_, bodyRowsInsert_;
  std::string where_, countSql_;
  int64_t rowsRead_ = 0;
  int64_t count_ = -1;
  bool done_ = true;
};

void DocProvider::applyHead(const std::vector<FieldDef>& hf, const PacketRow& row) {
  const Layout& l = cfg_.head;
  if (headMapFor_ != &hf) {
    headMap_ = headMaps_.of(l.cols, hf);
    headMapFor_ = &hf;
  }
  RowView r(hf, row, &headMap_);
  // Key columns the server fixes (scheme owner, program) are never taken
  // from the client.
  const std::vector<std::pair<std::string, Variant>> fixedKeys =
      cfg_.forced ? cfg_.forced(st_) : std::vector<std::pair<std::string, Variant>>{};
  const uint32_t id = row.rowId;
  std::vector<std::pair<std::string, Variant>> headKey;
  Stored headStored;
  const PacketRows* nested = nullptr;
  const std::vector<FieldDef>* nestedDefs = nullptr;
  if (cfg_.body) {
    int ni = r.index(cfg_.nestedName);
    if (ni >= 0) {
      DataPacket tmp;
      int ord = 0;
      for (int i = 0; i < ni; ++i)
        if (hf[i].type == FieldType::DataSet) ++ord;
      if (ord < static_cast<int>(row.nested.size())) {
        nested = &row.nested[ord];
        nestedDefs = &hf[ni].children;
      }
    }
  }

  switch (row.status) {
    case UpdateStatus::Inserted: {
      requireRight(Action::Add, Stored{}, id);
      if (check_) check_(r, false);
      auto forced = auditOnInsert(r);
      for (const auto& k : l.keys)
        if (text(r.value(k)).empty() &&
            std::none_of(forced.begin(), forced.end(), [&](auto& f) { return f.first == k; }))
          throw RowError{id, "栏位 " + k + " 不可空白", 6, {}};
      try {
        // A numbered document takes the next number when its own was taken
        // meanwhile: that insert must run at once.
        insertRow(l, r, forced, id,
                  st_.isSeq ? std::string() : std::string("资料已经存在，不可重复新增"));
        headKey = keyOf(l, r, false, &forced);
      } catch (const DuplicateKeyError&) {
        if (!st_.isSeq) throw RowError{id, "资料已经存在，不可重复新增", 7, {}};
        // The number was taken meanwhile: take the next free one.
        std::string num = nextNumber(l, r);
        forced.emplace_back(l.keys.back(), Variant(num));
        insertRow(l, r, forced, id);
        headKey = keyOf(l, r, false, &forced);
      }
      st_.lastSeqNo = text(headKey.back().second);
      break;
    }
    case UpdateStatus::Modified: {
      auto oldKey = keyOf(l, r, true, &fixedKeys);
      Stored s = loadStored(l, oldKey, &r);
      checkFlag(s, r, id);
      requireRight(Action::Edit, s, id);
      if (check_) check_(r, false);
      headKey = keyOf(l, r, false, &fixedKeys);
      updateRow(l, changeOf(l, r, auditOnUpdate(r, s), s, id), oldKey, s.flag, id);
      headStored = s;
      if (cfg_.body && headKey != oldKey) {
        // Lines follow a changed document key.
        std::string set, w = "COMPANY = ?";
        Params p;
        for (const auto& [b, h] : cfg_.link) {
          set += (set.empty() ? "" : ", ") + b + " = ?";
          for (const auto& [k, v] : headKey)
            if (k == h) p.push_back(v);
        }
        p.push_back(Variant(st_.session.company()));
        for (const auto& [b, h] : cfg_.link) {
          w += " AND " + b + " = ?";
          for (const auto& [k, v] : oldKey)
            if (k == h) p.push_back(v);
        }
        write("UPDATE main." + cfg_.body->table + " SET " + set + " WHERE " + w, p, {});
      }
      break;
    }
    case UpdateStatus::Deleted: {
      auto oldKey = keyOf(l, r, true, &fixedKeys);
      Stored s = loadStored(l, oldKey);
      checkFlag(s, r, id);
      requireRight(Action::Delete, s, id);
      deleteRow(l, oldKey);
      if (cfg_.body) {
        std::vector<std::pair<std::string, Variant>> bk;
        for (const auto& [b, h] : cfg_.link)
          for (const auto& [k, v] : oldKey)
            if (k == h) bk.emplace_back(b, v);
        deleteRow(*cfg_.body, bk);
      }
      return;  // the document's lines went with it
    }
    case UpdateStatus::Unmodified: {
      headKey = keyOf(l, r, false, &fixedKeys);
      Stored s = loadStored(l, headKey, &r);
      if (s.assumed) requireStored(l, headKey);
      if (!s.found) throw RowError{id, "该资料已被其他用户删除，请重新查询", 4, {}};
      if (nested && !nested->empty()) requireRight(Action::Edit, s, id);
      headStored = s;
      break;
    }
  }
  if (nested && nestedDefs) applyBody(*nestedDefs, *nested, headKey, headStored);
}

void DocProvider::applyBody(const std::vector<FieldDef>& bf, const PacketRows& rows,
                            const std::vector<std::pair<std::string, Variant>>& headKey,
                            const Stored& head) {
  const Layout& l = *cfg_.body;
  std::vector<std::pair<std::string, Variant>> link;
  for (const auto& [b, h] : cfg_.link)
    for (const auto& [k, v] : headKey)
      if (k == h) link.emplace_back(b, v);
  std::vector<int> colMap = bodyMaps_.of(l.cols, bf);
  InsertColumns insertCols;
  // Written together at the end of their pass (see together_).
  std::vector<Key> gone;
  std::map<std::vector<std::string>, std::vector<ChangedLine>> changed;
  std::vector<NewLine> added;
  // Deletes first, then changes, then new lines, so a line may take the key
  // another line gave up in the same apply.
  for (UpdateStatus pass :
       {UpdateStatus::Deleted, UpdateStatus::Modified, UpdateStatus::Inserted}) {
    for (const auto& row : rows) {
      if (row.status != pass) continue;
      RowView r(bf, row, &colMap);
      const uint32_t id = row.rowId;
      if (pass == UpdateStatus::Inserted) {
        if (check_) check_(r, true);
        auto forced = auditOnInsert(r);
        for (auto& x : link) forced.push_back(x);
        for (const auto& k : l.keys)
          if (text(r.value(k)).empty() &&
              std::none_of(link.begin(), link.end(), [&](auto& f) { return f.first == k; }))
            throw RowError{id, "单身栏位 " + k + " 不可空白", 6, {}};
        if (together_) {
          added.push_back(
              {id, insertValues(l, r, forced, id, added.empty() ? &insertCols : nullptr)});
          continue;
        }
        try {
          insertRow(l, r, forced, id, "单身资料重复: " + text(r.value(l.keys.back())));
        } catch (const DuplicateKeyError&) {
          throw RowError{id, "单身资料重复: " + text(r.value(l.keys.back())), 7, {}};
        }
        continue;
      }
      auto key = keyOf(l, r, true, &link);
      Stored s = loadStored(l, key, &r);
      if (pass == UpdateStatus::Deleted && !s.found) {
        // Someone removed the line first: what was asked for holds. Refusing
        // would leave the user no way to save the rest of the document.
        if (head.found) requireRight(Action::Delete, head, id);
        continue;
      }
      checkFlag(s, r, id);
      if (pass == UpdateStatus::Deleted) {
        // Removing lines deletes part of the document: the delete right,
        // whatever the head says.
        if (head.found) requireRight(Action::Delete, head, id);
        if (together_)
          gone.push_back(std::move(key));
        else
          deleteRow(l, key);
      } else {
        if (check_) check_(r, true);
        auto forced = auditOnUpdate(r, s);
        for (auto& x : link) forced.push_back(x);
        Change ch = changeOf(l, r, forced, s, id);
        // A line taking another key goes on its own: the order of key
        // changes decides which of them clash.
        const bool rekeyed = std::any_of(ch.cols.begin(), ch.cols.end(), [&](const auto& c) {
          return std::find(l.keys.begin(), l.keys.end(), c) != l.keys.end() &&
                 std::none_of(link.begin(), link.end(), [&](auto& f) { return f.first == c; });
        });
        if (together_ && !rekeyed && !ch.cols.empty()) {
          changed[std::move(ch.cols)].push_back({id, std::move(ch.values), std::move(key), s.flag});
          continue;
        }
        try {
          updateRow(l, std::move(ch), key, s.flag, id,
                    "单身资料重复: " + text(r.value(l.keys.back())));
        } catch (const DuplicateKeyError&) {
          throw RowError{id, "单身资料重复: " + text(r.value(l.keys.back())), 7, {}};
        }
      }
    }
    if (pass == UpdateStatus::Deleted && !gone.empty()) deleteRows(l, gone);
    if (pass == UpdateStatus::Modified)
      for (auto& [set, lines] : changed) updateRows(l, set, lines);
    if (pass == UpdateStatus::Inserted && !added.empty())
      insertRows(l, insertCols, std::move(added));
  }
}

void DocProvider::knowLeftOut() {
  Session& s = st_.session;
  st_.leftOut.useAccount(s.account());
  auto know = [&](const Layout& l, LeftOutOf& k) {
    if (k.generation == st_.leftOut.generation()) return;
    std::vector<std::string> names;
    for (const auto& c : l.cols) names.push_back(c.name);
    k.cols = st_.leftOut.of(s.store(), l.table, names);
    k.generation = st_.leftOut.generation();
  };
  know(cfg_.head, headLeftOut_);
  if (cfg_.body) know(*cfg_.body, bodyLeftOut_);
}

ApplyResult DocProvider::applyUpdates(const DataPacket& delta, int maxErrors) {
  if (st_.session.store().writesRowsTogether())
    if (auto res = applyOnce(delta, maxErrors, true)) return *res;
  return *applyOnce(delta, maxErrors, false);
}

std::optional<ApplyResult> DocProvider::applyOnce(const DataPacket& delta, int maxErrors,
                                                  bool together) {
  ApplyResult res;
  headMapFor_ = nullptr;
  // Documents change: the next count is counted again.
  st_.mainRowsRead = -1;
  Session& s = st_.session;
  s.requireConnected();
  // Read before the transaction: the store may then send all of it at once.
  knowLeftOut();
  Store& store = s.store();
  // With no error tolerated the first error rolls everything back, so a
  // savepoint per document is only needed when some errors are tolerated;
  // and then the writes may wait for the next round trip to the store.
  const bool partial = maxErrors != 0;
  queueWrites_ = !partial;
  together_ = together;
  notes_.clear();
  countFailed_.reset();
  // Lines written together cannot tell which of them failed: any error
  // ends such an apply, and it runs again one statement a row.
  struct Again {};
  auto done = [&] {
    check_ = {};
    prefetched_.clear();
  };
  store.begin();
  try {
    ApplyReads reads;
    check_ = cfg_.check ? cfg_.check(st_, delta, reads) : RowCheck{};
    // Rows written together on a store with held-back writes: the stored
    // rows are taken as fetched, and every write checks what it took (any
    // mismatch runs the apply again, reading them): one round trip a save.
    assumeStored_ = together && queueWrites_ && fetchedStandsForStored(delta);
    if (!assumeStored_) planStored(delta, reads);
    // Lines written together go back to one statement a row on any error:
    // reads that only confirm what the save says may then wait for its
    // held-back writes.
    reads.run(store, together && queueWrites_);
    for (const auto& row : delta.rows) {
      currentDoc_ = row.rowId;
      if (partial) store.savepoint("doc");
      try {
        applyHead(delta.fields, row);
        if (partial) store.release("doc");
      } catch (const QueuedWriteError& e) {
        if (together) throw Again{};
        res.errors.push_back(queuedError(e));
      } catch (const RowError& e) {
        if (together) throw Again{};
        if (partial) store.rollbackTo("doc");
        res.errors.push_back(earlierQueuedError().value_or(
            UpdateError{e.rowId, e.message, "", e.code, 0, e.current}));
      } catch (const std::exception& e) {
        if (together) throw Again{};
        if (partial) store.rollbackTo("doc");
        res.errors.push_back(
            earlierQueuedError().value_or(UpdateError{row.rowId, e.what(), "", 1, 0, {}}));
      }
      if (maxErrors >= 0 && static_cast<int>(res.errors.size()) > maxErrors) break;
    }
    res.errorCount = static_cast<int>(res.errors.size());
    if (maxErrors >= 0 && res.errorCount > maxErrors) {
      store.rollback();
      res.committed = false;
      tellDeleted(res);
    } else {
      try {
        store.commit();
        res.committed = true;
      } catch (const QueuedWriteError& e) {
        if (together) throw Again{};
        // A write sent with the commit failed: nothing of the apply is kept.
        store.rollback();
        res.errors.push_back(queuedError(e));
        res.errorCount = static_cast<int>(res.errors.size());
        res.committed = false;
        tellDeleted(res);
      }
    }
  } catch (const Again&) {
    done();
    store.rollback();
    return std::nullopt;
  } catch (...) {
    done();
    store.rollback();
    throw;
  }
  done();
  return res;
}

// Checks of component-group rows. The items the rows name are read with one
// statement per apply (at most 500 a statement), not one per row.
RowCheck checkComponentGroup(ServerState& st, const DataPacket& delta, ApplyReads& reads) {
  auto found = std::make_shared<std::unordered_set<std::string>>();
  auto asked = std::make_shared<std::unordered_set<std::string>>();
  std::vector<std::string> codes;
  auto note = [&](const std::string& code) {
    if (!code.empty() && asked->insert(code).second) codes.push_back(code);
  };
  int nestedAt = -1;
  for (size_t i = 0; i < delta.fields.size() && nestedAt < 0; ++i)
    if (delta.fields[i].type == FieldType::DataSet) nestedAt = static_cast<int>(i);
  // Only codes a row sets are checked (an edit of other columns reads none).
  const std::string anyParent(20, '*');
  for (const auto& row : delta.rows) {
    if (row.status == UpdateStatus::Deleted) continue;
    RowView head(delta.fields, row);
    if (head.changed("CC001") && text(head.value("CC001")) != anyParent)
      note(text(head.value("CC001")));
    if (nestedAt < 0 || row.nested.empty()) continue;
    for (const auto& line : row.nested[0]) {
      RowView r(delta.fields[nestedAt].children, line);
      if (line.status != UpdateStatus::Deleted && r.changed("CD003")) note(text(r.value("CD003")));
    }
  }
  for (size_t at = 0; at < codes.size(); at += 500) {
    std::string marks;
    // The table itself with the session's company: through the session's
    // view each check costs the store noticeably more.
    Params p{Variant(st.session.company())};
    const size_t end = std::min(codes.size(), at + 500);
    for (size_t i = at; i < end; ++i) {
      marks += marks.empty() ? "?" : ", ?";
      p.emplace_back(codes[i]);
    }
    // An item is one row of the company's list: all found, as many rows.
    std::vector<std::string> chunk(codes.begin() + static_cast<std::ptrdiff_t>(at),
                                   codes.begin() + static_cast<std::ptrdiff_t>(end));
    const auto rows = static_cast<int64_t>(chunk.size());
    reads.add(
        "SELECT MB001 FROM main.INVMB WHERE COMPANY = ? AND MB001 IN (" + marks + ")", std::move(p),
        [found](Cursor& c) {
          while (c.next()) found->insert(c.text(0));
        },
        ApplyReads::Expected{rows, [found, chunk = std::move(chunk)] {
                               found->insert(chunk.begin(), chunk.end());
                             }});
  }
  return [&st, found, asked](const RowView& r, bool body) {
    auto itemExists = [&](const std::string& code) {
      if (asked->count(code)) return found->count(code) > 0;
      return st.session.store()
          .query("SELECT 1 FROM INVMB WHERE MB001 = ?", {Variant(code)})
          ->next();
    };
    uint32_t id = r.row().rowId;
    if (!body) {
      std::string parent = text(r.value("CC001"));
      if (r.changed("CC001") && parent != std::string(20, '*') && !itemExists(parent))
        throw RowError{id, "主件品号 " + parent + " 不存在", 8, {}};
      return;
    }
    if (r.changed("CD003")) {
      std::string comp = text(r.value("CD003"));
      if (comp.empty() || !itemExists(comp))
        throw RowError{id, "元件品号 " + comp + " 不存在", 8, {}};
    }
    if (r.has("CD004") && r.value("CD004").toFloatDef(0) < -1e-10)
      throw RowError{id, "组成用量不可小于零", 9, {}};
    std::string eff = text(r.value("CD005")), exp = text(r.value("CD006"));
    if (!eff.empty() && !exp.empty() && eff >= exp)
      throw RowError{id, "生效日期必须早于失效日期", 10, {}};
  };
}

// Colour rows: one attribute text per coloured component, evaluated by the
// store from the program's colour-condition document.
class ColorProvider : public ServerProvider {
 public:
  explicit ColorProvider(std::shared_ptr<ServerState> st)
      : ServerProvider("pvdColor"), keep_(st), st_(*st) {
    addMethod("Open", [this](Args& a) {
      open(paramsFromVariant(a.empty() ? Variant() : a[0]));
      return Variant();
    });
    addMethod("GetNextPacket", [this](Args& a) {
      auto bytes = getNextPacket(a.empty() ? -1 : static_cast<int>(a[0].toInt())).serialize();
      return Variant(std::string(bytes.begin(), bytes.end()));
    });
    addMethod("ApplyUpdates", [](Args&) -> Variant { throw DispatchError("pvdColor 不接受修改"); });
    addMethod("RecordCount",
              [this](Args&) { return Variant(static_cast<long long>(recordCount())); });
  }

  struct Component {
    std::string name;
    std::string caseExpr;
  };

  static std::string attrText(const pugi::xml_node& c) {
    std::string t = "bkcolor=" + std::string(c.attribute("bkcolor").value()) +
                    ";colorx=" + c.attribute("colorx").value();
    if (std::string(c.attribute("bold").value()) == "Y") t += ";bold=Y";
    if (std::string(c.attribute("italic").value()) == "Y") t += ";italic=Y";
    return t;
  }

  static std::vector<Component> components(const pugi::xml_document& doc, const char* section) {
    std::vector<Component> out;
    std::string path = std::string("//colormanager/") + section + "/component[@enable=\"Y\"]";
    for (auto& xn : doc.select_nodes(path.c_str())) {
      pugi::xml_node comp = xn.node();
      std::string e;
      for (auto cond : comp.children("condition")) {
        std::string v = cond.attribute("value").value();
        if (v.find_first_not_of(" \t") == std::string::npos) continue;
        checkFragment(v, "颜色条件");
        e += " WHEN (" + v + ") THEN " + quoteText(attrText(cond));
      }
      std::string name = comp.attribute("name").value();
      bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
      });
      if (!ok) continue;
      out.push_back({name, e.empty() ? "''" : "CASE" + e + " ELSE '' END"});
    }
    return out;
  }

  void open(const ParamList& params) override {
    Session& s = st_.session;
    s.requireConnected();
    cursor_.reset();
    std::string where, order;
    for (size_t i = 0; i < params.size(); ++i) {
      const auto& [name, v] = params[i];
      if (sameText(name, "where") || (name.empty() && i == 0))
        where = text(v);
      else if (sameText(name, "order") || (name.empty() && i == 1))
        order = text(v);
    }
    checkFragment(where, "查询条件");
    checkFragment(order, "排序");
    std::string xml;
    auto c = s.store().query(
        "SELECT CL002 FROM main.KVCLR WHERE CL001 = ? AND CL000 IN (?, '') ORDER BY CL000 DESC "
        "LIMIT 1",
        {Variant(s.program()), Variant(s.company())});
    if (c->next()) xml = c->text(0);
    c.reset();
    pugi::xml_document doc;
    if (!xml.empty() && !doc.load_string(xml.c_str())) throw StoreError("颜色管理xml格式错误");
    head_ = components(doc, "head");
    body_ = components(doc, "body");
    fields_ = {{"CC001", FieldType::String, 20, AttrKey, {}},
               {"CC002", FieldType::String, 4, AttrKey, {}}};
    for (auto& h : head_) fields_.push_back({h.name, FieldType::String, 255, 0, {}});
    std::vector<FieldDef> bodyFields = {{"CD001", FieldType::String, 20, AttrKey, {}},
                                        {"CD002", FieldType::String, 4, AttrKey, {}},
                                        {"CD003", FieldType::String, 20, AttrKey, {}}};
    for (auto& b : body_) bodyFields.push_back({b.name, FieldType::String, 255, 0, {}});
    fields_.push_back({"qryBodyColor", FieldType::DataSet, 0, AttrHidden, bodyFields});
    std::string sql = "SELECT BOMMC.CC001, BOMMC.CC002";
    for (auto& h : head_) sql += ", " + h.caseExpr + " AS " + h.name;
    sql += " FROM BOMMC LEFT JOIN INVMB ON INVMB.MB001 = BOMMC.CC001";
    if (where.find_first_not_of(" \t\r\n") != std::string::npos) sql += " WHERE (" + where + ")";
    sql += " ORDER BY " + (order.find_first_not_of(" \t\r\n") == std::string::npos
                               ? std::string("BOMMC.CC001, BOMMC.CC002")
                               : order);
    bodySelect_ = "SELECT K.i, BOMMD.CD001, BOMMD.CD002, BOMMD.CD003";
    for (auto& b : body_) bodySelect_ += ", " + b.caseExpr + " AS " + b.name;
    bodySelect_ +=
        " FROM BOMMD JOIN BOMMC ON BOMMC.CC001 = BOMMD.CD001 AND BOMMC.CC002 = BOMMD.CD002 "
        "LEFT JOIN INVMB ON INVMB.MB001 = BOMMD.CD003";
    cursor_ = s.clientQuery(sql, {}, st_.topRows > 0 ? st_.topRows : kNoRowLimit, kStreamBytes);
    count_ = -1;
  }

  DataPacket getNextPacket(int maxRows) override {
    DataPacket p;
    p.fields = fields_;
    if (!cursor_) return p;
    Session& s = st_.session;
    s.store().restartLimits();
    if (maxRows == kProviderPacket) maxRows = packetRecordsOf(s);
    int n = 0;
    size_t bytes = 0;
    bool done = false;
    while ((maxRows < 0 || n < maxRows) && bytes < kPacketBytes && !done) {
      const size_t first = p.rows.size();
      while ((maxRows < 0 || n < maxRows) && p.rows.size() - first < kHeadsPerLineQuery) {
        if (!cursor_->next()) {
          done = true;
          break;
        }
        PacketRow r;
        for (int i = 0; i < cursor_->columnCount(); ++i)
          r.values.push_back(Variant(cursor_->text(i)));
        r.values.emplace_back();
        r.nested.emplace_back();
        p.rows.push_back(std::move(r));
        ++n;
      }
      readBodies(p.rows, first);
      for (size_t i = first; i < p.rows.size(); ++i) bytes += approxBytes(p.rows[i]);
    }
    p.complete = done;
    if (done) cursor_.reset();
    return p;
  }

  // The lines of a run of heads come with one statement. The heads' keys
  // are a numbered list the lines are joined to, so the store's own key
  // comparison decides which head a line belongs to and the number brings
  // it there.
  void readBodies(PacketRows& heads, size_t first) {
    const size_t count = heads.size() - first;
    if (count == 0) return;
    std::string values;
    Params keys;
    keys.reserve(count * 2);
    for (size_t h = 0; h < count; ++h) {
      const auto& v = heads[first + h].values;
      values += (h ? ", (" : "(") + std::to_string(h) + ", ?, ?)";
      keys.push_back(v[0]);
      keys.push_back(v[1]);
    }
    auto b = st_.session.clientQuery("WITH K(i, k0, k1) AS (VALUES " + values + ") " + bodySelect_ +
                                         " JOIN K ON BOMMD.CD001 = K.k0 AND BOMMD.CD002 = K.k1"
                                         " ORDER BY K.i, BOMMD.CD003",
                                     keys);
    while (b->next()) {
      const auto h = static_cast<size_t>(b->number(0));
      if (h >= count) continue;
      PacketRow lr;
      for (int i = 1; i < b->columnCount(); ++i) lr.values.push_back(Variant(b->text(i)));
      heads[first + h].nested[0].push_back(std::move(lr));
    }
  }

  ApplyResult applyUpdates(const DataPacket&, int) override {
    throw StoreError("pvdColor 不接受修改");
  }

  std::shared_ptr<Provider> newCursor() override { return std::make_shared<ColorProvider>(keep_); }

 private:
  std::shared_ptr<ServerState> keep_;
  ServerState& st_;
  std::vector<Component> head_, body_;
  std::vector<FieldDef> fields_;
  std::string bodySelect_;
  std::unique_ptr<Cursor> cursor_;
  int64_t count_ = -1;
};

}  // namespace

ServerProvider::ServerProvider(std::string name)
    : DispatchObject("TALUS01S." + name), name_(std::move(name)) {}

std::shared_ptr<ServerProvider> makeMainProvider(std::shared_ptr<ServerState> st) {
  DocConfig cfg;
  cfg.head = headLayout();
  cfg.body = bodyLayout();
  cfg.nestedName = "qryBody";
  cfg.link = {{"CD001", "CC001"}, {"CD002", "CC002"}};
  cfg.check = checkComponentGroup;
  cfg.keepsWhere = true;
  return std::make_shared<DocProvider>("pvdMain", std::move(st), std::move(cfg));
}

std::shared_ptr<ServerProvider> makeColorProvider(std::shared_ptr<ServerState> st) {
  return std::make_shared<ColorProvider>(std::move(st));
}

std::shared_ptr<ServerProvider> makeConSaveProvider(std::shared_ptr<ServerState> st) {
  DocConfig cfg;
  cfg.head = conSaveLayout();
  cfg.audit = false;
  cfg.rights = false;
  cfg.scope = [](ServerState& s) {
    std::string prog = s.conSaveProgram.empty() ? s.session.program() : s.conSaveProgram;
    return "DOCUS.PROGRAMME = " + quoteText(prog);
  };
  cfg.forced = [](ServerState& s) {
    std::string prog = s.conSaveProgram.empty() ? s.session.program() : s.conSaveProgram;
    return std::vector<std::pair<std::string, Variant>>{{"COMPANY", Variant(s.session.company())},
                                                        {"CREATOR", Variant(s.session.user())},
                                                        {"PROGRAMME", Variant(prog)}};
  };
  return std::make_shared<DocProvider>("pvdConSave", std::move(st), std::move(cfg));
}

int64_t countMainRows(ServerState& st, const std::string& where) {
  checkFragment(where, "查询条件");
  if (where == st.mainWhere && st.mainRowsRead >= 0) return st.mainRowsRead;
  // The item master is unique by item within the company, so the join
  // counts nothing twice: it is needed only when the condition reads it.
  std::string sql = "SELECT COUNT(*) FROM BOMMC";
  const bool readsItems =
      std::search(where.begin(), where.end(), "MB", "MB" + 2, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b;
      }) != where.end();
  if (readsItems) sql += " LEFT JOIN INVMB ON INVMB.MB001 = BOMMC.CC001";
  if (where.find_first_not_of(" \t\r\n") != std::string::npos) sql += " WHERE (" + where + ")";
  auto c = st.session.clientQuery(sql);
  int64_t n = c->next() ? static_cast<int64_t>(c->number(0)) : 0;
  return st.topRows > 0 && n > st.topRows ? st.topRows : n;
}

Variant applyResultToVariant(const ApplyResult& r) {
  std::vector<Variant> errs;
  for (const auto& e : r.errors)
    errs.push_back(
        Variant::arrayOf({Variant(static_cast<long long>(e.rowId)), Variant(e.message),
                          Variant(e.context), Variant(e.errorCode), Variant(e.previousError)}));
  return Variant::arrayOf(
      {Variant(r.errorCount), Variant(r.committed), Variant::arrayOf(std::move(errs))});
}

ApplyResult applyResultFromVariant(const Variant& v) {
  ApplyResult r;
  if (!v.isArray() || v.elementCount() < 3) throw DispatchError("apply result has the wrong shape");
  int lo = v.lowBound();
  r.errorCount = static_cast<int>(v[lo].toInt());
  r.committed = v[lo + 1].toBool();
  const Variant& errs = v[lo + 2];
  if (errs.isArray()) {
    for (int i = errs.lowBound(); i <= errs.highBound(); ++i) {
      const Variant& e = errs[i];
      if (!e.isArray() || e.elementCount() < 5)
        throw DispatchError("apply error has the wrong shape");
      int b = e.lowBound();
      r.errors.push_back(UpdateError{static_cast<uint32_t>(e[b].toInt()),
                                     e[b + 1].toString(),
                                     e[b + 2].toString(),
                                     static_cast<int>(e[b + 3].toInt()),
                                     static_cast<int>(e[b + 4].toInt()),
                                     {}});
    }
  }
  return r;
}

ParamList paramsFromVariant(const Variant& v) {
  ParamList p;
  if (!v.isArray()) {
    if (!v.isEmptyOrNull()) p.emplace_back("", v);
    return p;
  }
  for (int i = v.lowBound(); i <= v.highBound(); ++i) {
    const Variant& e = v[i];
    if (e.isArray() && e.elementCount() == 2) {
      p.emplace_back(e[e.lowBound()].toString(), e[e.lowBound() + 1]);
    } else {
      p.emplace_back("", e);
    }
  }
  return p;
}

Variant paramsToVariant(const ParamList& p) {
  std::vector<Variant> items;
  for (const auto& [n, v] : p) items.push_back(Variant::arrayOf({Variant(n), v}));
  return Variant::arrayOf(std::move(items));
}

}  // namespace kv::talus
