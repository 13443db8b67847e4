/*
 * Finds help pages as HTML files under an ordered folder list and falls back to a generated page
 * naming the missing book and context. defaultFolders builds that list; page walks it for each
 * candidate file name and stops at the first file it can read.
 */
#include "host/lib/HelpBook.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/KeelsonIni.h"

namespace kv {

namespace {

// Letters and digits only, 1 to 32 characters, so neither a book nor a context can put a folder
// separator or a dot into the path.
bool plain(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only <, > and & are replaced, which is enough for text placed between tags.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Reads the whole file as bytes; returns false only when the file cannot be opened.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

std::vector<std::string> HelpBook::defaultFolders(const std::string& exeDir) {
  std::vector<std::string> out;
  // An ini that cannot be read drops only the installation folder.
  try {
    TKeelsonIniC ini;
    if (!ini.installPath.empty()) out.push_back(ini.installPath + "help");
  } catch (const std::exception&) {
  }
  if (!exeDir.empty()) {
    out.push_back(exeDir + "/help");
    out.push_back(exeDir + "/../share/keelson/help");  // an installed prefix
  }
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome)
    out.push_back(std::string(dataHome) + "/keelson/help");
  else if (home && *home)
    out.push_back(std::string(home) + "/.local/share/keelson/help");
  // Empty pieces of the colon list are skipped; when XDG_DATA_DIRS is unset or empty, the two
  // usual system folders are used.
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::stringstream ss(dirs);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty()) out.push_back(d + "/keelson/help");
  return out;
}

HelpPage HelpBook::page(const std::string& bookIn, const std::string& contextIn) const {
  HelpPage p;
  p.book = bookIn;
  p.context = contextIn;
  if (plain(bookIn) && plain(contextIn)) {
    std::string book = upper(bookIn);
    std::vector<std::string> names = {contextIn};
    // With book "abc" and context "ABCD1234", ABC/ABCD1234.html is tried in every folder before
    // ABC/ABCD0000.html is tried in any; a context of four or fewer characters gets no topic
    // fallback.
    if (contextIn.size() > 4) names.push_back(contextIn.substr(0, 4) + "0000");
    for (const auto& name : names)
      for (const auto& folder : folders) {
        std::string path = folder + "/" + book + "/" + name + ".html";
        if (readFile(path, p.html)) {
          p.path = path;
          p.found = true;
          return p;
        }
      }
  }
  // This is reached both when nothing was found and when the book or context is not plain; path
  // stays empty and found stays false.
  p.html = fallbackHtml(bookIn, contextIn);
  return p;
}

std::string HelpBook::fallbackHtml(const std::string& book, const std::string& context) {
  return "<html><head><meta charset=\"utf-8\"><title>未找到帮助主题</title></head><body>"
         "<h2>未找到帮助主题</h2><p>帮助手册 <b>" +
         escape(book) + "</b> 中没有主题 <b>" + escape(context) +
         "</b> 的说明页。</p><p>请确认帮助文件已安装在安装文件夹的 help 目录下，"
         "或与系统管理员联系。</p></body></html>";
}

}  // namespace kv
