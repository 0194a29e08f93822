// Helpers of the sound reader and writer tests: wave files, reading a whole source, and
// the message callback that keeps what it was told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tov_sound.h"

namespace tov::test {

inline std::string sound_fixture(const std::string &name) { return std::string(TOV_TEST_DATA_DIR) + "/sound/" + name; }

// A RIFF wave file around pcm.
inline std::vector<uint8_t> wave_bytes(uint32_t rate, uint32_t bits, uint32_t channels, const std::vector<uint8_t> &pcm,
                                       uint32_t tag = 1) {
  std::vector<uint8_t> b;
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(static_cast<uint32_t>(36 + pcm.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(tag);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(channels * bits / 8);
  u16(bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(static_cast<uint32_t>(pcm.size()));
  b.insert(b.end(), pcm.begin(), pcm.end());
  return b;
}

inline std::vector<uint8_t> pcm16(const std::vector<int16_t> &samples) {
  std::vector<uint8_t> b;
  for (int16_t s : samples) {
    b.push_back(static_cast<uint8_t>(s));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return b;
}

inline std::vector<int16_t> samples16(const std::vector<uint8_t> &b) {
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

// Everything the source gives, read in pieces of piece bytes.
inline std::vector<uint8_t> read_sound(SFile *sfile, uint32_t piece = 4096) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(piece);
  for (int guard = 0; guard < 1000000; ++guard) {
    const uint32_t got = SFileGet(sfile, buffer.data(), piece);
    if (got == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

// The messages of the last open or read.
struct Messages {
  static std::vector<std::pair<std::string, int32_t>> &list() {
    static std::vector<std::pair<std::string, int32_t>> messages;
    return messages;
  }
  static uint8_t callback(const char *text, int32_t kind) {
    list().emplace_back(text != nullptr ? text : "", kind);
    return 0;
  }
  static std::string last_error() {
    for (auto it = list().rbegin(); it != list().rend(); ++it) {
      if (it->second == 2) return it->first;
    }
    return "";
  }
};

}  // namespace tov::test
