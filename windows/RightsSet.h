#pragma once
// The user's rights as the root window keeps them: 64 elements, decoded
// from the POWER_DATA text of the server's user data ("x,Y,n,NYYYYYRYY,
// YYYYYYY,NNNNNNN": items separated by ","; in items 3 to 5 characters
// counted from 1 are switches, only an upper-case "Y" (or "R") counts).

#include <bitset>
#include <string_view>

namespace kv {

using RightsSet = std::bitset<64>;

// The set a window starts with: elements 0 to 14 and 22 to 59.
RightsSet initialRights();
// The set left when POWER_DATA is empty (its message is the caller's):
// elements 15 to 29 only, so no action right.
RightsSet emptyPowerDataRights();
// Decodes a non-empty POWER_DATA text.
RightsSet decodePowerData(std::string_view powerData);

}  // namespace kv
