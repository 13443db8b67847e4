#pragma once
// Code-page conversion of text and of variant arrays, on top of the
// project's conversion routines (platform/CodePage.h). "Ansi" text here is a
// byte string in the given code page; code page 0 is the process code page,
// UTF-8.

#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace kv {

// Converted with the code page; when that gives nothing (unknown code page),
// the process conversion (UTF-8) is used instead.
std::string WideToAnsi(std::u16string_view text, unsigned codePage);
std::u16string AnsiToWide(std::string_view bytes, unsigned codePage);

// Copies in which every wide string (VariantToAnsi) or every byte string
// (VariantToWide) is converted: one-dimensional arrays recursively, the
// elements of two-dimensional arrays, or a single value. A failure is written
// to the alert log and gives the unconverted copy.
Variant VariantToAnsi(const Variant& value, unsigned codePage);
Variant VariantToWide(const Variant& value, unsigned codePage);

}  // namespace kv
