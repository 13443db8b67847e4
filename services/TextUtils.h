#pragma once
// Filling and splitting of delimited text, and a few fixed texts. Text is
// UTF-8; widths count characters, not bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

std::string PadLeft(std::string_view text, int width, char pad = ' ');
std::string PadRight(std::string_view text, int width, char pad = ' ');
// Field n (from 1) of the delimiter-separated text; empty when there are fewer
// fields. The last field runs to the end of the text.
std::string GetField(std::string_view text, std::string_view delimiter, int n);
// Delimiters plus one; 0 for an empty text.
int CountFields(std::string_view text, std::string_view delimiter);
// Returns what is before the first delimiter and leaves what follows it in
// `text`; without a delimiter returns all of it and empties `text`.
std::string SplitHead(std::string& text, std::string_view delimiter);
// At least `width` digits, leading zeros ("%.*d").
std::string ZeroPad(int64_t value, int width);
// Replaces every occurrence (case-sensitive), scanning on after each inserted
// text. Nothing is replaced when `from` is empty or equals `to` ignoring case.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       bool trim = false);
bool IsLocalHost(std::string_view address);
// Chinese caption of a message-box button ("Yes" -> "是(&Y)"); other names
// come back unchanged.
std::string ButtonCaption(std::string_view name);

// Helpers shared by the library.
// Strips characters up to and including blank from both ends.
std::string Trim(std::string_view text);
// A whole decimal integer with optional sign (no blanks); nothing otherwise
// or on overflow of 32 bits.
std::optional<int> ParseInt(std::string_view text);
// Number of characters (UTF-8 code points).
size_t CharCount(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);

}  // namespace kv
