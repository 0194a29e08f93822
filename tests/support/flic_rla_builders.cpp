// Test-only builders of Flic and RLA files.
#include "flic_rla_builders.h"

#include <cstring>

namespace tov::test {

namespace {

// The le16, le32 and be16 helpers overwrite bytes that must already exist; they never grow the
// vector, and higher bits are dropped.
void le16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void le32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  le16(b, at, v & 0xFFFF);
  le16(b, at + 2, v >> 16);
}
void be16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

std::vector<uint8_t> build_flic(const FlicHeader &h, const std::vector<FlicFrame> &frames) {
  std::vector<uint8_t> file(128, 0);
  le16(file, 4, h.magic);
  // A negative frame_count means the real number of frames; any other value is written as given,
  // so a header can disagree with its content.
  le16(file, 6, h.frame_count < 0 ? static_cast<uint32_t>(frames.size()) : static_cast<uint32_t>(h.frame_count));
  le16(file, 8, h.width);
  le16(file, 10, h.height);
  le16(file, 12, 8);
  le32(file, 16, h.speed);
  le32(file, 26, static_cast<uint32_t>(h.exact_time));
  le32(file, 80, 128);
  for (const FlicFrame &frame : frames) {
    const size_t start = file.size();
    // Room for the frame header, filled in after the chunks, when the frame's size is known.
    file.resize(start + 16, 0);
    for (const FlicChunk &chunk : frame) {
      const size_t at = file.size();
      file.resize(at + 6);
      // The size includes the chunk's own 6 header bytes: 10 data bytes give 16.
      le32(file, at, static_cast<uint32_t>(6 + chunk.data.size()));
      le16(file, at + 4, chunk.type);
      file.insert(file.end(), chunk.data.begin(), chunk.data.end());
    }
    le32(file, start, static_cast<uint32_t>(file.size() - start));
    le16(file, start + 4, 0xF1FA);
    le16(file, start + 6, static_cast<uint32_t>(frame.size()));
  }
  le32(file, 0, static_cast<uint32_t>(file.size()));
  return file;
}

std::vector<uint8_t> rla_plane(const std::vector<uint8_t> &values) {
  std::vector<uint8_t> codes;
  size_t i = 0;
  while (i < values.size()) {
    size_t run = 1;
    while (i + run < values.size() && run < 128 && values[i + run] == values[i]) ++run;
    if (run >= 3) {
      // Three or more equal values become a count less one and the value: 7 7 7 7 gives 3, 7.
      codes.push_back(static_cast<uint8_t>(run - 1));
      codes.push_back(values[i]);
      i += run;
      continue;
    }
    // Collects unequal values up to the next three in a row. No such triple starts at i, or the
    // branch above would have taken it, so n is at least 1 and the loop moves on.
    size_t n = 0;
    while (i + n < values.size() && n < 128 &&
           !(i + n + 2 < values.size() && values[i + n] == values[i + n + 1] && values[i + n] == values[i + n + 2]))
      ++n;
    // Literals carry a negative count as a byte: 2 values give 0xFE, 128 give 0x80.
    codes.push_back(static_cast<uint8_t>(-static_cast<int>(n)));
    codes.insert(codes.end(), values.begin() + static_cast<std::ptrdiff_t>(i),
                 values.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  // The big-endian length in front does not count itself: 7 7 7 7 1 2 becomes 0, 5, 3, 7, 0xFE, 1,
  // 2.
  codes.insert(codes.begin(), {static_cast<uint8_t>(codes.size() >> 8), static_cast<uint8_t>(codes.size())});
  return codes;
}

std::vector<uint8_t> build_rla(const RlaHeader &h, const std::vector<std::vector<uint8_t>> &lines) {
  std::vector<uint8_t> file(740, 0);
  be16(file, 8, static_cast<uint16_t>(h.left));
  be16(file, 10, static_cast<uint16_t>(h.right));
  be16(file, 12, static_cast<uint16_t>(h.bottom));
  be16(file, 14, static_cast<uint16_t>(h.top));
  be16(file, 20, static_cast<uint16_t>(h.colour_channels));
  be16(file, 22, static_cast<uint16_t>(h.matte_channels));
  be16(file, 26, static_cast<uint16_t>(h.revision));
  // At most 63 characters are copied, so byte 463 stays zero and ends the text.
  std::memcpy(&file[400], h.program.data(), std::min<size_t>(h.program.size(), 63));
  be16(file, 658, static_cast<uint16_t>(h.colour_bits));
  be16(file, 662, static_cast<uint16_t>(h.matte_bits));
  // Line offsets count from the start of the file and skip the table itself: with two lines the
  // first is 740 + 8 = 748.
  size_t position = 740 + 4 * lines.size();
  for (const auto &line : lines) {
    for (int k = 3; k >= 0; --k) file.push_back(static_cast<uint8_t>(position >> (8 * k)));
    position += line.size();
  }
  // Must follow the table's order, since each offset was summed from the sizes of the lines before
  // it.
  for (const auto &line : lines) file.insert(file.end(), line.begin(), line.end());
  return file;
}

}  // namespace tov::test
