#pragma once
// The component-group heads as the server sends them, made up in memory,
// and the plain table model the view benchmarks take as their reference:
// the packet's values, turned into text when a cell is asked for.

#include <QAbstractTableModel>
#include <QString>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/DataPacket.h"

namespace kv::bench {

// The head layout of the component-group list with its look-up columns and
// the audit columns (hidden, as the windows show them by default).
inline DataPacket fetchedHeads(int rows) {
  DataPacket pk;
  pk.fields = {
      {"CC001", FieldType::String, 20, AttrKey, {}}, {"CC001C1", FieldType::String, 60, 0, {}},
      {"CC001C2", FieldType::String, 60, 0, {}},     {"CC002", FieldType::String, 10, AttrKey, {}},
      {"CC003", FieldType::String, 255, 0, {}},      {"COMPANY", FieldType::String, 10, 0, {}},
      {"CREATOR", FieldType::String, 10, 0, {}},     {"USR_GROUP", FieldType::String, 10, 0, {}},
      {"CREATE_DATE", FieldType::String, 17, 0, {}}, {"MODIFIER", FieldType::String, 10, 0, {}},
      {"MODI_DATE", FieldType::String, 17, 0, {}},   {"FLAG", FieldType::Float, 0, 0, {}}};
  const char* names[] = {"主板组件", "电源模块", "外壳冲压件", "散热风扇", "控制面板"};
  const char* specs[] = {"230x180mm", "12V 5A", "SPCC 1.0", "80x80x25", "黑色 ABS"};
  std::mt19937 rng(7);
  pk.rows.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "P%07d", i);
    PacketRow r;
    r.values = {Variant(std::string(key)),
                Variant(std::string(names[rng() % 5])),
                Variant(std::string(specs[rng() % 5])),
                Variant("G" + std::to_string(rng() % 50)),
                Variant("备注 " + std::to_string(rng() % 100000)),
                Variant("KVN01"),
                Variant("ZHANGSAN"),
                Variant("G01"),
                Variant("20240105093000000"),
                Variant(""),
                Variant(""),
                Variant(1.0)};
    pk.rows.push_back(std::move(r));
  }
  return pk;
}

// The reference: a plain model over the fetched rows, showing the columns
// `shown` (indexes into the packet's fields).
class PacketModel : public QAbstractTableModel {
 public:
  PacketModel(const DataPacket& pk, std::vector<int> shown) : pk_(pk), shown_(std::move(shown)) {}
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(pk_.rows.size());
  }
  int columnCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(shown_.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const Variant& v = pk_.rows[static_cast<size_t>(i.row())]
                           .values[static_cast<size_t>(shown_[static_cast<size_t>(i.column())])];
    return QString::fromStdString(v.toString());
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromStdString(
        pk_.fields[static_cast<size_t>(shown_[static_cast<size_t>(s)])].name);
  }

 private:
  const DataPacket& pk_;
  std::vector<int> shown_;
};

}  // namespace kv::bench
