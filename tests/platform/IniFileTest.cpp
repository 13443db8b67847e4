/*
 * Checks IniFile, which reads profile text or a file as sections of name=value lines and writes
 * changes back. Lookups ignore case in section and key names, and the first match of each wins.
 * readSectionValues returns every well-formed line of the first matching section in order,
 * duplicates included. Writes change the text in memory, and save writes the whole text out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/IniFile.h"

using namespace kv;

namespace {

// The input mixes a byte order mark, CRLF and LF endings, padding, quotes, lines with no name or
// no equals sign, and a broken header. Padding around values is trimmed, quotes are removed with
// their inner spaces kept, and a "$" prefix reads as hex.
TEST(IniFile, ReadsByTheProfileRules) {
  IniFile f = IniFile::fromText(
      "\xEF\xBB\xBF; comment line\n"
      "[Server Information]\r\n"
      "  ComputerName =  10.0.0.1;10.0.0.2;  \r\n"
      "computername=ignored, the first one wins\n"
      "Quoted=\"  spaced  \"\n"
      "garbage line without equals\n"
      "=no name\n"
      "[Broken header\n"
      "Port=$FF\n"
      "[server information]\n"
      "Late=not seen: the first section of that name is read\n");
  EXPECT_EQ(f.readString("SERVER INFORMATION", "computername"), "10.0.0.1;10.0.0.2;");
  EXPECT_EQ(f.readString("Server Information", "Quoted"), "  spaced  ");
  // Port still belongs to Server Information because the unterminated header line is skipped
  // rather than opening a new section.
  EXPECT_EQ(f.readInteger("Server Information", "Port", 0), 255);
  EXPECT_EQ(f.readString("Server Information", "Late", "default"), "default");
  EXPECT_EQ(f.readString("Nowhere", "Key", "dflt"), "dflt");
  EXPECT_EQ(f.readSectionValues("Server Information"),
            (std::vector<std::string>{"ComputerName=10.0.0.1;10.0.0.2;",
                                      "computername=ignored, the first one wins",
                                      "Quoted=  spaced  ", "Port=$FF"}));
}

// Trailing junk or an empty value gives the default. A sign, a 0x prefix and surrounding blanks
// are accepted, so D reads as -16 and E as 7.
TEST(IniFile, IntegersFallBackToTheDefault) {
  IniFile f = IniFile::fromText("[S]\nA=12\nB=12x\nC=\nD=-0x10\nE= 7 \n");
  EXPECT_EQ(f.readInteger("S", "A", 1), 12);
  EXPECT_EQ(f.readInteger("S", "B", 1), 1);
  EXPECT_EQ(f.readInteger("S", "C", 1), 1);
  EXPECT_EQ(f.readInteger("S", "D", 1), -16);
  EXPECT_EQ(f.readInteger("S", "E", 1), 7);
  EXPECT_EQ(f.readInteger("S", "Missing", 211), 211);
}

// Writing "X" replaces the existing "x" because names ignore case. A new key is added to its
// existing section, a missing section is created, and the comment line survives the save.
TEST(IniFile, WritingKeepsOtherLinesAndSavesWhole) {
  auto path = std::filesystem::temp_directory_path() / "kv-ini-write-test.ini";
  { std::ofstream(path) << "; keep me\n[A]\nx=1\n\n[B]\ny=2\n"; }
  IniFile f(path.string());
  ASSERT_TRUE(f.loaded());
  f.writeString("A", "X", "10");
  f.writeString("A", "z", "3");
  f.writeString("C", "w", "4");
  ASSERT_TRUE(f.save());
  IniFile again(path.string());
  EXPECT_EQ(again.readString("A", "x"), "10");
  EXPECT_EQ(again.readString("A", "z"), "3");
  EXPECT_EQ(again.readString("B", "y"), "2");
  EXPECT_EQ(again.readString("C", "w"), "4");
  EXPECT_NE(again.text().find("; keep me"), std::string::npos);
  std::filesystem::remove(path);
}

// A file that cannot be read still answers with defaults and accepts writes in memory; only save
// reports the failure.
TEST(IniFile, MissingOrUnwritableFiles) {
  IniFile missing("/nonexistent/folder/file.ini");
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(missing.readString("A", "b", "d"), "d");
  missing.writeString("A", "b", "c");
  EXPECT_FALSE(missing.save());
}

}  // namespace
