#pragma once
// A provider over an in-memory packet: hands out rows in packets and records
// the deltas it receives; rows can be rejected by a rule.

#include <functional>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Provider.h"

namespace kv::test {

class FakeProvider : public Provider {
 public:
  explicit FakeProvider(DataPacket data) : data_(std::move(data)) {}

  void open(const ParamList& params) override {
    lastParams = params;
    next_ = 0;
    ++opens;
  }
  DataPacket getNextPacket(int maxRows) override {
    DataPacket pk;
    pk.fields = data_.fields;
    asked.push_back(maxRows);
    size_t n = data_.rows.size() - next_;
    if (maxRows >= 0 && static_cast<size_t>(maxRows) < n) n = static_cast<size_t>(maxRows);
    if (cap > 0 && static_cast<size_t>(cap) < n) n = static_cast<size_t>(cap);
    pk.rows.assign(data_.rows.begin() + static_cast<std::ptrdiff_t>(next_),
                   data_.rows.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    pk.complete = next_ >= data_.rows.size();
    ++packets;
    return pk;
  }
  ApplyResult applyUpdates(const DataPacket& delta, int maxErrors) override {
    // The delta crosses the wire in its binary form.
    deltas.push_back(DataPacket::deserialize(delta.serialize()));
    ApplyResult r;
    collect(deltas.back().fields, deltas.back().rows, r);
    r.errorCount = static_cast<int>(r.errors.size());
    r.committed = maxErrors < 0 || r.errorCount <= maxErrors;
    return r;
  }
  int64_t recordCount() override { return static_cast<int64_t>(data_.rows.size()); }

  // Returns an error message for a rejected row, empty to accept it.
  std::function<std::string(const std::vector<FieldDef>&, const PacketRow&)> reject;
  std::vector<DataPacket> deltas;
  ParamList lastParams;
  int opens = 0, packets = 0;
  // At most this many rows a packet whatever is asked (0: no limit), as a
  // server whose packets are bounded in bytes.
  int cap = 0;
  std::vector<int> asked;  // the row counts asked for, in order

 private:
  void collect(const std::vector<FieldDef>& fields, const PacketRows& rows, ApplyResult& r) {
    for (const auto& row : rows) {
      if (reject) {
        std::string msg = reject(fields, row);
        if (!msg.empty()) {
          UpdateError e;
          e.rowId = row.rowId;
          e.message = msg;
          e.context = "test";
          e.errorCode = 42;
          e.previousError = 7;
          r.errors.push_back(e);
        }
      }
      size_t k = 0;
      for (const auto& f : fields)
        if (f.type == FieldType::DataSet) collect(f.children, row.nested[k++], r);
    }
  }
  DataPacket data_;
  size_t next_ = 0;
};

// Heads (CC001, CC002, CC003, FLAG, qryBody) with lines (CD001, CD003, CD004).
inline DataPacket documentPacket(int heads, int linesPerHead) {
  DataPacket pk;
  FieldDef body{"qryBody", FieldType::DataSet, 0, 0, {}};
  body.children = {{"CD001", FieldType::String, 20, AttrKey, {}},
                   {"CD003", FieldType::String, 20, 0, {}},
                   {"CD004", FieldType::Float, 0, 0, {}}};
  pk.fields = {{"CC001", FieldType::String, 20, AttrKey | AttrRequired, {}},
               {"CC002", FieldType::String, 4, 0, {}},
               {"CC003", FieldType::String, 255, 0, {}},
               {"FLAG", FieldType::Float, 0, 0, {}},
               body};
  for (int h = 0; h < heads; ++h) {
    PacketRow r;
    std::string key = "H" + std::to_string(h);
    r.values = {Variant(key), Variant("G" + std::to_string(h % 3)), Variant("remark"), Variant(0.0),
                Variant()};
    r.nested.emplace_back();
    for (int l = 0; l < linesPerHead; ++l) {
      PacketRow line;
      line.values = {Variant(key), Variant("L" + std::to_string(l)), Variant(1.5 * (l + 1))};
      r.nested[0].push_back(std::move(line));
    }
    pk.rows.push_back(std::move(r));
  }
  return pk;
}

}  // namespace kv::test
