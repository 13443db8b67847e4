#pragma once
// The colour conditions of a program, as data: what the program's
// colour-management document says (components and their conditions), the
// attribute texts the server sends per coloured component and record
// ("bkcolor=255;colorx=0;bold=Y"), and the condition the colour filter adds
// to a query. No window toolkit: the painting side is ColorComponents.h.
//
// Colours stay numbers in the stored blue-green-red order (0x00BBGGRR)
// here; they become screen colours only where they are painted.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The colour-management document cannot be read.
class ColorXmlError : public std::runtime_error {
 public:
  ColorXmlError() : std::runtime_error("颜色管理xml格式错误") {}
};

struct TColorCondition {
  std::string Value;      // SQL boolean expression over the head table
  std::string FontColor;  // text of colorx
  std::string BackColor;  // text of bkcolor
  std::string Message;    // shown in the colour filter
  bool Enabled = false;   // ticked in the colour filter
  void Assign(const TColorCondition& other) { *this = other; }
};
using TColorConditions = std::vector<TColorCondition>;

// One enabled component of a section as the document lists it.
struct TColorComponentDef {
  std::string Name;
  TColorConditions Conditions;
};

// The enabled components of section "head" or "body", in document order.
// Raises ColorXmlError when the text is not XML.
std::vector<TColorComponentDef> ReadColorComponents(const std::string& xml,
                                                    std::string_view section);

// The value of key in an attribute text: after the first "key=", up to the
// next ";". A value of a single "'" counts as empty.
std::string ColorAttribute(std::string_view attributes, std::string_view key);

// A colour number of the document or of an attribute text; none when the
// text is empty or not a number.
std::optional<uint32_t> ParseColorNumber(std::string_view text);

struct TColorAttributes {
  std::optional<uint32_t> Back;
  std::optional<uint32_t> Font;
  bool Bold = false;
  bool Italic = false;
  bool empty() const { return !Back && !Font && !Bold && !Italic; }
};
TColorAttributes ParseColorAttributes(std::string_view attributes);

// The colour a font takes when it would vanish on its own background: red
// and green become 255 minus their value, blue is inverted bitwise.
uint32_t InvertColor(uint32_t bgr);

// " ( value ) or " over every enabled condition, the last "or " removed;
// empty when none is ticked.
std::string ColorFilterText(const TColorConditions& conditions);

// The condition a colour filter runs: the query's own condition (the one the
// user asked for, never an earlier filter) and the filter joined by "and";
// "$$" becomes the company database followed by "..".
std::string ColorFilterCondition(const std::string& queryCondition, const std::string& filter,
                                 const std::string& database);

}  // namespace kv
