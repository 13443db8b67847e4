#pragma once
// The remote providers of the application server. Each is a kv::Provider
// (used directly when the server runs in process) and a late-bound object
// whose byte-level members carry the same calls over a transport:
//   Open(params)            params: 1-D array of [name, value] pairs or of values
//   GetNextPacket(n)        -> text holding DataPacket::serialize bytes
//   ApplyUpdates(bytes, m)  -> [errorCount, committed, errors]; an error is
//                              [rowId, message, context, code, previousError]
//   RecordCount()           -> integer

#include <memory>
#include <string>

#include "platform/Dispatch.h"
#include "platform/dataset/Provider.h"
#include "server/LeftOutColumns.h"

namespace kv::talus {

class Session;
class ServerState;

// Converts between the transport form and the C++ form.
Variant applyResultToVariant(const ApplyResult& r);
ApplyResult applyResultFromVariant(const Variant& v);
ParamList paramsFromVariant(const Variant& v);
Variant paramsToVariant(const ParamList& p);

class ServerProvider : public DispatchObject, public Provider {
 public:
  explicit ServerProvider(std::string name);
  const std::string& providerName() const { return name_; }

 private:
  std::string name_;
};

// Shared state of one server object that its providers read. Providers
// hold it by shared pointer: a provider (and its cursor) that a client keeps
// after releasing the server object still has its session.
class ServerState {
 public:
  explicit ServerState(Session& s) : session(s) {}
  explicit ServerState(std::shared_ptr<Session> s) : session(*s), owned_(std::move(s)) {}
  Session& session;
  int64_t topRows = 0;                      // SetTopRow; 0 = no limit
  bool isSeq = false;                       // SetIsSeq
  std::string lastSeqNo;                    // WhatIs("SEQNO")
  std::string mainWhere;                    // last condition of pvdMain, for GetRecCount
  int64_t mainRowsRead = -1;                // its rows once its cursor was read to the end
  std::string conSaveUser, conSaveProgram;  // LoadTable
  LeftOutColumns leftOut;                   // of the inserts on this session's store

 private:
  std::shared_ptr<Session> owned_;
};

std::shared_ptr<ServerProvider> makeMainProvider(std::shared_ptr<ServerState> st);
std::shared_ptr<ServerProvider> makeColorProvider(std::shared_ptr<ServerState> st);
std::shared_ptr<ServerProvider> makeConSaveProvider(std::shared_ptr<ServerState> st);

// Rows of the component-group heads matching a condition (GetRecCount).
int64_t countMainRows(ServerState& st, const std::string& where);

}  // namespace kv::talus
