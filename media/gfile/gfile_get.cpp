// GFileGet and GFileReset: the frame stepper that converts the rate, the scaling and
// filter pipeline, and the delivery of 32-bit pixels or 8-bit indices with a palette.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfile_filters.h"
#include "gfile_internal.h"
#include "media/filters/resample.h"
#include "tov_memory.h"

namespace tov {

namespace {

// Turns source frames into output frames: gfile_step works out how many source frames the next
// output frame needs, and each frame obtained goes through run_pipeline, or through
// take_member_frame for a list. The pipeline scales, de-interlaces, adjusts colours, takes the
// median, crops and dithers, in that order. Two work frames take turns: a stage that cannot work
// in place reads the working frame, writes the other one and makes that the working frame.
// frame_origin, frame_pitch and working_depth must describe the same buffer whenever a stage ends,
// because the next stage reads through them.
constexpr uint32_t kFullSmoothing = 25600;

uint32_t bytes_per_pixel(uint32_t depth) { return depth <= 8 ? 1 : depth / 8; }

uint32_t get8(const uint8_t *row, uint32_t x, const void *palette) {
  return static_cast<const uint32_t *>(palette)[row[x]];
}
// Five-bit channels are shifted up without filling the low bits, so full white 0x7FFF becomes
// 0xF8F8F8 and the top byte stays 0.
uint32_t get16(const uint8_t *row, uint32_t x, const void *) {
  const uint32_t p = static_cast<uint32_t>(row[x * 2]) | static_cast<uint32_t>(row[x * 2 + 1]) << 8;
  return ((p >> 10) & 31) << 19 | ((p >> 5) & 31) << 11 | (p & 31) << 3;
}
uint32_t get24(const uint8_t *row, uint32_t x, const void *) {
  return static_cast<uint32_t>(row[x * 3 + 2]) << 16 | static_cast<uint32_t>(row[x * 3 + 1]) << 8 | row[x * 3];
}
// Copied bytewise because row need not be aligned for a 32-bit read; unlike the other getters, it
// passes the top byte through.
uint32_t get32(const uint8_t *row, uint32_t x, const void *) {
  uint32_t p;
  std::memcpy(&p, row + x * 4, 4);
  return p;
}

PixelGetter getter_for(uint32_t depth) {
  switch (depth) {
    case 16: return get16;
    case 24: return get24;
    case 32: return get32;
    default: return get8;
  }
}

// Packs red, green, blue triples into the 32-bit layout the other getters return, so get8 needs
// just one lookup per pixel.
struct Palette32 {
  uint32_t entries[256];
  explicit Palette32(const uint8_t *rgb) {
    for (int i = 0; i < 256; ++i)
      entries[i] = static_cast<uint32_t>(rgb[i * 3]) << 16 | static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  }
};

bool ensure_work_frames(GFile &file) {
  // Sized for the scaled frame, which is enough for every stage: the smoothing pass never makes a
  // larger one, and the dithered copy uses three bytes a pixel. At 16384 × 16384 this is
  // 1,073,741,828 bytes.
  const uint64_t bytes = static_cast<uint64_t>(file.scaled_width) * file.scaled_height * 4 + 4;
  if (bytes > 0xFFFFFFF0u) return false;
  // Frames stay allocated from one source frame to the next; after a failure only the missing one
  // is tried again.
  for (uint8_t *&frame : file.work_frames)
    if (frame == nullptr) frame = static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(bytes)));
  return file.work_frames[0] != nullptr && file.work_frames[1] != nullptr;
}

// The work frame that is not the working frame.
uint8_t *other_work_frame(const GFile &file) {
  // When the working frame is still the reader's own buffer, this gives work frame 0.
  return file.frame_origin == file.work_frames[0] ? file.work_frames[1] : file.work_frames[0];
}

Frame32 working32(const GFile &file, uint32_t width, uint32_t height) {
  return {reinterpret_cast<uint32_t *>(file.frame_origin), width, height, width};
}

// One resampling pass from the working frame into the other work frame.
void resample_pass(GFile &file, int pass, uint32_t from_w, uint32_t from_h, uint32_t to_w, uint32_t to_h,
                   const Palette32 &palette) {
  // Each pass has its own slot in the record, so a resampler is reused from frame to frame and
  // rebuilt only when one of its four sizes changes, as it can when the smoothing setting does.
  auto *&resampler = reinterpret_cast<Resampler *&>(file.resample_passes[pass]);
  if (resampler != nullptr && (resampler->source_width != from_w || resampler->source_height != from_h ||
                               resampler->destination_width != to_w || resampler->destination_height != to_h)) {
    resampler_free(resampler);
    resampler = nullptr;
  }
  if (resampler == nullptr)
    resampler = resampler_create(static_cast<ResampleFilter>(file.scaling_filter), to_w, to_h, from_w, from_h);
  if (resampler == nullptr) return;
  uint8_t *destination = other_work_frame(file);
  resampler_apply(*resampler, reinterpret_cast<uint32_t *>(destination), static_cast<int64_t>(to_w) * 4,
                  file.frame_origin, file.frame_pitch, getter_for(file.working_depth), palette.entries);
  // The resampler's output is 32-bit with no padding between rows, so all three fields change
  // together; a second pass then reads this result with get32.
  file.frame_origin = destination;
  file.frame_pitch = static_cast<int64_t>(to_w) * 4;
  file.working_depth = 32;
}

void scale(GFile &file, const FilterSettings &filters, const Palette32 &palette) {
  const uint32_t sw = file.source_width;
  const uint32_t sh = file.source_height;
  const uint32_t w = file.scaled_width;
  const uint32_t h = file.scaled_height;
  // The size change as a share of the source side, in units of 1/25600: 640 to 480 gives 160 ×
  // 25600 / 640 = 6400. Opening the file has ruled out a side of 0.
  const uint64_t h_change = static_cast<uint64_t>(w > sw ? w - sw : sw - w) * kFullSmoothing / sw;
  const uint64_t v_change = static_cast<uint64_t>(h > sh ? h - sh : sh - h) * kFullSmoothing / sh;
  // The low half of smoothing is the horizontal amount and the high half the vertical one, each
  // capped at 25600.
  uint32_t hs = std::min(filters.smoothing & 0xFFFF, kFullSmoothing);
  uint32_t vs = std::min(filters.smoothing >> 16, kFullSmoothing);
  // Smoothing no stronger than the scaling itself is dropped, leaving that side to be resampled
  // straight to its final size.
  if (hs <= h_change) hs = 0;
  // Blending with neither field chosen never reaches deinterlace. Instead the height is smoothed
  // by at least half: 480 lines go down to 240 and back up to 480, which mixes the two fields.
  if (file.deinterlace_mode == 8) vs = std::max(vs, kFullSmoothing / 2);
  if (vs <= v_change) vs = 0;
  if (hs != 0 || vs != 0) {
    // Smoothing shrinks to an intermediate size and enlarges again: width 480 with hs 12800 passes
    // through 240. Full smoothing would give 0, hence the minimum of 1.
    const uint32_t w1 = std::max<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(w) * (kFullSmoothing - hs) /
                                                                 kFullSmoothing), 1);
    const uint32_t h1 = std::max<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(h) * (kFullSmoothing - vs) /
                                                                 kFullSmoothing), 1);
    // A pass that would not change the size is skipped; if this one is, the next still starts from
    // the right size, since w1 × h1 equals the source.
    if (w1 != sw || h1 != sh) resample_pass(file, 0, sw, sh, w1, h1, palette);
    if (w1 != w || h1 != h) resample_pass(file, 1, w1, h1, w, h, palette);
    return;
  }
  if (w != sw || h != sh) resample_pass(file, 0, sw, sh, w, h, palette);
}

// Makes the working frame a 32-bit work frame, so the stages may change it in place.
void to_work_frame(GFile &file, const Palette32 &palette) {
  // A 32-bit frame outside the work frames is still copied, otherwise the colour stage would write
  // into the reader's buffer.
  if (file.working_depth == 32 && (file.frame_origin == file.work_frames[0] || file.frame_origin == file.work_frames[1]))
    return;
  uint8_t *destination = other_work_frame(file);
  const PixelGetter getter = getter_for(file.working_depth);
  // Walks the scaled size, so it has to run after scale.
  for (uint32_t y = 0; y < file.scaled_height; ++y) {
    const uint8_t *in = file.frame_origin + static_cast<int64_t>(y) * file.frame_pitch;
    auto *out = reinterpret_cast<uint32_t *>(destination) + static_cast<size_t>(y) * file.scaled_width;
    for (uint32_t x = 0; x < file.scaled_width; ++x) out[x] = getter(in, x, palette.entries);
  }
  file.frame_origin = destination;
  file.frame_pitch = static_cast<int64_t>(file.scaled_width) * 4;
  file.working_depth = 32;
}

bool halftone_wanted(const GFile &file) {
  // 1 forces dithering and 0 lets the frame decide; any other value turns it off. The depth is the
  // one after the filters, so an 8-bit source that was scaled counts as 32-bit here.
  return file.halftone == 1 ||
         (file.halftone == 0 && file.true_colour == 0 && file.working_depth > 8 && file.frames >= 10);
}

void halftone(GFile &file, const Palette32 &) {
  uint8_t *destination = other_work_frame(file);
  // Starts at frame_pointer, so just the copied part of the window is dithered.
  const uint8_t *source = file.frame_pointer;
  const uint32_t w = file.copied_width;
  const uint32_t h = file.copied_height;
  switch (file.working_depth) {
    case 16: dither_555(destination, source, w, h, file.frame_pitch); break;
    case 24: dither_24(destination, source, w, h, file.frame_pitch); break;
    case 32: dither_32(destination, source, w, h, file.frame_pitch); break;
    default: {
      uint8_t bgr0[1024];
      for (int i = 0; i < 256; ++i) {
        bgr0[i * 4] = file.source_palette[i * 3 + 2];
        bgr0[i * 4 + 1] = file.source_palette[i * 3 + 1];
        bgr0[i * 4 + 2] = file.source_palette[i * 3];
        bgr0[i * 4 + 3] = 0;
      }
      dither_8(destination, source, w, h, file.frame_pitch, bgr0);
    }
  }
  // Both pointers move to the start of the new frame: it is already cropped, and adding the crop
  // offset again would shift the picture.
  file.frame_origin = file.frame_pointer = destination;
  file.frame_pitch = static_cast<int64_t>(w) * 3;
  file.working_depth = 24;
}

void run_pipeline(GFile &file, const FilterSettings &filters) {
  if (!ensure_work_frames(file)) return;
  const Palette32 palette(file.source_palette);
  scale(file, filters, palette);
  const uint32_t keep = file.deinterlace_mode & 3;
  // A single line is left alone, because mode 2 would find no odd line to keep.
  const bool fields = (keep == 1 || keep == 2) && file.scaled_height >= 2;
  // Uses the same gamma tolerance as adjust_colours, so a frame is not copied for a gamma that
  // would change nothing.
  const bool colours = std::abs(filters.gamma - 1.0f) > 0.0001f || filters.black_clamp != 0 ||
                       filters.contrast != 0 || filters.brightness != 100;
  if (fields || colours || filters.denoise != 0) to_work_frame(file, palette);
  const uint32_t w = file.scaled_width;
  const uint32_t h = file.scaled_height;
  if (fields) {
    uint8_t *destination = other_work_frame(file);
    deinterlace(working32(file, w, h), {reinterpret_cast<uint32_t *>(destination), w, h, w}, keep,
                (file.deinterlace_mode & 8) != 0);
    // The pitch stays as it is, since both work frames now hold rows of w 32-bit pixels.
    file.frame_origin = destination;
  }
  if (colours) adjust_colours(working32(file, w, h), filters.gamma, filters.black_clamp, filters.contrast,
                              filters.brightness);
  if (filters.denoise != 0) {
    uint8_t *destination = other_work_frame(file);
    median3(working32(file, w, h), {reinterpret_cast<uint32_t *>(destination), w, h, w});
    file.frame_origin = destination;
  }
  // Cropping is only pointer arithmetic, done last because the crop origin is in scaled pixels and
  // the pixel size depends on the stages that ran.
  file.frame_pointer = file.frame_origin + static_cast<int64_t>(file.crop_y) * file.frame_pitch +
                       static_cast<int64_t>(file.crop_x) * bytes_per_pixel(file.working_depth);
  if (halftone_wanted(file) && file.copied_width > 0 && file.copied_height > 0) halftone(file, palette);
}

// A list member's frame is taken as it is; the copied size and margins are the list's,
// against the member's scaled size.
void take_member_frame(GFile &list) {
  const GFile &member = *list.list.member;
  // Worked out again for every frame because members may differ in size: a 640-wide window at
  // offset 0 over a 320-wide member copies 320 pixels and leaves a right margin of 320.
  gfile_set_window(list, member.scaled_width, member.scaled_height);
  list.frame_pointer = list.frame_origin + static_cast<int64_t>(list.crop_y) * list.frame_pitch +
                       static_cast<int64_t>(list.crop_x) * bytes_per_pixel(list.working_depth);
}

ReadResult read_and_filter(GFile &file, uint32_t &changed, const FilterSettings &filters) {
  const ReadResult result = gfile_read_source(file, changed, filters);
  if (result == ReadResult::kFailed) return result;
  // A kRepeat counts as read too, so the loop in gfile_step moves past a source frame that could
  // not be decoded.
  ++file.frames_read;
  if (result == ReadResult::kFrame && file.type_code != GFILE_LIST) run_pipeline(file, filters);
  if (result == ReadResult::kFrame && file.type_code == GFILE_LIST) take_member_frame(file);
  return result;
}

}  // namespace

uint64_t gfile_source_frame_of(const GFile &file, uint64_t n) {
  // Rounds down. From 30 to 15 frames per second, output frame 3 shows source frame 6; from 24 to
  // 30, output frames 0 and 1 both show source frame 0.
  return n * file.input_rate_numerator * file.output_rate_denominator /
         (static_cast<uint64_t>(file.input_rate_denominator) * file.output_rate_numerator);
}

ReadResult gfile_step(GFile &file, uint32_t &changed, const FilterSettings &filters) {
  ReadResult result = ReadResult::kFrame;
  // After the end the last picture is repeated, unless there never was one.
  if (file.end_reached != 0) return file.frames_read == 0 ? ReadResult::kFailed : ReadResult::kRepeat;
  if (file.frames_read == 0) {
    result = read_and_filter(file, changed, filters);
    if (result == ReadResult::kFailed) return result;
  } else {
    // Read up to the source frame that falls on this output frame.
    const uint64_t target = gfile_source_frame_of(file, file.frames_delivered) + 1;
    bool read_any = false;
    // Skipped source frames are read and filtered as well. From 30 to 15 frames per second the
    // second output frame has target 3, so two more frames are read; the test against frames stops
    // at the end of the range.
    while (file.frames_read < file.frames && file.frames_read < target) {
      const ReadResult one = read_and_filter(file, changed, filters);
      if (one == ReadResult::kFailed) return one;
      result = one;
      read_any = true;
    }
    if (!read_any) result = ReadResult::kRepeat;
  }
  // Counted after the lookup, so frames_delivered is the zero-based number of the output frame
  // being made. Repeats count, but a failed step returns earlier and does not.
  if (++file.frames_delivered >= file.output_frames) file.end_reached = 1;
  return result;
}

}  // namespace tov
