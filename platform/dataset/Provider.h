#pragma once
// Provider: where a client dataset gets its rows and sends its changes.
//
// The application server implements it over its storage; the client side
// implements it as a proxy over the wire (the packets cross as
// DataPacket::serialize bytes). A client dataset uses it as follows:
//
//   open(params)            once per open of the dataset (parameters: the
//                           where-condition, the order, ... as the server
//                           defines them), starts a new result set;
//   getNextPacket(n)        the next n rows (n < 0: all remaining rows;
//                           kProviderPacket: the provider's own packet size),
//                           with the metadata in every packet; `complete`
//                           false while more rows remain. A provider may send
//                           fewer rows than asked (a packet has a size limit
//                           on the wire), never more;
//   recordCount()           total rows of the result set, -1 when unknown;
//   applyUpdates(delta, m)  applies a delta packet (DataPacket::isDelta) in
//                           one transaction. With more than m rejected rows
//                           (m < 0: no limit) nothing is committed. Returns
//                           the rejected rows, each naming the delta row by
//                           its rowId, and whether the rest was committed.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/DataPacket.h"

namespace kv {

using ParamList = std::vector<std::pair<std::string, Variant>>;

// Rows per packet as the provider sees fit: the application server answers
// with its MAX_RECORD; a provider without a size of its own sends all rows,
// as for any negative count.
inline constexpr int kProviderPacket = -2;

// One rejected delta row.
struct UpdateError {
  uint32_t rowId = 0;  // PacketRow::rowId of the delta row
  std::string message;
  std::string context;
  int errorCode = 0;
  int previousError = 0;
  // The row as the server holds it now (field name -> value), when known;
  // used by the Refresh reconcile action.
  std::vector<std::pair<std::string, Variant>> currentValues;
};

struct ApplyResult {
  int errorCount = 0;
  // True when the rows that were not rejected are stored; false when the
  // whole transaction was rolled back (for example too many errors).
  bool committed = true;
  std::vector<UpdateError> errors;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual void open(const ParamList& params) = 0;
  virtual DataPacket getNextPacket(int maxRows) = 0;
  virtual ApplyResult applyUpdates(const DataPacket& delta, int maxErrors) = 0;
  virtual int64_t recordCount() { return -1; }
  virtual void close() {}
  // A provider of its own for one more result set read at the same time
  // (its open/getNextPacket do not disturb this one's); null when the
  // provider keeps one result set only.
  virtual std::shared_ptr<Provider> newCursor() { return nullptr; }
};

}  // namespace kv
