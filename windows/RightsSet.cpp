/*
 * Builds the 64-element rights sets: the fixed starting set and the empty-data set come from
 * element ranges, and decodePowerData splits POWER_DATA at commas and reads single characters of
 * its items.
 */
#include "windows/RightsSet.h"

#include <string>
#include <vector>

namespace kv {

namespace {

RightsSet range(int from, int to) {
  RightsSet s;
  for (int i = from; i <= to; ++i) s.set(static_cast<size_t>(i));
  return s;
}

// Splits at every comma and keeps empty pieces, so "a,,b" gives three items.
std::vector<std::string_view> items(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t comma = text.find(',', pos);
    out.push_back(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// Character n (from 1) of an item, 0 when the item is shorter.
char at(std::string_view item, size_t n) { return n <= item.size() ? item[n - 1] : '\0'; }

}  // namespace

RightsSet initialRights() { return range(0, 14) | range(22, 59); }

RightsSet emptyPowerDataRights() { return range(15, 29); }

RightsSet decodePowerData(std::string_view powerData) {
  const auto it = items(powerData);
  auto item = [&](size_t i) { return i < it.size() ? it[i] : std::string_view(); };
  RightsSet s = range(0, 14);
  auto yes = [](char c) { return c == 'Y' || c == 'y'; };
  // Items 1 and 2 count only as the single letter Y or y, so "Yes" sets nothing.
  if (yes(at(item(1), 1)) && item(1).size() == 1) s.set(30);
  if (yes(at(item(2), 1)) && item(2).size() == 1) s.set(31);
  s.set(37);
  const std::string_view i3 = item(3), i4 = item(4), i5 = item(5);
  // For the header's sample, item 3 "NYYYYYRYY" sets 38 to 42 from characters 2 to 6, 34 from the
  // R at 7, and 33 and 36 from 8 and 9; characters 10 to 12 are missing and read as 0.
  for (size_t c = 2; c <= 6; ++c)
    if (at(i3, c) == 'Y') s.set(38 + (c - 2));
  if (at(i3, 7) == 'Y') s.set(32);
  if (at(i3, 7) == 'R') s.set(34);
  if (at(i3, 8) == 'Y') s.set(33);
  if (at(i3, 8) == 'R') s.set(35);
  if (at(i3, 9) == 'Y') s.set(36);
  for (size_t c = 10; c <= 12; ++c)
    if (at(i3, c) == 'Y') s.set(43 + (c - 10));
  for (size_t c = 1; c <= 7; ++c) {
    if (at(i4, c) == 'Y') s.set(46 + (c - 1));
    if (at(i5, c) == 'Y') s.set(53 + (c - 1));
  }
  return s;
}

}  // namespace kv
