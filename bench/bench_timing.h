// Timing helper shared by the benchmarks that measure a baseline in the same run.
#pragma once

#include <algorithm>
#include <chrono>

namespace tov::bench {

// Seconds per call of fn: the best of several batches of about 20 ms each.
template <typename Fn>
double seconds_per_call(Fn fn) {
  using Clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int batch = 0; batch < 7; ++batch) {
    int calls = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
      fn();
      ++calls;
      elapsed = Clock::now() - start;
    } while (elapsed.count() < 0.02);
    best = std::min(best, elapsed.count() / calls);
  }
  return best;
}

}  // namespace tov::bench
