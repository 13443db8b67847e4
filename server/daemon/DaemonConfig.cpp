/*
 * Builds the daemon's settings in layers: the struct's defaults, then the loader's database
 * settings grid, then the [Talus] section of the same file, then command-line options. Each later
 * layer overwrites the earlier one. refusal() judges whatever values it finds when called, and
 * clientLimits() turns the two query limits into a new session's limits.
 */
#include "server/daemon/DaemonConfig.h"

#include <charconv>

#include "platform/IniFile.h"
#include "server/LogInGate.h"
#include "services/KeelsonIni.h"
#include "services/TextUtils.h"

namespace kv::talus {

namespace {

// Accepts only a whole decimal string in 0..65535: "80x" leaves trailing characters and "70000" is
// out of range, so both fail and leave `out` unchanged.
bool toPort(const std::string& s, int& out) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0 || v > 65535) return false;
  out = v;
  return true;
}

}  // namespace

DaemonConfig DaemonConfig::load() {
  DaemonConfig c;
  TKeelsonIniS ini;
  c.errorCode = ini.errorCode;
  c.settingsFile = ini.filePath;
  const Variant& g = ini.dbSettings;
  // Reads cell (i, j) of the settings grid; when the loader gave no array, every cell is a
  // default-constructed Variant.
  auto cell = [&](int i, int j) -> Variant {
    if (!g.isArray()) return {};
    return g.at(i, j);
  };
  IniFile file(ini.filePath);
  // Only an explicit database type selects PostgreSQL; the embedded store is
  // the default (the loader's "MSSQL" default names no store we have).
  if (file.valueExists("DBE Setting", "MainDBType"))
    c.databaseKind = UpperAscii(cell(0, 3).toString());
  std::string name = cell(0, 4).toString();
  // An empty name keeps the default account, yet pgDatabase below takes the name even when it is
  // empty.
  if (!name.empty()) c.account = name;
  c.pgHost = cell(0, 5).toString();
  c.pgUser = cell(0, 1).toString();
  c.pgPassword = cell(0, 2).toString();
  c.pgDatabase = name;
  c.connectTimeoutSeconds = static_cast<int>(cell(0, 6).toIntDef(300));
  c.commandTimeoutSeconds = static_cast<int>(cell(0, 7).toIntDef(3000));
  c.port = static_cast<int>(cell(2, 1).toIntDef(211));

  // These keys fall back to the values already in c, so a missing key keeps the struct default;
  // PgDsn, DataFolder and the TLS keys fall back to fixed empty or false values instead.
  c.listenAddress = file.readString("Talus", "ListenAddress", c.listenAddress);
  c.pgPort = static_cast<int>(file.readInteger("Talus", "PgPort", c.pgPort));
  c.pgDsn = file.readString("Talus", "PgDsn", "");
  c.dataFolder = file.readString("Talus", "DataFolder", "");
  c.idleMinutes = static_cast<int>(file.readInteger("Talus", "IdleMinutes", c.idleMinutes));
  c.maxSessionsPerUser =
      static_cast<int>(file.readInteger("Talus", "MaxSessionsPerUser", c.maxSessionsPerUser));
  c.queryTimeLimitSeconds =
      static_cast<int>(file.readInteger("Talus", "QueryTimeLimit", c.queryTimeLimitSeconds));
  c.queryWaitLimitSeconds =
      static_cast<int>(file.readInteger("Talus", "QueryWaitLimit", c.queryWaitLimitSeconds));
  c.tls = file.readBool("Talus", "TLS", false);
  c.certificateFile = file.readString("Talus", "CertificateFile", "");
  c.keyFile = file.readString("Talus", "KeyFile", "");
  return c;
}

bool DaemonConfig::applyArguments(const std::vector<std::string>& args, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      // An option last in the list with no value after it fails rather than reading past args; ++i
      // consumes the value so the loop skips it.
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--port") {
      if (!value(v)) return false;
      if (!toPort(v, port)) {
        error = "bad port '" + v + "'";
        return false;
      }
    } else if (a == "--listen") {
      if (!value(listenAddress)) return false;
    } else if (a == "--data") {
      if (!value(dataFolder)) return false;
    } else if (a == "--account") {
      if (!value(account)) return false;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  return true;
}

std::string DaemonConfig::refusal() const {
  if (idleMinutes < 1) return "IdleMinutes must be at least 1";
  if (maxSessionsPerUser < 1) return "MaxSessionsPerUser must be at least 1";
  if (queryTimeLimitSeconds < 1) return "QueryTimeLimit must be at least 1 (seconds)";
  // The wait limit is wall time for a whole call, so it may not be shorter than the work limit: 5
  // s of work with a 3 s wait is refused.
  if (queryWaitLimitSeconds < queryTimeLimitSeconds)
    return "QueryWaitLimit must be at least QueryTimeLimit (seconds)";
  if (!tls && !isLoopbackAddress(listenAddress))
    return "listening on " + listenAddress +
           " needs TLS ([Talus] TLS=1, CertificateFile, KeyFile): passwords and data would cross "
           "the network in plain text";
  return {};
}

ClientLimits DaemonConfig::clientLimits() const {
  ClientLimits l = ClientLimits::defaults();
  l.timeout = std::chrono::seconds(queryTimeLimitSeconds);
  l.waitLimit = std::chrono::seconds(queryWaitLimitSeconds);
  return l;
}

}  // namespace kv::talus
