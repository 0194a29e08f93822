// Flic chunk encoders: palette packets, byte runs, and the byte-line and word-line deltas
// against the previous frame.
#include "media/flic/flic_encode.h"

#include <cstring>

namespace tov::flic {

namespace {

// A count shares its byte with a sign that tells repeats from literals, so 127 is the largest that
// fits either way.
constexpr uint32_t kMaxRun = 127;
constexpr uint32_t kMaxSkip = 255;

void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Length of the run of equal units of `unit` bytes starting at x (at most kMaxRun).
uint32_t run_length(const uint8_t *line, uint32_t x, uint32_t end, uint32_t unit) {
  // The unit at x counts without a check, so the caller must keep x before end.
  uint32_t n = 1;
  while (x + (n + 1) * unit <= end && n < kMaxRun && std::memcmp(line + x, line + x + n * unit, unit) == 0) ++n;
  return n;
}

// One line of a delta: packets of (skip, count, data) for the units that differ from the
// previous line. A repeat starts at min_repeat equal units; units are 1 or 2 bytes.
// Returns the packet count; packets go to out.
uint32_t delta_line(const uint8_t *line, const uint8_t *old, uint32_t width, uint32_t unit, uint32_t min_repeat,
                    std::vector<uint8_t> &out) {
  uint32_t packets = 0, x = 0;
  // 255 for bytes but 254 for words, so a cut skip still ends on a word. Word units also need an
  // even width, which TOVOFlicCreate enforces.
  const uint32_t max_skip = kMaxSkip - (kMaxSkip % unit);
  for (;;) {
    uint32_t skip = 0;
    while (x < width && std::memcmp(line + x, old + x, unit) == 0) x += unit, skip += unit;
    // An unchanged tail needs no packet.
    if (x >= width) return packets;
    // A skip longer than a byte holds is cut by one-unit literal packets of pixels that
    // did not change.
    while (skip > max_skip) {
      // With skip 300 and byte units, this writes skip 255 and pixel 255 as a literal; those 256
      // pixels leave a skip of 44.
      const uint32_t at = x - skip + max_skip;
      out.push_back(static_cast<uint8_t>(max_skip));
      out.push_back(1);
      out.insert(out.end(), line + at, line + at + unit);
      skip -= max_skip + unit;
      ++packets;
    }
    out.push_back(static_cast<uint8_t>(skip));
    const uint32_t repeat = run_length(line, x, width, unit);
    if (repeat >= min_repeat) {
      // A negative count marks a repeat: 5 equal units give 0xFB and one unit of data.
      // encode_byte_run uses the opposite signs.
      out.push_back(static_cast<uint8_t>(-static_cast<int>(repeat)));
      out.insert(out.end(), line + x, line + x + unit);
      x += repeat * unit;
    } else {
      // The first unit is known to differ and to start no repeat, so n reaches at least 1 and the
      // outer loop advances. The count is in units, while the skip is in bytes.
      uint32_t n = 0;
      const uint32_t start = x;
      while (x < width && n < kMaxRun && std::memcmp(line + x, old + x, unit) != 0 &&
             run_length(line, x, width, unit) < min_repeat)
        x += unit, ++n;
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), line + start, line + x);
    }
    ++packets;
  }
}

}  // namespace

bool encode_palette(const uint8_t *palette, const uint8_t *previous, std::vector<uint8_t> &out) {
  // The packet count comes before the packets, so two bytes are held here and filled in at the
  // end.
  const size_t count_at = out.size();
  put16(out, 0);
  uint32_t packets = 0;
  if (previous == nullptr) {
    out.push_back(0);
    out.push_back(0);  // 0 colours means 256
    out.insert(out.end(), palette, palette + 768);
    packets = 1;
  } else {
    uint32_t i = 0, skip = 0;
    while (i < 256) {
      if (std::memcmp(palette + 3 * i, previous + 3 * i, 3) == 0) {
        ++i, ++skip;
        continue;
      }
      // The cap keeps n clear of the 0 that stands for 256. If all 256 colours changed, packets of
      // 255 and 1 result, the second with skip 0.
      uint32_t n = 0;
      while (i + n < 256 && n < 255 && std::memcmp(palette + 3 * (i + n), previous + 3 * (i + n), 3) != 0) ++n;
      out.push_back(static_cast<uint8_t>(skip));
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), palette + 3 * i, palette + 3 * (i + n));
      i += n;
      skip = 0;
      ++packets;
    }
  }
  out[count_at] = static_cast<uint8_t>(packets);
  out[count_at + 1] = static_cast<uint8_t>(packets >> 8);
  // On false, the two zero count bytes remain in out.
  return packets > 0;
}

bool encode_byte_run(const uint8_t *frame, uint32_t width, uint32_t height, size_t limit, std::vector<uint8_t> &out) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *line = frame + static_cast<size_t>(y) * width;
    const size_t count_at = out.size();
    out.push_back(0);
    uint32_t packets = 0, x = 0;
    while (x < width) {
      const uint32_t repeat = run_length(line, x, width, 1);
      if (repeat >= 3) {
        out.push_back(static_cast<uint8_t>(repeat));
        out.push_back(line[x]);
        x += repeat;
      } else {
        // n == 0 passes without a second run test, as the repeat check above has already failed at
        // x.
        uint32_t n = 0;
        while (x + n < width && n < kMaxRun && (n == 0 || run_length(line, x + n, width, 1) < 3)) ++n;
        out.push_back(static_cast<uint8_t>(-static_cast<int>(n)));
        out.insert(out.end(), line + x, line + x + n);
        x += n;
      }
      ++packets;
    }
    // A count above one byte is stored as 0, for example 340 runs of 3 in a row of 1020. The
    // packets still cover exactly width pixels, which marks the line's end.
    out[count_at] = static_cast<uint8_t>(packets > 255 ? 0 : packets);
    // The limit is compared with the whole of out, so out must start empty, as data_chunk ensures.
    // On false, out holds partial data that the caller must discard.
    if (out.size() >= limit) return false;
  }
  return true;
}

bool encode_line_delta(const uint8_t *frame, const uint8_t *previous, uint32_t width, uint32_t height, size_t limit,
                       std::vector<uint8_t> &out) {
  const size_t row = width;
  // Trims unchanged rows at both ends: changes in rows 50 to 59 give first 50 and last 60, stored
  // as 50 and 10. Unchanged rows in between still cost a zero packet count.
  uint32_t first = 0, last = height;
  while (first < height && std::memcmp(frame + first * row, previous + first * row, row) == 0) ++first;
  while (last > first && std::memcmp(frame + (last - 1) * row, previous + (last - 1) * row, row) == 0) --last;
  put16(out, first);
  put16(out, last - first);
  for (uint32_t y = first; y < last; ++y) {
    const size_t count_at = out.size();
    out.push_back(0);
    const uint32_t packets = delta_line(frame + y * row, previous + y * row, width, 1, 4, out);
    if (packets > 255) return false;
    out[count_at] = static_cast<uint8_t>(packets);
    if (out.size() >= limit) return false;
  }
  return true;
}

bool encode_word_delta(const uint8_t *frame, const uint8_t *previous, uint32_t width, uint32_t height, size_t limit,
                       std::vector<uint8_t> &out) {
  const size_t row = width;
  const size_t count_at = out.size();
  put16(out, 0);
  uint32_t lines = 0, skipped = 0;
  for (uint32_t y = 0; y < height; ++y) {
    if (std::memcmp(frame + y * row, previous + y * row, row) == 0) {
      ++skipped;
      continue;
    }
    // Five skipped lines give 0xFFFB. Up to kMaxSide lines, the top two bits stay set, which sets
    // this word apart from a packet count.
    if (skipped > 0) put16(out, 0x10000u - skipped);  // minus the lines to skip
    skipped = 0;
    const size_t packets_at = out.size();
    put16(out, 0);
    const uint32_t packets = delta_line(frame + y * row, previous + y * row, width, 2, 2, out);
    // A packet count must keep its top two bits clear, or it would read as another kind of word.
    if (packets >= 0x4000) return false;
    out[packets_at] = static_cast<uint8_t>(packets);
    out[packets_at + 1] = static_cast<uint8_t>(packets >> 8);
    ++lines;
    if (out.size() >= limit) return false;
  }
  // Counts only lines with packets; skipped lines are left out, and unchanged lines at the bottom
  // write nothing.
  out[count_at] = static_cast<uint8_t>(lines);
  out[count_at + 1] = static_cast<uint8_t>(lines >> 8);
  return true;
}

}  // namespace tov::flic
