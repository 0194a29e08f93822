// RLA reader: header checks, the line-offset table, and the run-length decoding of the
// colour, matte and G-buffer channels of each line into 32-bit panels.
#include "media/rla/rla_file.h"

#include <cmath>
#include <cstring>

#include "core/group_alloc.h"
#include "media/byte_cursor.h"
#include "tov_memory.h"

namespace tov {

namespace {

// Turns a run-length coded still image into rows of 32-bit pixels, with up to three extra panels
// beside the colour picture. RLAFileOpen checks the header, derives the geometry and panel count
// from it, and validates the whole line-offset table before it hands out a reader. RLAFileGet
// loads the data area in one read and gives each row its own cursor; decode_line then walks the
// planes in stored order, so a plane that is not shown must still be decoded to reach the next.
constexpr uint32_t kHeaderBytes = 740;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kProgramOffset = 400, kProgramBytes = 64;
constexpr char kChannelLetters[] = "ZEOUNRCBIGTVWM";
// Byte planes of each G-buffer channel, in bit order.
constexpr uint32_t kChannelPlanes[14] = {4, 1, 2, 8, 4, 4, 1, 3, 2, 3, 3, 8, 3, 2};
constexpr uint32_t kDepth = 1u << 0, kTexture = 1u << 3, kNormal = 1u << 4;

// Header fields are big-endian signed 16-bit values: bytes FF FE give −2.
int16_t field(const uint8_t *header, uint32_t offset) {
  return static_cast<int16_t>((header[offset] << 8) | header[offset + 1]);
}

// Each known letter after the opening parenthesis sets the bit of its position in kChannelLetters,
// so "(ZN" gives bits 0 and 4, or 0x11. The letter order must therefore match kChannelPlanes and
// the kDepth, kTexture and kNormal bits.
uint32_t channel_flags(const uint8_t *header) {
  const auto *program = reinterpret_cast<const char *>(header + kProgramOffset);
  const void *open = std::memchr(program, '(', kProgramBytes);
  uint32_t flags = 0;
  if (open == nullptr) return flags;
  // The zero test has to come before strchr, which would match the string's own terminator and
  // yield bit 14.
  for (auto *c = static_cast<const char *>(open) + 1; c < program + kProgramBytes && *c != 0; ++c) {
    const char *letter = std::strchr(kChannelLetters, *c);
    if (letter != nullptr) flags |= 1u << (letter - kChannelLetters);
  }
  return flags;
}

// Must agree with the panels decode_line writes: normals fill panels 1 to 3, depth uses 1, and
// texture takes the two after depth, or 1 and 2 without it. A smaller count would send those
// writes past the row.
uint32_t panel_count(uint32_t flags) {
  if ((flags & kNormal) || ((flags & kDepth) && (flags & kTexture))) return 4;
  if (flags & kTexture) return 3;
  return (flags & kDepth) ? 2 : 1;
}

// Decodes one run-length coded channel or byte plane from the cursor into width values
// `step` bytes apart (destination null: decoded and dropped). Never reads past the data
// area nor writes past the line.
void decode_plane(ByteCursor &c, uint8_t *destination, uint32_t step, uint32_t width) {
  // The plane opens with a big-endian count of its coded bytes. Whichever ends first, the count,
  // the line or the data, stops the plane, and pixels not reached keep what the caller put there.
  int64_t count = c.u16be();
  uint32_t remaining = width;
  auto put = [&](uint8_t value) {
    if (destination != nullptr) destination[static_cast<size_t>(width - remaining) * step] = value;
    --remaining;
  };
  while (remaining > 0 && count > 0 && c.ok()) {
    const auto control = static_cast<int8_t>(c.u8());
    --count;
    // A control of 0 to 127 repeats the next byte control + 1 times, so 4 gives five pixels; a
    // negative one copies that many literal bytes, so −3 copies three.
    if (control >= 0) {
      const uint8_t value = c.u8();
      --count;
      for (int i = 0; i <= control && remaining > 0 && c.ok(); ++i) put(value);
    } else {
      count -= -control;
      for (int i = 0; i < -control && remaining > 0 && c.ok(); ++i) {
        const uint8_t value = c.u8();
        if (c.ok()) put(value);
      }
    }
  }
}

// Four planes, most significant byte first, into one 32-bit value per pixel.
void decode_words(ByteCursor &c, uint32_t *words, uint32_t width) {
  // The words buffer is reused for every channel and row, so a plane that ends early must leave
  // zeros, not older values.
  std::memset(words, 0, sizeof(uint32_t) * width);
  for (uint32_t plane = 0; plane < 4; ++plane) {
    // Plane 0 lands at byte offset 3: planes holding 12, 34, 56 and 78 hex give 0x12345678.
    auto *bytes = reinterpret_cast<uint8_t *>(words) + (3 - plane);  // little-endian words
    decode_plane(c, bytes, 4, width);
  }
}

// Maps low to 0 and high to 255 whichever is larger; values beyond either end are clamped and NaN
// gives 0. In the depth range 0 to −1000, −500 gives 127.5 + 0.5 = 128 and −2000 gives 255.
uint8_t float_to_byte(float v, float low, float high) {
  if (std::isnan(v)) return 0;
  const bool rising = low < high;
  if (rising ? v <= low : v >= low) return 0;
  if (rising ? v >= high : v <= high) return 255;
  const double x = (static_cast<double>(v) - low) * 255.0 / (static_cast<double>(high) - low) + 0.5;
  const long r = std::lrint(x);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

void map_floats(const uint32_t *words, uint8_t *alpha, uint32_t width, float low, float high) {
  for (uint32_t x = 0; x < width; ++x) {
    float v;
    std::memcpy(&v, &words[x], sizeof v);
    alpha[4 * static_cast<size_t>(x)] = float_to_byte(v, low, high);
  }
}

void decode_line(const RLAFile &rla, ByteCursor &c, uint8_t *line, uint32_t *words) {
  const uint32_t w = rla.width;
  auto panel = [&](uint32_t index) { return line + 4 * static_cast<size_t>(index) * w; };
  decode_plane(c, line + 2, 4, w);  // red
  decode_plane(c, line + 1, 4, w);  // green
  decode_plane(c, line + 0, 4, w);  // blue
  if (rla.has_matte) decode_plane(c, line + 3, 4, w);
  // Texture panels follow the depth panel when there is one. The first coordinate stored goes to
  // the later panel, the second to the earlier.
  const uint32_t texture_earlier = (rla.channel_flags & kDepth) ? 2 : 1;
  for (uint32_t bit = 0; bit < 14; ++bit) {
    if ((rla.channel_flags & (1u << bit)) == 0) continue;
    if ((1u << bit) == kDepth) {
      decode_words(c, words, w);
      map_floats(words, panel(1) + 3, w, 0.0f, -1000.0f);
    } else if ((1u << bit) == kTexture) {
      decode_words(c, words, w);
      map_floats(words, panel(texture_earlier + 1) + 3, w, 0.0f, 1.0f);
      decode_words(c, words, w);
      map_floats(words, panel(texture_earlier) + 3, w, 0.0f, 1.0f);
    } else if ((1u << bit) == kNormal) {
      decode_words(c, words, w);
      for (uint32_t x = 0; x < w; ++x) {
        // Each byte is the upper eight bits of a ten-bit field, and the cast drops what lies above
        // it. 0x3FF00000 gives 255 in panel 1 and 0 in the other two.
        panel(1)[4 * x + 0] = static_cast<uint8_t>(words[x] >> 22);
        panel(2)[4 * x + 1] = static_cast<uint8_t>(words[x] >> 12);
        panel(3)[4 * x + 2] = static_cast<uint8_t>(words[x] >> 2);
      }
    } else {
      for (uint32_t plane = 0; plane < kChannelPlanes[bit]; ++plane) decode_plane(c, nullptr, 0, w);
    }
  }
}

RLAFile *fail(TOVFile *file) {
  TOVFileClose(file);
  return nullptr;
}

}  // namespace

RLAFile *RLAFileOpen(const char *name) {
  TOVFile *file = TOVFileOpen(4096, name, TOVFILE_READ);
  if (file == nullptr) return nullptr;
  uint8_t header[kHeaderBytes];
  if (TOVFileGetNB(file, header, kHeaderBytes) != kHeaderBytes) return fail(file);
  const int16_t left = field(header, 8), right = field(header, 10), bottom = field(header, 12), top = field(header, 14);
  // Both edges are inclusive and may come in either order, so 0 to 639 is 640 pixels. The
  // subtraction is done in int and cannot overflow.
  const uint32_t width = static_cast<uint32_t>(std::abs(right - left)) + 1;
  const uint32_t height = static_cast<uint32_t>(std::abs(top - bottom)) + 1;
  const int16_t revision = field(header, 26);
  if (width > kMaxSide || height > kMaxSide || field(header, 20) != 3 || field(header, 658) != 8 ||
      field(header, 662) != 8 || (revision != -2 && revision != -3))
    return fail(file);
  // The file must hold its offset table; the data area is what follows it.
  const uint64_t size = TOVFileSize(file);
  const uint32_t data_start = kHeaderBytes + 4 * height;
  if (size < data_start || size > 0xFFFFFFFFu) return fail(file);
  uint32_t *offsets = nullptr;
  GroupAllocAdd(&offsets, 4 * height);
  auto *rla = static_cast<RLAFile *>(GroupAllocate(sizeof(RLAFile)));
  if (rla == nullptr) return fail(file);
  rla->height = height;
  rla->width = width;
  rla->has_matte = field(header, 22) != 0 ? 1 : 0;
  rla->file = file;
  rla->file_size = static_cast<uint32_t>(size);
  rla->data_start = data_start;
  rla->data_bytes = rla->file_size - data_start;
  rla->channel_flags = channel_flags(header);
  rla->output_width = panel_count(rla->channel_flags) * width;
  rla->line_offsets = offsets;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t b[4] = {};
    TOVFileGetNB(file, b, 4);
    const uint32_t absolute = (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    // Every line must start inside the data area.
    if (absolute < data_start || absolute - data_start >= rla->data_bytes) {
      // The record holds the file by now, so this path closes through RLAFileClose, which releases
      // both; fail would release the file alone.
      RLAFileClose(rla);
      return nullptr;
    }
    offsets[y] = absolute - data_start;
  }
  if (bottom < top)
    for (uint32_t i = 0, j = height - 1; i < j; ++i, --j) std::swap(offsets[i], offsets[j]);
  return rla;
}

void RLAFileGet(RLAFile *rla, uint8_t *destination, int64_t pitch) {
  if (rla == nullptr || destination == nullptr || rla->width == 0) return;
  uint8_t *data = nullptr;
  uint32_t *words = nullptr;
  GroupAllocAdd(&data, rla->data_bytes);
  GroupAllocAdd(&words, 4 * rla->width);
  void *block = GroupAllocate(0);
  if (block == nullptr) return;
  TOVFileSetPos(rla->file, rla->data_start);
  const uint32_t got = TOVFileGetNB(rla->file, data, rla->data_bytes);
  // The span covers only the bytes that arrived, so decoding does not run into the unfilled rest
  // of the buffer.
  const std::span<const uint8_t> area(data, got);
  for (uint32_t y = 0; y < rla->height; ++y) {
    uint8_t *line = destination + static_cast<int64_t>(y) * pitch;
    // Decoding writes single bytes of a pixel and may stop early, so the row starts from zero.
    // Bytes between the output width and the pitch are left alone.
    std::memset(line, 0, 4 * static_cast<size_t>(rla->output_width));
    ByteCursor c(area, rla->line_offsets[y]);
    decode_line(*rla, c, line, words);
  }
  tovfree(block);
}

void RLAFileClose(RLAFile *rla) {
  if (rla == nullptr) return;
  TOVFileClose(rla->file);
  tovfree(rla);
}

}  // namespace tov
