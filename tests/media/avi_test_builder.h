// Builds small AVI files from the format description for the AVI reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movie_test_files.h"

namespace tov::test {

// A four-character code as RIFF stores it.
inline uint32_t fourcc(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

struct AviStreamSpec {
  const char *type;  // "vids" or "auds"
  std::vector<uint8_t> format;
  uint32_t scale = 1;
  uint32_t rate = 10;
};

struct AviChunkSpec {
  std::string id;  // "00dc", "00pc", "01wb", ...
  std::vector<uint8_t> data;
  bool key = true;
};

// A bitmap header of 40 bytes with `colours` palette entries following (index i gets
// red i, green 255 - i, blue i / 2).
inline std::vector<uint8_t> bitmap_format(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                          uint32_t colours = 0) {
  Bytes b;
  b.le32(40).le32(static_cast<uint32_t>(width)).le32(static_cast<uint32_t>(height)).le16(1).le16(bits).le32(compression);
  b.le32(0).le32(0).le32(0).le32(colours).le32(0);
  for (uint32_t i = 0; i < colours; ++i) b.u8(i / 2).u8(255 - i).u8(i).u8(0);
  return b.data;
}

inline std::vector<uint8_t> pcm_format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
  Bytes b;
  const uint32_t align = channels * bits / 8u;
  b.le16(tag).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
  return b.data;
}

// RIFF 'AVI ' with a header list, one 'movi' list and (when asked) an 'idx1' index whose
// offsets count from the 'movi' code.
inline std::vector<uint8_t> build_avi(const std::vector<AviStreamSpec> &streams, const std::vector<AviChunkSpec> &chunks,
                                      bool with_index = true) {
  Bytes file;
  file.chunk("RIFF", [&](Bytes &riff) {
    riff.text("AVI ");
    riff.list("hdrl", [&](Bytes &h) {
      h.chunk("avih", [&](Bytes &b) { b.zeros(56); });
      for (const AviStreamSpec &s : streams) {
        h.list("strl", [&](Bytes &l) {
          l.chunk("strh", [&](Bytes &b) {
            b.text(s.type).le32(0).le32(0).le32(0).le32(0).le32(s.scale).le32(s.rate).le32(0).le32(0).le32(0);
            b.le32(0).le32(0).zeros(8);
          });
          l.chunk("strf", [&](Bytes &b) { b.append(s.format); });
        });
      }
    });
    size_t movi_code = 0;
    std::vector<size_t> offsets;
    riff.list("movi", [&](Bytes &m) {
      movi_code = m.data.size() - 4;
      for (const AviChunkSpec &c : chunks) {
        offsets.push_back(m.data.size() - movi_code);
        m.chunk(c.id.c_str(), [&](Bytes &b) { b.append(c.data); });
      }
    });
    if (with_index) {
      riff.chunk("idx1", [&](Bytes &b) {
        for (size_t i = 0; i < chunks.size(); ++i)
          b.text(chunks[i].id.c_str()).le32(chunks[i].key ? 0x10 : 0).le32(static_cast<uint32_t>(offsets[i])).le32(
              static_cast<uint32_t>(chunks[i].data.size()));
      });
    }
  });
  return file.data;
}

}  // namespace tov::test
