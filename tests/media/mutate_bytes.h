// Small random changes to a valid file, for the mutation loops: bytes overwritten, a
// 32-bit field set to a lie, the file cut short, or a piece copied over another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace tov::test {

inline std::vector<uint8_t> mutate(const std::vector<uint8_t> &original, std::mt19937 &random) {
  std::vector<uint8_t> bytes = original;
  if (bytes.size() < 16) return bytes;
  const auto at = [&](size_t room) { return std::uniform_int_distribution<size_t>(0, bytes.size() - room)(random); };
  switch (random() % 4) {
    case 0:  // a few bytes overwritten
      for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i) bytes[at(1)] = static_cast<uint8_t>(random());
      break;
    case 1: {  // a 32-bit field (size, count or offset) set to a lie
      static constexpr uint32_t kLies[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 0x10000};
      const uint32_t lie = kLies[random() % std::size(kLies)];
      const size_t p = at(4) & ~size_t{3};
      for (int i = 0; i < 4; ++i) bytes[p + i] = static_cast<uint8_t>(lie >> (8 * i));
      break;
    }
    case 2:  // cut short
      bytes.resize(at(1));
      break;
    default:  // a range copied over another (chunks moved)
      {
        const size_t from = at(8), to = at(8);
        std::copy_n(original.begin() + static_cast<ptrdiff_t>(from), 8, bytes.begin() + static_cast<ptrdiff_t>(to));
      }
      break;
  }
  return bytes;
}

}  // namespace tov::test
