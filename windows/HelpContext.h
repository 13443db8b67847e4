#pragma once
// F1's help topic and context of a program (the host's CallHelp takes the
// first three characters of the program code and the context text).

#include <string>

namespace kv {

// The program code's fourth character picks the book: "I", "Q" → 1,
// "A" → 6, "M" → 8; then "1" for "I" and "4" otherwise, then the code's
// last two characters ("XYZI05" → "1105"). Empty: the program has no help.
std::string helpTopic(const std::string& programCode);

// The context text: the control's own help text when it has one; else, for
// a field bound outside a grid (editField) or the grid's selected field
// (gridField) whose third character is a digit, the topic, "1" (edit) or
// "2" (grid) and the field's characters 3 to 5; else the topic and "0000".
std::string helpContext(const std::string& topic, const std::string& ownHelpText = {},
                        const std::string& editField = {}, const std::string& gridField = {});

}  // namespace kv
