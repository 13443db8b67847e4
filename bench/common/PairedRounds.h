#pragma once
// Paired rounds of a measured side against its reference: the two run in
// alternating order (neither always goes first, on the warmer caches), each
// round prints both times and their ratio; the caller reports the minimum
// and median ratio.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace kv::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The ratios measured/reference of each round, in round order.
inline std::vector<double> pairedRounds(int rounds, const char* measuredName,
                                        const std::function<double()>& measured,
                                        const char* referenceName,
                                        const std::function<double()>& reference) {
  const int mw = static_cast<int>(std::strlen(measuredName)) + 3;
  const int rw = static_cast<int>(std::strlen(referenceName)) + 3;
  std::printf("round  %s ms  %s ms  ratio\n", measuredName, referenceName);
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    double m, ref;
    if (r % 2 == 0) {
      m = measured();
      ref = reference();
    } else {
      ref = reference();
      m = measured();
    }
    ratios.push_back(m / ref);
    std::printf("%5d  %*.2f  %*.2f  %5.2f\n", r + 1, mw, m, rw, ref, m / ref);
  }
  return ratios;
}

}  // namespace kv::bench
