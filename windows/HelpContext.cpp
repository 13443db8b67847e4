/*
 * Builds F1's help topic from a program code, and the context text from the control in focus.
 */
#include "windows/HelpContext.h"

#include <cctype>

namespace kv {

std::string helpTopic(const std::string& programCode) {
  // Codes shorter than four characters have no help; the fourth character is compared upper-cased,
  // so "abcm12" gives "8412".
  if (programCode.size() < 4) return {};
  const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(programCode[3])));
  char book = 0;
  if (l == 'I' || l == 'Q') book = '1';
  if (l == 'A') book = '6';
  if (l == 'M') book = '8';
  if (!book) return {};
  std::string topic{book, l == 'I' ? '1' : '4'};
  return topic + programCode.substr(programCode.size() - 2);
}

namespace {
bool numbered(const std::string& field) {
  return field.size() >= 3 && std::isdigit(static_cast<unsigned char>(field[2]));
}
}  // namespace

std::string helpContext(const std::string& topic, const std::string& ownHelpText,
                        const std::string& editField, const std::string& gridField) {
  if (!ownHelpText.empty()) return ownHelpText;
  // substr takes up to three characters: topic "1105" with field "AB123X" gives "11051123".
  if (numbered(editField)) return topic + "1" + editField.substr(2, 3);
  if (numbered(gridField)) return topic + "2" + gridField.substr(2, 3);
  return topic + "0000";
}

}  // namespace kv
