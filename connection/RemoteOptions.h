#pragma once
// Channel options for talus-server, the same for every connection of the
// process: TLS with the server certificate named by $KEELSON_TALUS_CA when
// set (ConnectionError when it cannot be read).

#include "proto/RemoteClient.h"

namespace kv {

RemoteClient::Options remoteOptions();

}  // namespace kv
