// A language library that lacks the two conversion procedures.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) const char* GetGBData(const char*, size_t,
                                                                        size_t* n) {
  if (n) *n = 0;
  return "";
}
