#pragma once
// Positions of GB (code page 936) and Big5 (code page 950) byte pairs in the
// `Language` table file. Shared by the table generator and the converter so
// both sides agree on the layout.

namespace kv::langtable {

inline constexpr int kGbCount = 22729;    // highest GB index + 1
inline constexpr int kBig5Count = 14915;  // highest Big5 index + 1 (leads 161-255)

// -1 when the pair has no place in the table.
constexpr int gbIndex(int lead, int trail) {
  if (((lead >= 161 && lead <= 169) || (lead >= 176 && lead <= 247)) && trail >= 161 &&
      trail <= 254)
    return (lead - 161) * 94 + (trail - 161);
  if (lead >= 129 && lead <= 160 && trail >= 64 && trail <= 254)
    return 8178 + (lead - 129) * 191 + (trail - 64);
  if (lead >= 170 && lead <= 254 && trail >= 64 && trail <= 160)
    return 14290 + (lead - 170) * 97 + (trail - 64);
  if (lead >= 168 && lead <= 169 && trail >= 64 && trail <= 160)
    return 22535 + (lead - 168) * 97 + (trail - 64);
  return -1;
}

constexpr int big5Index(int lead, int trail) {
  int idx = -1;
  if (trail >= 64 && trail <= 126)
    idx = (lead - 161) * 157 + (trail - 64);
  else if (trail >= 161 && trail <= 254)
    idx = (lead - 161) * 157 + (trail - 161) + 63;
  return lead < 161 ? -1 : idx;
}

// The pair a GB index stands for (the inverse of gbIndex on its reach).
constexpr void gbPair(int index, int& lead, int& trail) {
  if (index < 8178) {
    lead = 161 + index / 94;
    trail = 161 + index % 94;
  } else if (index < 14290) {
    lead = 129 + (index - 8178) / 191;
    trail = 64 + (index - 8178) % 191;
  } else if (index < 22535) {
    lead = 170 + (index - 14290) / 97;
    trail = 64 + (index - 14290) % 97;
  } else {
    lead = 168 + (index - 22535) / 97;
    trail = 64 + (index - 22535) % 97;
  }
}

constexpr void big5Pair(int index, int& lead, int& trail) {
  lead = 161 + index / 157;
  int r = index % 157;
  trail = r < 63 ? 64 + r : 161 + (r - 63);
}

}  // namespace kv::langtable
