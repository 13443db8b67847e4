#pragma once
// One client of the application server: log-in, the server object, the head
// dataset with its nested lines. Remote to talus-server, or (port 0) a server
// object made in process, for a client beside an embedded server.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "connection/ConnectArgs.h"
#include "platform/ClassRegistry.h"
#include "platform/ProviderHost.h"
#include "platform/dataset/ClientDataSet.h"
#include "proto/RemoteClient.h"

namespace kv::test {

struct RemoteDocClient {
  // `host`: the name a TLS server's certificate gives.
  RemoteDocClient(int port, const std::string& user, RemoteClient::Options options = {},
                  const std::string& account = "DEMO", const std::string& host = "127.0.0.1")
      : user(user) {
    if (port) {
      remote = RemoteClient::connect(host, port, options);
      remote->login(user, "demo");
      server = remote->createObject("TALUS01S.Class1");
    } else {
      server = ClassRegistry::instance().create("TALUS01S.Class1");
    }
    Variant args = connectArgs("BOMI21", user, "KVN01", account);
    Variant rc = server->call("Connect", {args});
    if (rc.toInt() != 0)
      throw std::runtime_error("Connect refused for " + user + ": " +
                               server->getProperty("LastError").toString());
    if (auto* host = dynamic_cast<ProviderHost*>(server.get())) {
      main.setProvider(host->providerByName("pvdMain"));
    } else {
      auto provider = std::dynamic_pointer_cast<Provider>(
          server->call("GetProvider", {Variant("pvdMain")}).toObject());
      if (!provider) throw std::runtime_error("the server object has no pvdMain");
      main.setProvider(provider);
    }
    main.packetRecords = 40;
    main.OnReconcileError = [this](ClientDataSet&, ReconcileRow&, const UpdateError& e, UpdateKind,
                                   ReconcileAction& a) {
      rejected.push_back(e.message);
      a = ReconcileAction::Cancel;
    };
  }
  void open(const std::string& where) {
    main.close();
    main.params() = {{"where", Variant(where)}, {"order", Variant("")}};
    main.open();
    if (!body.active()) {
      body.setDataSetField(&main.fieldByName("qryBody"));
      body.open();
    }
  }
  void bumpFlag(ClientDataSet& ds) {
    ds.fieldByName("FLAG").setAsFloat(std::fmod(ds.fieldByName("FLAG").asFloat() + 1, 1000));
  }
  // A new document with `lines` lines; the line quantities are 1..lines.
  void appendDocument(const std::string& parent, const std::string& group,
                      const std::string& remark, int lines) {
    main.append();
    main.fieldByName("CC001").setAsString(parent);
    main.fieldByName("CC002").setAsString(group);
    main.fieldByName("CC003").setAsString(remark);
    main.fieldByName("FLAG").setAsFloat(1);
    main.post();
    for (int i = 0; i < lines; ++i) {
      body.append();
      body.fieldByName("CD001").setAsString(std::string(20, '~'));
      body.fieldByName("CD002").setAsString("~~~~");
      char item[16];
      std::snprintf(item, sizeof item, "C%06d", firstComponent + i);  // distinct components
      body.fieldByName("CD003").setAsString(item);
      body.fieldByName("CD004").setAsFloat(i + 1);
      body.fieldByName("CD005").setAsString("20260101");
      body.fieldByName("FLAG").setAsFloat(1);
      body.post();
    }
  }

  // First component item code number of the data set (demo: C000401 on).
  int firstComponent = 401;
  std::string user;
  std::shared_ptr<RemoteClient> remote;  // none in process
  std::shared_ptr<Dispatch> server;
  ClientDataSet main{"cdsMain"};
  ClientDataSet body{"cdsBody1"};
  std::vector<std::string> rejected;
};

}  // namespace kv::test
