#pragma once
// What talus-server needs from the server settings file and its command line.

#include <string>
#include <vector>

#include "server/ClientLimits.h"

namespace kv::talus {

struct DaemonConfig {
  std::string listenAddress = "127.0.0.1";  // other addresses need TLS
  int port = 211;
  std::string databaseKind = "SQLITE";  // SQLITE or POSTGRESQL
  std::string account = "DEMO";         // the database account logged-in users are checked in
  std::string dataFolder;               // SQLite files; empty: the default folder
  // PostgreSQL
  std::string pgHost, pgDatabase, pgUser, pgPassword;
  std::string pgDsn;  // [Talus] PgDsn: a libpq connection string, wins over the fields
  int pgPort = 5432;
  int connectTimeoutSeconds = 300;
  int commandTimeoutSeconds = 3000;
  int idleMinutes = 15;         // sessions idle longer are dropped
  int maxSessionsPerUser = 32;  // log-ins of one user at a time
  // Client statements: the work one call may do (CPU seconds on SQLite,
  // each statement's time on PostgreSQL) and the wall time it may take.
  int queryTimeLimitSeconds = 5;
  int queryWaitLimitSeconds = 120;
  // TLS (required when listening on anything but this computer)
  bool tls = false;
  std::string certificateFile, keyFile;
  std::string settingsFile;  // the file read, for messages
  std::string errorCode;     // the loader's error code, when any

  // Reads KeelsonS.ini through the server settings loader (registry file →
  // ServerPath → KeelsonS.ini) and the daemon's own [Talus] section.
  static DaemonConfig load();
  // Applies "--name value" options over the file's values; returns false and
  // sets `error` on a bad option.
  bool applyArguments(const std::vector<std::string>& args, std::string& error);
  // Empty when the settings may be served; else why not (plain text off
  // this computer, limits that make no sense).
  std::string refusal() const;
  // The client statement limits these settings give every new session.
  ClientLimits clientLimits() const;
};

}  // namespace kv::talus
