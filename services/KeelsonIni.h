#pragma once
// Loaders of the client (KeelsonC.ini) and server (KeelsonS.ini) settings.
// The installation folder comes from the registry key
// HKEY_LOCAL_MACHINE\Software\KVN\Keelson (ClientPath or ServerPath); the
// file is read in that folder, or in Profile/<user>/ below it when per-user
// profiles are on (ProfileType other than "0") and the user has a file there.
// A loader reads everything in its constructor and is a snapshot afterwards;
// construct one per use. Folders end with "/".
//
// Failures leave the fields at their starting values and show as
// `errorCode`: "E;000015" when the registry key cannot be opened,
// "E;000016" (client) when the server list is empty.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Variant.h"

namespace kv {

// Fields both loaders share, in the order of the files' own description.
struct KeelsonIniCommon {
  std::string installPath;   // ends with "/" once loaded
  std::string settingsPath;  // folder the file was read from
  std::string profileType = "0";
  std::string userName = "Default";
  std::string uiCodePage = "936";
  std::string dbCodePage = "936";
  std::string systemCodePage;  // "936", "950" or "437"
  uint8_t uiConvertMode = 0;   // 0, 2 (Big5 screen) or 4 (GB screen on a Big5 system)
  uint8_t dbConvertMode = 0;   // 0, 1 (GB screen, Big5 data) or 2 (Big5 screen, GB data)
  bool supportCallBack = false;
  std::string filePath;
};

class TKeelsonIniC : public KeelsonIniCommon {
 public:
  TKeelsonIniC();

  // One column per server: row 0 the address, row 1 the port.
  Variant servers;
  std::string errorCode;
  std::string langType;
  std::vector<std::string> workDllPaths;
  std::string productVersion;
  std::string createGifBeforeSendSL;
  // AutoCheckNewMsg, CheckInterval, PopupMsg, LoginCheck.
  std::string messageCenter[4];

 private:
  bool load();
};

class TKeelsonIniS : public KeelsonIniCommon {
 public:
  TKeelsonIniS();

  // Bounds [0..3, 0..7]; see the server file's keys.
  Variant dbSettings;
  std::string errorCode;
  std::vector<std::string> workDllPaths;
  std::string productVersion;
  uint8_t dbKind = 0;  // 0 other, 1 Oracle, 2 DB2
  std::string systemControlAddress;
  std::string otherSystemControlAddress;

 private:
  bool load();
};

// Helpers the loaders use, open for tests and tools.
namespace keelson_ini {
// "1", "Y", "YES", "TRUE" in any case.
bool isTrueText(const std::string& text);
// Conversion modes from the code pages.
uint8_t uiConvertMode(const std::string& uiCodePage, const std::string& systemCodePage);
uint8_t dbConvertMode(const std::string& uiCodePage, const std::string& dbCodePage);
// A work-library folder value made absolute against the installation folder.
std::string workFolder(const std::string& installPath, const std::string& value);
// The operating system's name of the current user.
std::string osUserName();
}  // namespace keelson_ini

}  // namespace kv
