/*
 * Reads the client and server settings files into snapshot structs. Each loader first resets the
 * shared fields. Then locate finds the installation folder through RegistryFile, picks the
 * per-user Profile folder or the installation folder, and builds filePath; only then is the file
 * opened with IniFile and its keys copied into fields. Conversion modes are recomputed after the
 * code pages are read, and work-library folders are resolved against installPath last. The
 * keelson_ini helpers are the stateless pieces of that path.
 */
#include "services/KeelsonIni.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/CodePage.h"
#include "platform/RegistryFile.h"
#include "services/PasswordScrambler.h"
#include "services/TextUtils.h"

namespace kv {

namespace keelson_ini {

// The comparison is made on an upper-cased copy, so "y" and "True" count as true. "on", "2" and "
// Y" with a space are false, because nothing is trimmed here.
bool isTrueText(const std::string& text) {
  std::string t = UpperAscii(text);
  return t == "1" || t == "Y" || t == "YES" || t == "TRUE";
}

// The screen code page decides first. A UI page of "950" gives 2 whatever the system page is.
// "936" gives 4 only on a "950" system. Every other pair, including two equal pages, gives 0.
uint8_t uiConvertMode(const std::string& ui, const std::string& sys) {
  if (ui == "950") return 2;
  if (ui == "936" && sys == "950") return 4;
  return 0;
}

// Only the two crossed pairs convert: UI "950" with data "936" gives 2, and UI "936" with data
// "950" gives 1. Matching or unknown pages give 0.
uint8_t dbConvertMode(const std::string& ui, const std::string& db) {
  if (ui == "950" && db == "936") return 2;
  if (ui == "936" && db == "950") return 1;
  return 0;
}

namespace {
// Files written on the old platform may name folders with a drive or a share.
bool hasDriveOrShare(const std::string& v) {
  // An ASCII letter followed by ':' counts as a drive, so "C:" and "d:\x" both qualify; two
  // leading backslashes mark a share.
  bool drive = v.size() >= 2 && v[1] == ':' &&
               ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'));
  bool share = v.size() >= 2 && v[0] == '\\' && v[1] == '\\';
  return drive || share;
}
}  // namespace

// An empty value gives the installation folder itself. Drive and share values are kept as written
// and end with a backslash. Any other value gets a '/' ending unless it already ends in either
// slash. A leading '/' makes it absolute, and a single leading backslash is dropped before the
// value is appended to installPath. With "/opt/k/": "bin" gives "/opt/k/bin/", "\lib" gives
// "/opt/k/lib/", and "/srv/x" gives "/srv/x/".
std::string workFolder(const std::string& installPath, const std::string& value) {
  std::string v = value;
  if (v.empty()) return installPath;
  if (hasDriveOrShare(v)) {
    if (v.back() != '\\' && v.back() != '/') v += '\\';
    return v;
  }
  if (v.back() != '/' && v.back() != '\\') v += '/';
  if (v[0] == '/') return v;
  if (v[0] == '\\') v.erase(0, 1);
  return installPath + v;
}

std::string osUserName() {
  // sysconf returns -1 when no limit is known, and a 16384-byte buffer is used then. The effective
  // user's password entry wins. If the lookup fails or gives an empty name, USER from the
  // environment is used, and an empty string when USER is unset or empty too.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user && *user ? user : "";
}

}  // namespace keelson_ini

namespace {

namespace fs = std::filesystem;
using namespace keelson_ini;

std::string systemCodePageText() {
  unsigned cp = kv::systemCodePage();
  // Only 936 and 950 are kept as they are; every other system code page is reported as "437".
  return cp == 936 || cp == 950 ? std::to_string(cp) : "437";
}

void computeModes(KeelsonIniCommon& c) {
  c.uiConvertMode = uiConvertMode(c.uiCodePage, c.systemCodePage);
  c.dbConvertMode = dbConvertMode(c.uiCodePage, c.dbCodePage);
}

// Puts every shared field back to its starting value, so the UI code page ends up equal to the
// system page. The modes are recomputed from these defaults so that they hold valid values even
// when locate fails afterwards.
void reset(KeelsonIniCommon& c) {
  c.installPath.clear();
  c.settingsPath.clear();
  c.profileType = "0";
  c.userName = "Default";
  c.uiCodePage = "936";
  c.dbCodePage = "936";
  c.systemCodePage = systemCodePageText();
  c.uiCodePage = c.systemCodePage;
  c.supportCallBack = false;
  c.filePath.clear();
  computeModes(c);
}

enum class Locate { NoKey, NoFolder, Found };

// Registry, installation folder, settings folder and file path.
Locate locate(KeelsonIniCommon& c, const char* pathValue, const char* fileName) {
  // NoKey means the registry key cannot be opened, and NoFolder means its path value is empty; in
  // both cases filePath stays empty. installPath and profileType are read before the emptiness
  // check, so they hold whatever the registry had.
  auto key = RegistryFile::openKey();
  if (!key) return Locate::NoKey;
  c.installPath = key->readString(pathValue);
  c.profileType = key->readString("ProfileType");
  if (c.installPath.empty()) return Locate::NoFolder;
  if (c.installPath.back() != '/') c.installPath += '/';
  // Any ProfileType other than empty or "0" looks in Profile/<user>/ under the installation
  // folder, for example "/opt/k/Profile/ann/". userName takes the OS name only in this branch.
  if (!c.profileType.empty() && c.profileType != "0") {
    std::string user = osUserName();
    c.settingsPath = c.installPath + "Profile/" + user + "/";
    c.userName = user;
  } else {
    c.settingsPath = c.installPath;
  }
  c.filePath = c.settingsPath + fileName;
  std::error_code ec;
  // With no regular file in the profile folder, the installation folder's file is used, but
  // userName keeps the OS name. The error_code overload keeps a filesystem error from throwing;
  // such an error simply counts as no file.
  if (!fs::is_regular_file(c.filePath, ec)) {
    c.settingsPath = c.installPath;
    c.filePath = c.settingsPath + fileName;
  }
  return Locate::Found;
}

std::vector<std::string> workFolders(const IniFile& ini, const std::string& installPath,
                                     const char* defaultFolder) {
  // Each line of the WorkDLLPath section is taken after its first '=', or whole when it has none,
  // and resolved with workFolder; for example "1=bin" gives installPath + "bin/". An empty or
  // missing section yields the single default folder under installPath.
  std::vector<std::string> lines = ini.readSectionValues("WorkDLLPath");
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    out.push_back(workFolder(installPath, eq == std::string::npos ? line : line.substr(eq + 1)));
  }
  if (out.empty()) out.push_back(installPath + defaultFolder);
  return out;
}

int64_t readInt(const IniFile& ini, const char* section, const char* key, int64_t def) {
  return ini.readInteger(section, key, def);
}

}  // namespace

TKeelsonIniC::TKeelsonIniC() { load(); }

bool TKeelsonIniC::load() {
  reset(*this);
  errorCode.clear();
  // On NoKey or NoFolder the fields keep their reset values and servers and workDllPaths are left
  // untouched; only NoKey sets an error code.
  switch (locate(*this, "ClientPath", "KeelsonC.ini")) {
    case Locate::NoKey:
      errorCode = "E;000015";
      return false;
    case Locate::NoFolder:
      return false;
    case Locate::Found:
      break;
  }
  IniFile ini(filePath);
  langType = ini.readString("Client Components", "LangType", "ENG");
  productVersion = ini.readString("ProductVersion", "Version", "");
  createGifBeforeSendSL = ini.readString("UserDefine", "CreateGifBeforeSendSL", "Y");
  // The UI code page defaults to the system page that reset computed; the data page defaults to
  // "936".
  uiCodePage = ini.readString("CodePage", "UICodePage", systemCodePage);
  dbCodePage = ini.readString("CodePage", "DBCodePage", "936");
  supportCallBack =
      isTrueText(UpperAscii(ini.readString("Server Information", "SupportCallBack", "0")));
  // The whole list is trimmed before splitting, so spaces around individual semicolons stay part
  // of the server names.
  std::string computers = Trim(ini.readString("Server Information", "ComputerName", "127.0.0.1"));
  int64_t port = readInt(ini, "Server Information", "ServerPort", 211);
  // The raw section lines, key=value text included, are kept only for the empty-server-list return
  // below.
  std::vector<std::string> rawWork = ini.readSectionValues("WorkDLLPath");
  static const char* kMessageKeys[4] = {"AutoCheckNewMsg", "CheckInterval", "PopupMsg",
                                        "LoginCheck"};
  static const char* kMessageDefaults[4] = {"1", "1", "1", "0"};
  // The four keys and their defaults pair by position with messageCenter's slots.
  for (int i = 0; i < 4; ++i)
    messageCenter[i] =
        ini.readString("TaskMessageCenter Setting", kMessageKeys[i], kMessageDefaults[i]);

  // This runs after both code pages are read and replaces the modes that reset computed from the
  // defaults.
  computeModes(*this);

  // Only one trailing ';' is dropped. "a;b;" becomes "a;b", while "a;;" becomes "a;" and still
  // yields an empty second server name.
  if (!computers.empty() && computers.back() == ';') computers.pop_back();
  if (computers.empty()) {
    errorCode = "E;000016";
    workDllPaths = rawWork;
    return false;
  }
  // Rows are fixed at 0..1 and columns start at 0..0. Each further column is added with
  // redimPreserve before it is written. For "srv1;srv2" with port 211, column 0 holds "srv1"/211
  // and column 1 holds "srv2"/211. The loop ends when find returns npos, and substr then takes the
  // rest of the string.
  servers = Variant::array2(0, 1, 0, 0);
  std::string rest = computers;
  int column = 0;
  while (true) {
    size_t p = rest.find(';');
    std::string piece = rest.substr(0, p);
    if (column > 0) servers.redimPreserve(column);
    servers.at(0, column) = Variant(piece);
    servers.at(1, column) = Variant(static_cast<long long>(port));
    if (p == std::string::npos) break;
    rest.erase(0, p + 1);
    ++column;
  }
  // The client's default work folder is C_PKG/ under the installation folder.
  workDllPaths = workFolders(ini, installPath, "C_PKG/");
  return true;
}

TKeelsonIniS::TKeelsonIniS() { load(); }

bool TKeelsonIniS::load() {
  reset(*this);
  errorCode.clear();
  switch (locate(*this, "ServerPath", "KeelsonS.ini")) {
    case Locate::NoKey:
      errorCode = "E;000015";
      return false;
    case Locate::NoFolder:
      return false;
    case Locate::Found:
      break;
  }
  IniFile ini(filePath);
  const char* dbe = "DBE Setting";
  const char* pwd = "DBPasswordCtrl";
  // The bounds are 0..3 by 0..7. Row 0 is the main database and row 1 the temporary one. Row 2
  // holds the password control server's name, server port and client socket port, with the code
  // order in column 3. Row 3 holds the Ect alias, user and password. Cells not written here stay
  // as array2 created them.
  dbSettings = Variant::array2(0, 3, 0, 7);
  // The lambdas capture ini and dbSettings by reference and are used only within this call. text
  // stores a string, and integer stores the value as long long.
  auto text = [&](int r, int c, const char* section, const char* key, const char* def) {
    dbSettings.at(r, c) = Variant(ini.readString(section, key, def));
  };
  auto integer = [&](int r, int c, const char* section, const char* key, int64_t def) {
    dbSettings.at(r, c) = Variant(static_cast<long long>(readInt(ini, section, key, def)));
  };
  // password unscrambles the value of a DBE Setting key before storing it.
  auto password = [&](int r, int c, const char* key) {
    dbSettings.at(r, c) = Variant(UnscramblePassword(ini.readString(dbe, key, "")));
  };

  productVersion = ini.readString("ProductVersion", "Version", "");
  uiCodePage = ini.readString("CodePage", "UICodePage", systemCodePage);
  dbCodePage = ini.readString("CodePage", "DBCodePage", "936");
  text(0, 1, dbe, "MainUserName", "sa");
  // The main password's key; files of some installations name it MainPassword.
  dbSettings.at(0, 2) = Variant(UnscramblePassword(ini.valueExists(dbe, "XXXXXX")
                                                       ? ini.readString(dbe, "XXXXXX", "")
                                                       : ini.readString(dbe, "MainPassword", "")));
  text(0, 0, dbe, "MainAlias", "Pelion");
  text(0, 3, dbe, "MainDBType", "MSSQL");
  text(0, 4, dbe, "MainDBName", "");
  text(0, 5, dbe, "MainServerName", "");
  systemControlAddress = ini.readString(dbe, "SystemControlAddress", "");
  otherSystemControlAddress = ini.readString(dbe, "OtherSystemControlAddress", "");
  integer(0, 6, dbe, "MainConnectionTimeOut", 300);
  integer(0, 7, dbe, "MainCommandTimeOut", 3000);
  text(1, 0, dbe, "TempAlias", "PelionTemp");
  text(1, 1, dbe, "TempUserName", "sa");
  password(1, 2, "TempPassword");
  text(1, 3, dbe, "TempDBType", "PARADOX");
  text(1, 4, dbe, "TempDBName", "");
  text(1, 5, dbe, "TempDriverName", "PostgreSQL");
  integer(1, 6, dbe, "TempConnectionTimeOut", 300);
  integer(1, 7, dbe, "TempCommandTimeOut", 3000);
  // The password control server name is trimmed, unlike the other text cells.
  dbSettings.at(2, 0) = Variant(Trim(ini.readString(pwd, "ComputerName", "")));
  integer(2, 1, pwd, "ServerPort", 211);
  integer(2, 2, pwd, "ClientSocketPort", 1024);
  // SupportCallBack is read here from DBPasswordCtrl, not from the Server Information section that
  // the client uses.
  supportCallBack = isTrueText(UpperAscii(ini.readString(pwd, "SupportCallBack", "0")));
  text(2, 3, dbe, "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN");
  text(3, 0, dbe, "EctAlias", "EDIDATA");
  text(3, 1, dbe, "EctUserName", "sa");
  text(3, 2, dbe, "EctPassword", "");

  // These lines must follow the Main reads above. Blank or whitespace-only control addresses fall
  // back to MainServerName, and dbKind comes from MainDBType: "ORACLE" gives 1, "DB2" gives 2, and
  // "MSSQL" gives 0.
  std::string mainServer = dbSettings.at(0, 5).toString();
  if (Trim(systemControlAddress).empty()) systemControlAddress = mainServer;
  if (Trim(otherSystemControlAddress).empty()) otherSystemControlAddress = mainServer;
  std::string dbType = dbSettings.at(0, 3).toString();
  dbKind = SameTextAscii(dbType, "ORACLE") ? 1 : SameTextAscii(dbType, "DB2") ? 2 : 0;

  computeModes(*this);
  // S_PKG/ is the server's default work folder.
  workDllPaths = workFolders(ini, installPath, "S_PKG/");
  return true;
}

}  // namespace kv
