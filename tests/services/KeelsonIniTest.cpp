/*
 * Checks how TKeelsonIniC and TKeelsonIniS load their settings. Each constructor reads the
 * installation folder from the registry file written by the fixture, then reads KeelsonC.ini or
 * KeelsonS.ini there, and keeps fixed starting values for anything missing or unreadable. The
 * client and server helpers write the registry key and the settings file in one call, so a test
 * can rewrite both and build a fresh object to see the new result. The cases cover registry
 * errors, defaults, file values, code page conversion modes, per-user profile folders, work
 * library folders, the SupportCallBack truth rule and the server database table with scrambled
 * passwords.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "services/KeelsonIni.h"
#include "services/PasswordScrambler.h"

using namespace kv;
using namespace kv::test;

namespace {

// Adds an installation folder under the per-test root and pins the system code page to 936 and the
// clock to one fixed day, so code page cases and log file names come out the same on every
// machine.
class KeelsonIni : public EnvFixture {
 protected:
  void SetUp() override {
    EnvFixture::SetUp();
    install = root / "inst";
    fs::create_directories(install);
    setSystemCodePage(936);
    setClockOverride(encodeDate(2024, 3, 15).value());
  }
  // ClientPath points at the installation folder unless the caller gives it. The registry file is
  // rewritten whole, so values from an earlier call do not carry over.
  void client(const std::string& text, std::map<std::string, std::string> reg = {}) {
    if (!reg.count("ClientPath")) reg["ClientPath"] = install.string();
    writeRegistry(reg);
    writeAll(install / "KeelsonC.ini", text);
  }
  // Same as client for the server side, but ServerPath gets a trailing slash. ServerDefaults still
  // expects a single separator in filePath, so the loader accepts the folder with or without one.
  void server(const std::string& text, std::map<std::string, std::string> reg = {}) {
    if (!reg.count("ServerPath")) reg["ServerPath"] = install.string() + "/";
    writeRegistry(reg);
    writeAll(install / "KeelsonS.ini", text);
  }
  // Builds an expected path under the installation folder with exactly one separator, matching how
  // the loaders join folder and file names; in("") is the folder itself with its trailing slash.
  std::string in(const std::string& rel) const { return install.string() + "/" + rel; }
  fs::path install;
};

// With no registry file, and then with a registry file lacking the key, both loaders report
// E;000015 and keep their starting values. The system code page set here (950) appears as both the
// system and UI page, while the database page stays 936 and both modes are 2.
TEST_F(KeelsonIni, MissingRegistryGivesE000015AndStartingValues) {
  setSystemCodePage(950);
  TKeelsonIniC c;
  EXPECT_EQ(c.errorCode, "E;000015");
  EXPECT_TRUE(c.servers.isEmpty());
  EXPECT_EQ(c.installPath, "");
  EXPECT_EQ(c.profileType, "0");
  EXPECT_EQ(c.userName, "Default");
  EXPECT_EQ(c.systemCodePage, "950");
  EXPECT_EQ(c.uiCodePage, "950");
  EXPECT_EQ(c.dbCodePage, "936");
  EXPECT_EQ(c.uiConvertMode, 2);
  EXPECT_EQ(c.dbConvertMode, 2);
  EXPECT_TRUE(c.workDllPaths.empty());

  writeAll(registry, "[Some Other Key]\nClientPath=/x\n");  // file without the key
  TKeelsonIniS s;
  EXPECT_EQ(s.errorCode, "E;000015");
  EXPECT_TRUE(s.dbSettings.isEmpty());
}

// An empty ClientPath or ServerPath is not an error, but no server list or database table is built
// from it.
TEST_F(KeelsonIni, EmptyInstallationFolderEndsTheLoadQuietly) {
  writeRegistry({{"ClientPath", ""}, {"ServerPath", ""}});
  TKeelsonIniC c;
  EXPECT_EQ(c.errorCode, "");
  EXPECT_TRUE(c.servers.isEmpty());
  TKeelsonIniS s;
  EXPECT_EQ(s.errorCode, "");
  EXPECT_TRUE(s.dbSettings.isEmpty());
}

// A registry key with no settings file gives the full defaults. installPath gains a trailing
// slash, the server list holds one local entry with port 211, and the work library folder is C_PKG
// under the installation folder.
TEST_F(KeelsonIni, ClientDefaultsWithoutAFile) {
  writeRegistry({{"ClientPath", install.string()}});
  TKeelsonIniC c;
  EXPECT_EQ(c.errorCode, "");
  EXPECT_EQ(c.installPath, install.string() + "/");
  EXPECT_EQ(c.settingsPath, c.installPath);
  EXPECT_EQ(c.filePath, in("KeelsonC.ini"));
  EXPECT_EQ(c.langType, "ENG");
  EXPECT_EQ(c.productVersion, "");
  EXPECT_EQ(c.createGifBeforeSendSL, "Y");
  EXPECT_EQ(c.uiCodePage, "936");
  EXPECT_EQ(c.dbCodePage, "936");
  EXPECT_FALSE(c.supportCallBack);
  // servers is indexed as (field, server): field 0 holds host names, field 1 ports, and dimension
  // 2 counts servers, so highBound(2) of 0 means one server.
  ASSERT_EQ(c.servers.dimCount(), 2);
  EXPECT_EQ(c.servers.highBound(2), 0);
  EXPECT_EQ(c.servers.at(0, 0).toString(), "127.0.0.1");
  EXPECT_EQ(c.servers.at(1, 0).toInt(), 211);
  EXPECT_EQ(c.workDllPaths, std::vector<std::string>{in("C_PKG/")});
  EXPECT_EQ(c.messageCenter[0], "1");
  EXPECT_EQ(c.messageCenter[1], "1");
  EXPECT_EQ(c.messageCenter[2], "1");
  EXPECT_EQ(c.messageCenter[3], "0");
}

// ComputerName is trimmed as a whole and split on ';'. The empty piece after the final ';' is
// dropped, leaving two servers that share the one ServerPort.
TEST_F(KeelsonIni, ClientFileValues) {
  client(
      "[Client Components]\nLangType=CHS\n[ProductVersion]\nVersion=8.0.1\n"
      "[UserDefine]\nCreateGifBeforeSendSL=N\n"
      "[Server Information]\nComputerName= 10.0.0.1;10.0.0.2; \nServerPort=2000\n"
      "[TaskMessageCenter "
      "Setting]\nAutoCheckNewMsg=0\nCheckInterval=5\nPopupMsg=0\nLoginCheck=1\n");
  TKeelsonIniC c;
  EXPECT_EQ(c.errorCode, "");
  EXPECT_EQ(c.langType, "CHS");
  EXPECT_EQ(c.productVersion, "8.0.1");
  EXPECT_EQ(c.createGifBeforeSendSL, "N");
  ASSERT_EQ(c.servers.highBound(2), 1);
  EXPECT_EQ(c.servers.lowBound(1), 0);
  EXPECT_EQ(c.servers.highBound(1), 1);
  EXPECT_EQ(c.servers.at(0, 0).toString(), "10.0.0.1");
  EXPECT_EQ(c.servers.at(1, 0).toInt(), 2000);
  EXPECT_EQ(c.servers.at(0, 1).toString(), "10.0.0.2");
  EXPECT_EQ(c.servers.at(1, 1).toInt(), 2000);
  // messageCenter follows the TaskMessageCenter keys: index 1 takes CheckInterval (5) and index 3
  // LoginCheck (1).
  EXPECT_EQ(c.messageCenter[1], "5");
  EXPECT_EQ(c.messageCenter[3], "1");
}

// A ComputerName giving no hosts, only ';' or nothing, sets E;000016 and leaves servers empty, and
// the WorkDLLPath entry is not made into a folder. A port that is not a number falls back to 211
// for every server.
TEST_F(KeelsonIni, ServerListEdgeCases) {
  client("[Server Information]\nComputerName=;\n");
  EXPECT_EQ(TKeelsonIniC().errorCode, "E;000016");
  client("[Server Information]\nComputerName=\n[WorkDLLPath]\nA=BOM\n");
  TKeelsonIniC empty;
  EXPECT_EQ(empty.errorCode, "E;000016");
  EXPECT_TRUE(empty.servers.isEmpty());
  EXPECT_EQ(empty.workDllPaths, std::vector<std::string>{"A=BOM"});  // left as read
  client("[Server Information]\nComputerName=h1; h2\nServerPort=abc\n");
  TKeelsonIniC spaced;
  EXPECT_EQ(spaced.servers.at(0, 1).toString(), " h2");  // pieces are not trimmed
  EXPECT_EQ(spaced.servers.at(1, 1).toInt(), 211);       // not a number: the default
}

// Each row sets the system code page and the CodePage section, then checks the resulting pages and
// modes. The modes depend on the pages together: under 950, setting only UICodePage=936 moves the
// database mode from 2 to 0 as well. A system page of 1252 is reported as 437 with both modes 0.
TEST_F(KeelsonIni, CodePagesAndConversionModes) {
  struct {
    unsigned systemCp;
    const char* file;
    const char* sys;
    const char* ui;
    int uiMode, dbMode;
  } cases[] = {
      {1252, "", "437", "437", 0, 0},
      {950, "", "950", "950", 2, 2},
      {950, "[CodePage]\nUICodePage=936\n", "950", "936", 4, 0},
      {950, "[CodePage]\nUICodePage=936\nDBCodePage=950\n", "950", "936", 4, 1},
      {936, "", "936", "936", 0, 0},
      {936, "[CodePage]\nUICodePage=950\nDBCodePage=936\n", "936", "950", 2, 2},
      {936, "[CodePage]\nDBCodePage=950\n", "936", "936", 0, 1},
  };
  for (const auto& c : cases) {
    setSystemCodePage(c.systemCp);
    client(c.file);
    TKeelsonIniC ini;
    EXPECT_EQ(ini.systemCodePage, c.sys) << c.systemCp << " " << c.file;
    EXPECT_EQ(ini.uiCodePage, c.ui) << c.systemCp << " " << c.file;
    EXPECT_EQ(ini.uiConvertMode, c.uiMode) << c.systemCp << " " << c.file;
    EXPECT_EQ(ini.dbConvertMode, c.dbMode) << c.systemCp << " " << c.file;
  }
}

// With ProfileType 1 the user name comes from the operating system and the loader looks for
// Profile/<user>/KeelsonC.ini. While that file is missing it uses the installation folder's file;
// once it exists, settingsPath and filePath both move to the profile folder. ProfileType 0 keeps
// the Default user.
TEST_F(KeelsonIni, PerUserProfileFolder) {
  std::string user = keelson_ini::osUserName();
  ASSERT_FALSE(user.empty());
  client("[Client Components]\nLangType=INST\n", {{"ProfileType", "1"}});
  TKeelsonIniC fallback;
  EXPECT_EQ(fallback.userName, user);
  EXPECT_EQ(fallback.settingsPath, in(""));
  EXPECT_EQ(fallback.filePath, in("KeelsonC.ini"));
  EXPECT_EQ(fallback.langType, "INST");

  writeAll(install / "Profile" / user / "KeelsonC.ini", "[Client Components]\nLangType=USER\n");
  TKeelsonIniC own;
  EXPECT_EQ(own.settingsPath, in("Profile/" + user + "/"));
  EXPECT_EQ(own.filePath, in("Profile/" + user + "/KeelsonC.ini"));
  EXPECT_EQ(own.langType, "USER");

  client("", {{"ProfileType", "0"}});
  TKeelsonIniC off;
  EXPECT_EQ(off.userName, "Default");
  EXPECT_EQ(off.profileType, "0");
  EXPECT_EQ(off.settingsPath, in(""));
}

// Each WorkDLLPath value becomes a folder with a trailing separator. Relative names, with or
// without a leading backslash, go under the installation folder. Drive, absolute and UNC paths
// stay where they are and keep their own separator style. An empty value gives the installation
// folder itself.
TEST_F(KeelsonIni, WorkLibraryFolders) {
  client(
      "[WorkDLLPath]\nA=BOM\nB=\\BOM\nC=C:\\Work\nD=/opt/abs\nE=sub/dir/\nF=\\\\srv\\share\n"
      "G=\n");
  TKeelsonIniC c;
  std::vector<std::string> expected = {in("BOM/"),  in("BOM/"),     "C:\\Work\\",
                                       "/opt/abs/", in("sub/dir/"), "\\\\srv\\share\\",
                                       in("")};
  EXPECT_EQ(c.workDllPaths, expected);
  server("");
  EXPECT_EQ(TKeelsonIniS().workDllPaths, std::vector<std::string>{in("S_PKG/")});
}

// SupportCallBack is true only for 1, Y, yes and True among these values; on, 0, empty and 2 are
// false. Both loaders apply the same rule, each to its own section.
TEST_F(KeelsonIni, CallBackTruthRule) {
  for (auto [value, truth] : std::vector<std::pair<const char*, bool>>{{"1", true},
                                                                       {"Y", true},
                                                                       {"yes", true},
                                                                       {"True", true},
                                                                       {"on", false},
                                                                       {"0", false},
                                                                       {"", false},
                                                                       {"2", false}}) {
    client(std::string("[Server Information]\nSupportCallBack=") + value + "\n");
    EXPECT_EQ(TKeelsonIniC().supportCallBack, truth) << value;
    server(std::string("[DBPasswordCtrl]\nSupportCallBack=") + value + "\n");
    EXPECT_EQ(TKeelsonIniS().supportCallBack, truth) << value;
  }
}

// Lines without '=', an unclosed section header, control bytes, a ';' line and an embedded NUL all
// leave the client at its defaults with no error code. A registry file that cannot be parsed is
// treated like a missing key.
TEST_F(KeelsonIni, MalformedFilesGiveDefaults) {
  client(std::string("garbage line\n[Server Information\nComputerName\n=novalue\n\x01\x02\xFF\n"
                     "[CodePage]\nUICodePage\n;DBCodePage=950\n[WorkDLLPath]\nnot a pair\n") +
         std::string(1, '\0') + "tail\n");
  TKeelsonIniC c;
  EXPECT_EQ(c.errorCode, "");
  EXPECT_EQ(c.servers.at(0, 0).toString(), "127.0.0.1");
  EXPECT_EQ(c.uiCodePage, "936");
  EXPECT_EQ(c.dbCodePage, "936");
  EXPECT_EQ(c.workDllPaths, std::vector<std::string>{in("C_PKG/")});

  writeAll(registry, std::string("\xFF\xFE[") + kKeelsonKey + "\n");  // broken registry file
  EXPECT_EQ(TKeelsonIniC().errorCode, "E;000015");
}

// dbSettings is a 4 by 8 table with one row per connection. The cells list every default that
// holds a value, and the two loops check that the remaining cells of rows 2 and 3 are empty.
TEST_F(KeelsonIni, ServerDefaults) {
  server("");
  TKeelsonIniS s;
  EXPECT_EQ(s.errorCode, "");
  EXPECT_EQ(s.filePath, in("KeelsonS.ini"));
  ASSERT_EQ(s.dbSettings.dimCount(), 2);
  EXPECT_EQ(s.dbSettings.highBound(1), 3);
  EXPECT_EQ(s.dbSettings.highBound(2), 7);
  struct {
    int r, c;
    Variant v;
  } cells[] = {
      {0, 0, "Pelion"},     {0, 1, "sa"},         {0, 2, ""},   {0, 3, "MSSQL"},
      {0, 4, ""},           {0, 5, ""},           {0, 6, 300},  {0, 7, 3000},
      {1, 0, "PelionTemp"}, {1, 1, "sa"},         {1, 2, ""},   {1, 3, "PARADOX"},
      {1, 4, ""},           {1, 5, "PostgreSQL"}, {1, 6, 300},  {1, 7, 3000},
      {2, 0, ""},           {2, 1, 211},          {2, 2, 1024}, {2, 3, "Chinese_Taiwan_Stroke_BIN"},
      {3, 0, "EDIDATA"},    {3, 1, "sa"},         {3, 2, ""},
  };
  for (const auto& c : cells) EXPECT_TRUE(s.dbSettings.at(c.r, c.c) == c.v) << c.r << "," << c.c;
  for (int c = 4; c <= 7; ++c) EXPECT_TRUE(s.dbSettings.at(2, c).isEmpty());
  for (int c = 3; c <= 7; ++c) EXPECT_TRUE(s.dbSettings.at(3, c).isEmpty());
  // dbKind starts at 0 and no control address is set while the file gives none.
  EXPECT_EQ(s.dbKind, 0);
  EXPECT_EQ(s.systemControlAddress, "");
  EXPECT_FALSE(s.supportCallBack);
}

// Main and temp passwords are unscrambled, and the scrambled empty marker reads as an empty
// string, while row 3 keeps its password as stored. A blank SystemControlAddress falls back to
// MainServerName, DBPasswordCtrl values are trimmed, and a non-numeric timeout keeps 3000. oracle
// gives dbKind 1 and Db2 gives 2.
TEST_F(KeelsonIni, ServerFileValues) {
  server("[DBE Setting]\nMainAlias=Main\nXXXXXX=" + ScramblePassword("s3cret") +
         "\nMainDBType=oracle\nMainServerName=db1\nSystemControlAddress=  \n"
         "OtherSystemControlAddress=ctl2\nMainCommandTimeOut=x\n"
         "TempPassword=" +
         ScramblePassword("") + "\nEctPassword=" + ScramblePassword("raw") +
         "\n[DBPasswordCtrl]\nComputerName=  pw.host  \nServerPort=999\n"
         "[CodePage]\nUICodePage=950\n");
  TKeelsonIniS s;
  EXPECT_EQ(s.dbSettings.at(0, 0).toString(), "Main");
  EXPECT_EQ(s.dbSettings.at(0, 2).toString(), "s3cret");
  EXPECT_EQ(s.dbSettings.at(0, 7).toInt(), 3000);
  EXPECT_EQ(s.dbSettings.at(1, 2).toString(), "");  // the empty-password marker
  EXPECT_EQ(s.dbSettings.at(3, 2).toString(), ScramblePassword("raw"));  // kept as stored
  EXPECT_EQ(s.dbSettings.at(2, 0).toString(), "pw.host");
  EXPECT_EQ(s.dbSettings.at(2, 1).toInt(), 999);
  EXPECT_EQ(s.dbKind, 1);
  EXPECT_EQ(s.systemControlAddress, "db1");
  EXPECT_EQ(s.otherSystemControlAddress, "ctl2");
  EXPECT_EQ(s.uiConvertMode, 2);
  EXPECT_EQ(s.dbConvertMode, 2);

  server("[DBE Setting]\nMainDBType=Db2\nMainPassword=" + ScramblePassword("alt") + "\n");
  TKeelsonIniS db2;
  EXPECT_EQ(db2.dbKind, 2);
  EXPECT_EQ(db2.dbSettings.at(0, 2).toString(), "alt");
}

// A password that is not hexadecimal becomes kPasswordError and is reported in the error log,
// whose file name carries the pinned day.
TEST_F(KeelsonIni, UnreadableServerPasswordIsReported) {
  server("[DBE Setting]\nTempPassword=12zz\n");
  TKeelsonIniS s;
  EXPECT_EQ(s.dbSettings.at(1, 2).toString(), kPasswordError);
  std::string log = readAll(install / "Log" / "Alert_DAVOVIzirarodi_20240315.log");
  EXPECT_NE(log.find("解析 Sa 时发生错误!"), std::string::npos);
}

}  // namespace
