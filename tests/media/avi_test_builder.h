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

enum class AviIndex { kNone, kIdx1, kOpenDml };

// Where a first pass put each chunk's data and each stream's 'ix##' chunk: a second pass
// with the same sizes writes the OpenDML indexes that point there.
struct AviLayout {
  std::vector<uint64_t> data;
  std::vector<uint64_t> stream_index;
};

// The chunks of stream s in the order given (palette changes are not indexed).
inline std::vector<size_t> stream_chunks(const std::vector<AviChunkSpec> &chunks, size_t s) {
  std::vector<size_t> found;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const std::string &id = chunks[i].id;
    if (static_cast<size_t>((id[0] - '0') * 10 + (id[1] - '0')) == s && id.substr(2) != "pc") found.push_back(i);
  }
  return found;
}

inline std::string stream_index_id(size_t s) {
  return {'i', 'x', static_cast<char>('0' + s / 10), static_cast<char>('0' + s % 10)};
}

inline std::vector<uint8_t> build_avi_pass(const std::vector<AviStreamSpec> &streams,
                                           const std::vector<AviChunkSpec> &chunks, AviIndex index,
                                           AviLayout &layout) {
  AviLayout found;
  Bytes file;
  file.chunk("RIFF", [&](Bytes &riff) {
    riff.text("AVI ");
    riff.list("hdrl", [&](Bytes &h) {
      h.chunk("avih", [&](Bytes &b) { b.zeros(56); });
      for (size_t n = 0; n < streams.size(); ++n) {
        const AviStreamSpec &s = streams[n];
        h.list("strl", [&](Bytes &l) {
          l.chunk("strh", [&](Bytes &b) {
            b.text(s.type).le32(0).le32(0).le32(0).le32(0).le32(s.scale).le32(s.rate).le32(0).le32(0).le32(0);
            b.le32(0).le32(0).zeros(8);
          });
          l.chunk("strf", [&](Bytes &b) { b.append(s.format); });
          if (index != AviIndex::kOpenDml) return;
          // A super index of one entry: the stream's 'ix##' chunk.
          l.chunk("indx", [&](Bytes &b) {
            b.le16(4).u8(0).u8(0).le32(1).text(stream_index_id(n).c_str()).zeros(12);
            const uint64_t at = n < layout.stream_index.size() ? layout.stream_index[n] : 0;
            b.le32(static_cast<uint32_t>(at)).le32(static_cast<uint32_t>(at >> 32)).le32(0).le32(0);
          });
        });
      }
    });
    size_t movi_code = 0;
    std::vector<size_t> offsets;
    riff.list("movi", [&](Bytes &m) {
      movi_code = m.data.size() - 4;
      for (const AviChunkSpec &c : chunks) {
        offsets.push_back(m.data.size() - movi_code);
        found.data.push_back(m.data.size() + 8);
        m.chunk(c.id.c_str(), [&](Bytes &b) { b.append(c.data); });
      }
      if (index != AviIndex::kOpenDml) return;
      // Standard indexes with a base of 0: each entry holds its chunk's data offset in the
      // file, and its size with the top bit set on frames that are not key frames.
      for (size_t n = 0; n < streams.size(); ++n) {
        found.stream_index.push_back(m.data.size());
        const std::vector<size_t> mine = stream_chunks(chunks, n);
        m.chunk(stream_index_id(n).c_str(), [&](Bytes &b) {
          const std::string id = mine.empty() ? stream_index_id(n).substr(2) + "dc" : chunks[mine[0]].id;
          b.le16(2).u8(0).u8(1).le32(static_cast<uint32_t>(mine.size())).text(id.c_str());
          b.le32(0).le32(0).le32(0);
          for (size_t i : mine) {
            const uint64_t at = i < layout.data.size() ? layout.data[i] : 0;
            b.le32(static_cast<uint32_t>(at)).le32(static_cast<uint32_t>(chunks[i].data.size()) |
                                                   (chunks[i].key ? 0 : 0x80000000u));
          }
        });
      }
    });
    if (index == AviIndex::kIdx1) {
      riff.chunk("idx1", [&](Bytes &b) {
        for (size_t i = 0; i < chunks.size(); ++i)
          b.text(chunks[i].id.c_str()).le32(chunks[i].key ? 0x10 : 0).le32(static_cast<uint32_t>(offsets[i])).le32(
              static_cast<uint32_t>(chunks[i].data.size()));
      });
    }
  });
  layout = found;
  return file.data;
}

// RIFF 'AVI ' with a header list, one 'movi' list and an 'idx1' index whose offsets count
// from the 'movi' code, an OpenDML index (an 'indx' super index per stream naming an
// 'ix##' chunk at the end of 'movi'), or no index.
inline std::vector<uint8_t> build_avi(const std::vector<AviStreamSpec> &streams, const std::vector<AviChunkSpec> &chunks,
                                      AviIndex index) {
  AviLayout layout;
  build_avi_pass(streams, chunks, index, layout);
  return build_avi_pass(streams, chunks, index, layout);
}

inline std::vector<uint8_t> build_avi(const std::vector<AviStreamSpec> &streams, const std::vector<AviChunkSpec> &chunks,
                                      bool with_index = true) {
  return build_avi(streams, chunks, with_index ? AviIndex::kIdx1 : AviIndex::kNone);
}

}  // namespace tov::test
