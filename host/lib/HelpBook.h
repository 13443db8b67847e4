#pragma once
// Help pages by book and context: <folder>/<BOOK>/<context>.html under the
// help folders (the installation folder's help/, then the shell's own). A
// context with no page of its own falls back to its topic page (the first
// four characters and "0000"); with neither, a page naming the missing topic.

#include <string>
#include <vector>

namespace kv {

struct HelpPage {
  std::string path;  // empty for the fallback page
  std::string html;
  bool found = false;
  std::string book, context;
};

class HelpBook {
 public:
  std::vector<std::string> folders;

  // The help folders of this installation: ClientPath/help, the shell's
  // folder/help and its prefix's share/keelson/help, and keelson/help below
  // the XDG data folders.
  static std::vector<std::string> defaultFolders(const std::string& exeDir);

  // Books and contexts are letters and digits (they become file names);
  // anything else finds nothing.
  HelpPage page(const std::string& book, const std::string& context) const;
  static std::string fallbackHtml(const std::string& book, const std::string& context);
};

}  // namespace kv
