// Writes the sample sheet for readback.py: sample-tool PATH ROWS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/xls/SampleSheet.h"

int main(int argc, char** argv) {
  // Exit code 2 for bad usage, 1 when writing or saving throws, and 0 on success.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PATH(.xls|.xlsx) DATA_ROWS\n", argv[0]);
    return 2;
  }
  try {
    auto w = kv::xls::makeSpreadsheetWriter(kv::xls::fileKindOf(argv[1]));
    // A count that strtoul cannot parse becomes 0, which writes the titles only.
    kv::xls::sample::write(*w, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    w->save(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
