#include <gtest/gtest.h>

#include "windows/RightsSet.h"

using namespace kv;

namespace {
RightsSet of(std::initializer_list<std::pair<int, int>> ranges) {
  RightsSet s;
  for (auto [from, to] : ranges)
    for (int i = from; i <= to; ++i) s.set(static_cast<size_t>(i));
  return s;
}
}  // namespace

TEST(RightsSet, PowerDataDecodesIntoElements) {
  struct Case {
    const char* powerData;
    RightsSet expected;
  };
  const Case cases[] = {
      // not 31 (item 2 is "n"), 34 rather than 32 ("R"), nothing from item 5
      {"x,Y,n,NYYYYYRYY,YYYYYYY,NNNNNNN", of({{0, 14}, {30, 30}, {33, 34}, {36, 42}, {46, 52}})},
      // lower-case "y" counts only in items 1 and 2; "R" in 8 gives 35
      {"x,y,Y,Nyyyyy,yyyyyyy,YYYYYYY", of({{0, 14}, {30, 31}, {37, 37}, {53, 59}})},
      {"x,N,N,NNNNNNYRNYYY", of({{0, 14}, {32, 32}, {35, 35}, {37, 37}, {43, 45}})},
      // short texts: only the always-present elements
      {"x", of({{0, 14}, {37, 37}})},
      {"x,YES", of({{0, 14}, {37, 37}})},
  };
  for (const auto& c : cases) EXPECT_EQ(decodePowerData(c.powerData), c.expected) << c.powerData;
}

TEST(RightsSet, StartingAndEmptySets) {
  EXPECT_EQ(initialRights(), of({{0, 14}, {22, 59}}));
  EXPECT_EQ(emptyPowerDataRights(), of({{15, 29}}));
}
