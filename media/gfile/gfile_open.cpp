// GFileOpen and GFileClose: the settings, the common tail that every accepted input goes
// through (range, scaled size, window, rates) and the release of the record.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <unistd.h>

#include "gfile_internal.h"
#include "list_file.h"
#include "media/filters/resample.h"
#include "media/flic/flic_format.h"
#include "media/rla/rla_file.h"
#include "morvel/morvel_handle.h"
#include "platform/file_names.h"
#include "tov_flic.h"
#include "tov_memory.h"
#include "tov_path.h"
#include "tov_quicktime.h"
#include "vemo/vemo_reader.h"

namespace tov {

namespace {

// Builds and releases the GFile record. GFileOpen stores the settings in a zeroed record, lets the
// list opener or the detection chain fill in the source fields, then applies range and size and
// lastly the rates. That order matters: the window needs the scaled size, and the number of output
// frames needs the shortened range. List members are opened through GFileOpen as well, so it can
// call itself, within a depth limit. A failed open goes through GFileClose, which relies on unused
// fields still being zero.
constexpr uint32_t kWholeRange = 0xFFFFFF;

uint32_t round_up4(uint32_t value) { return (value + 3u) & ~3u; }

// Reduces a rate; a part of 0 (no rate known) gives 15 frames per second.
void reduce_rate(uint32_t &numerator, uint32_t &denominator) {
  // Later divisions by either part depend on this: once reduced, neither is 0.
  if (numerator == 0 || denominator == 0) {
    numerator = 15;
    denominator = 1;
    return;
  }
  // 30000/1000 becomes 30/1, while 30000/1001 has no common divisor and stays.
  const uint32_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
}

// frames × a × b ÷ (c × d) without overflow, capped to 32 bits.
__extension__ using Wide = unsigned __int128;
uint32_t scaled_count(uint64_t frames, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  // Three 32-bit factors can need 96 bits, more than a uint64_t holds.
  const Wide divisor = static_cast<Wide>(c) * d;
  if (divisor == 0) return 0;
  const Wide result = static_cast<Wide>(frames) * a * b / divisor;
  return result > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(result);
}

// One side of the scaled size from its setting; -1 is resolved by the caller.
uint64_t scaled_side(int32_t setting, uint32_t source) {
  // A positive setting is a size in pixels. From -2 to -1000 it multiplies the source, so -2
  // doubles it; below -1000 the part beyond 1000 counts thousandths, so -1500 turns 640 into 640 ×
  // 500 / 1000 = 320.
  if (setting > 0) return static_cast<uint64_t>(setting);
  if (setting == 0 || setting == -1) return source;
  if (setting >= -1000) return static_cast<uint64_t>(source) * static_cast<uint64_t>(-static_cast<int64_t>(setting));
  const uint64_t factor = static_cast<uint64_t>(-static_cast<int64_t>(setting) - 1000);
  return static_cast<uint64_t>(source) * factor / 1000;
}

// The copied span and margins of one axis: window offset o, window size n, scaled size s.
void crop_axis(int32_t o, uint32_t n, uint32_t s, uint32_t &origin, uint32_t &copied, int32_t &leading,
               int32_t &trailing) {
  // Added in 64 bits, since offset plus size may not fit an int32_t.
  const int64_t end = static_cast<int64_t>(o) + n;
  origin = 0;
  leading = 0;
  trailing = 0;
  if (o < 0) {
    // A leading margin is stored as a negative number, a trailing one as a positive number. Offset
    // -10, window 100 and scaled size 50 give leading -10, copied 50 and trailing 40, and 10 + 50
    // + 40 is the window again.
    leading = o;
    if (end < 0) {
      copied = 0;
      leading = -static_cast<int32_t>(s);
    } else if (end > s) {
      copied = s;
      trailing = static_cast<int32_t>(end - s);
    } else {
      copied = static_cast<uint32_t>(end);
    }
    return;
  }
  origin = static_cast<uint32_t>(o);
  if (end > s) {
    if (static_cast<uint32_t>(o) > s) {
      copied = 0;
      trailing = static_cast<int32_t>(s);
    } else {
      // Offset 30, window 50 and scaled size 60 copy the 30 pixels from 30 to 59 and leave a
      // trailing margin of 20.
      copied = s - static_cast<uint32_t>(o);
      trailing = static_cast<int32_t>(end - s);
    }
    return;
  }
  copied = n;
}

// Range, scaled size and window. False when a size is out of range.
bool apply_range_and_size(GFile &file, int32_t s, int32_t e, int32_t w, int32_t h, uint32_t open_flags) {
  // Kept before frames is narrowed to the chosen range.
  file.total_source_frames = file.frames;
  const uint32_t count = std::max<uint32_t>(file.frames, 1);
  // The range is one-based and includes both ends; 0 or less leaves an end open.
  uint32_t first = s <= 0 ? 1 : static_cast<uint32_t>(s);
  uint32_t last = e <= 0 ? kWholeRange : static_cast<uint32_t>(e);
  // At least one frame always remains: of 10 frames, the range 5 to 3 gives just frame 5, and a
  // start of 20 gives frame 10.
  first = std::min(first, count);
  last = std::max(std::min(last, count), first);
  file.first_frame_index = first - 1;
  file.frames = last - first + 1;

  const uint32_t sw = file.source_width;
  const uint32_t sh = file.source_height;
  // Checked before the aspect calculation below divides by these sides.
  if (sw == 0 || sh == 0 || sw > kGFileMaxSide || sh > kGFileMaxSide) return false;
  uint64_t width = scaled_side(file.scale_width_given, sw);
  uint64_t height = scaled_side(file.scale_height_given, sh);
  // A side of -1 follows the other one to keep the shape: a 640 × 480 source with height 240 gets
  // width 240 × 640 / 480 = 320. If both are -1, both keep the source size.
  if (file.scale_width_given == -1 && file.scale_height_given != -1) width = height * sw / sh;
  if (file.scale_height_given == -1 && file.scale_width_given != -1) height = width * sh / sw;
  // Halving comes after the aspect step, so halving one side does not shrink a side derived from
  // it.
  if ((open_flags & GFILE_HALVE_WIDTH) != 0) width /= 2;
  if ((open_flags & GFILE_HALVE_HEIGHT) != 0) height /= 2;
  width = std::max<uint64_t>(width, 1);
  height = std::max<uint64_t>(height, 1);
  // Without a window size, the window is as large as the scaled frame.
  const uint64_t window_width = w > 0 ? static_cast<uint64_t>(w) : width;
  const uint64_t window_height = h > 0 ? static_cast<uint64_t>(h) : height;
  if (std::max({width, height, window_width, window_height}) > kGFileMaxSide) return false;
  file.scaled_width = static_cast<uint32_t>(width);
  file.scaled_height = static_cast<uint32_t>(height);
  file.output_width = static_cast<uint32_t>(window_width);
  file.output_height = static_cast<uint32_t>(window_height);
  // Set once here for both output kinds: 4 bytes a pixel for true colour.
  file.output_pitch = round_up4(file.output_width) * (file.true_colour != 0 ? 4u : 1u);
  // Reads the output size, so it must follow the assignments above.
  gfile_set_window(file, file.scaled_width, file.scaled_height);
  // Saved first, because scaling raises depth to the 32 bits that the resampler produces.
  file.source_depth = file.depth;
  if (file.scaled_width != sw || file.scaled_height != sh) file.depth = 32;
  return true;
}

void apply_rates(GFile &file) {
  reduce_rate(file.source_rate_numerator, file.source_rate_denominator);
  const uint32_t *given = file.rates_given;
  file.input_rate_numerator = file.source_rate_numerator;
  file.input_rate_denominator = file.source_rate_denominator;
  // A list skips the given input rate because its members were opened with it and have already
  // applied it.
  if (given[0] != 0 && given[1] != 0 && file.type_code != GFILE_LIST) {
    file.input_rate_numerator = given[0];
    file.input_rate_denominator = given[1];
    reduce_rate(file.input_rate_numerator, file.input_rate_denominator);
  }
  file.output_rate_numerator = file.input_rate_numerator;
  file.output_rate_denominator = file.input_rate_denominator;
  // An output rate is taken only if it leaves at least one frame: 2 frames at 30 per second give 2
  // × 10 / 30 = 0 at 10 per second, so the input rate stays.
  if (given[2] != 0 && given[3] != 0 &&
      scaled_count(file.frames, given[2], file.input_rate_denominator, given[3], file.input_rate_numerator) != 0) {
    file.output_rate_numerator = given[2];
    file.output_rate_denominator = given[3];
    reduce_rate(file.output_rate_numerator, file.output_rate_denominator);
  }
  // The time per frame in 1/100000 second, stored negative: 30 frames per second give -3333 and
  // 30000/1001 gives -3336. The cap keeps very slow rates within an int32_t.
  file.output_frame_time =
      -static_cast<int32_t>(std::min<uint64_t>(100000ull * file.output_rate_denominator / file.output_rate_numerator,
                                               INT32_MAX));
  // 100 source frames at 30 per second become 50 at 15. The minimum of 1 keeps gfile_step from
  // ending before its first frame.
  file.output_frames = std::max<uint32_t>(
      scaled_count(file.frames, file.output_rate_numerator, file.input_rate_denominator,
                   file.output_rate_denominator, file.input_rate_numerator),
      1);
}

// Decodes the settings of GFileOpen into a zeroed record.
void store_settings(GFile &file, uint32_t open_flags, const int32_t (&rates)[4], uint32_t u, uint32_t i, uint32_t q,
                    uint32_t rotation, uint32_t d, uint32_t t) {
  // The low three bits choose the output: 0 is true colour, 1 and up are 8-bit modes counted from
  // 0. eight_bit_mode is 0 for true colour too, so true_colour has to be tested first.
  const uint32_t mode = open_flags & 7u;
  file.true_colour = mode == 0 ? 1 : 0;
  file.eight_bit_mode = mode == 0 ? 0 : mode - 1;
  file.keep_alpha = (open_flags & GFILE_KEEP_ALPHA) != 0 ? 1 : 0;
  // The box flag wins when both filter flags are set.
  file.scaling_filter = (open_flags & GFILE_BOX) != 0 ? 2 : (open_flags & GFILE_BILINEAR) != 0 ? 1 : 0;
  // Even and odd together give 3 in the low bits, which run_pipeline treats as no field choice.
  file.deinterlace_mode = ((open_flags & GFILE_EVEN_LINES) != 0 ? 1u : 0u) |
                          ((open_flags & GFILE_ODD_LINES) != 0 ? 2u : 0u) |
                          ((open_flags & GFILE_BLENDED) != 0 ? 8u : 0u);
  file.member_flags = open_flags & (GFILE_KEEP_ALPHA | GFILE_BILINEAR | GFILE_BOX | GFILE_EVEN_LINES |
                                    GFILE_ODD_LINES | GFILE_BLENDED | 7u);
  file.halftone = t;
  file.system_colours = d;
  file.first_slot = i;
  file.working_first_slot = i;
  file.slot_count = q;
  file.palette_period = u == 0 ? 65536 : u;
  // Rotation takes at most half of the slots, rounded up, so the subtraction below cannot wrap:
  // with 256 slots a rotation of 200 becomes 128 and leaves 128 working slots.
  file.slot_rotation = std::min(rotation, (q + 1) / 2);
  file.working_slot_count = q - file.slot_rotation;
  for (int k = 0; k < 4; ++k) file.rates_given[k] = static_cast<uint32_t>(rates[k]);
}

// Counts the GFileOpen calls in progress on this thread. A list that names itself, directly or
// through another list, stops at kListDepthMax instead of recursing without end.
thread_local int list_depth = 0;

}  // namespace

// The axes are independent of each other. The scaled size is a parameter, not read from the
// record, so a list can pass the size of its current member.
void gfile_set_window(GFile &file, uint32_t scaled_width, uint32_t scaled_height) {
  crop_axis(file.window_x, file.output_width, scaled_width, file.crop_x, file.copied_width, file.left_margin,
            file.right_margin);
  crop_axis(file.window_y, file.output_height, scaled_height, file.crop_y, file.copied_height, file.top_margin,
            file.bottom_margin);
}

// Gives 0 when there is no callback, and cuts text longer than 511 characters.
uint8_t gfile_report(const GFile &file, int32_t kind, const char *format, ...) {
  if (file.callback == nullptr) return 0;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return file.callback(text, kind);
}

// Takes the callback itself, so it needs no record.
void gfile_open_error(MessageCallback callback, const char *name) {
  if (callback == nullptr) return;
  char text[300];
  std::snprintf(text, sizeof text, "Error opening: %s", name);
  callback(text, TOV_MESSAGE_ERROR);
}

void gfile_release_source(GFile &file) {
  // The casts matter: deleting through the concrete type runs the destructors that free the AVI
  // reader and the still images.
  delete static_cast<AviInput *>(file.avi);
  delete static_cast<StillInput *>(file.still);
  // The wrapper is tested because its reader field is read before the delete.
  if (file.vemo != nullptr) {
    auto *vemo = static_cast<VemoInput *>(file.vemo);
    VemoCloseReader(vemo->reader);
    delete vemo;
  }
  QTFileClose(static_cast<QTFile *>(file.quicktime));
  TOVFlicClose(static_cast<TOVFlic *>(file.flic));
  MorvClose(static_cast<MorvHandle *>(file.morvel));
  RLAFileClose(static_cast<RLAFile *>(file.rla));
  TOVFileClose(file.raw_file);
  // The field holds the descriptor plus one, so the 0 of a fresh record means none, although 0 is
  // itself a valid descriptor.
  if (file.executable_file != 0) ::close(file.executable_file - 1);
  // Leaves no pointer to a released reader in the record.
  file.avi = file.still = file.vemo = file.quicktime = file.flic = file.morvel = file.rla = nullptr;
  file.executable_file = 0;
  file.raw_file = nullptr;
}

}  // namespace tov

GFile *GFileOpen(const char *name, uint32_t open_flags, int32_t f_numerator, int32_t f_denominator,
                 int32_t a_numerator, int32_t a_denominator, int32_t scale_width, int32_t scale_height, int32_t x,
                 int32_t y, int32_t w, int32_t h, int32_t s, int32_t e, uint32_t u, uint32_t i, uint32_t q,
                 uint32_t rotation, uint32_t d, uint32_t t, const char *palette_file, const char *message,
                 MessageCallback callback) {
  using namespace tov;
  const char *given = name != nullptr ? name : "";
  auto *file = static_cast<GFile *>(tovmalloc(sizeof(GFile)));
  if (file == nullptr) return nullptr;
  // Every early exit below hands the record to GFileClose, which would otherwise read pointers
  // that were never set.
  std::memset(file, 0, sizeof(GFile));
  const int32_t rates[4] = {f_numerator, f_denominator, a_numerator, a_denominator};
  store_settings(*file, open_flags, rates, u, i, q, rotation, d, t);
  file->scale_width_given = scale_width;
  file->scale_height_given = scale_height;
  file->window_x = x;
  file->window_y = y;
  file->callback = callback;
  // Both names are measured before the unbounded copies into the record.
  const bool names_fit = std::strlen(given) <= kListNameMax &&
                         (palette_file == nullptr || std::strlen(palette_file) <= kListNameMax);
  bool opened = false;
  if (names_fit && list_depth < kListDepthMax) {
    if (palette_file != nullptr) std::strcpy(file->palette_file, palette_file);
    ++list_depth;
    // A name is the file it finds whatever the case of its letters (the same length).
    const std::string found = platform::find_file_any_case(given);
    opened = is_list_name(found.c_str()) ? gfile_open_list(*file, found.c_str()) : gfile_detect(*file, found.c_str());
    --list_depth;
    // The type is set once the list itself has been opened. A list file that cannot be opened does
    // not get that far and falls through to the general error below.
    if (!opened && file->type_code == GFILE_LIST) {  // the list has reported its own error
      GFileClose(file);
      return nullptr;
    }
  }
  // A list already holds the sum of its members' sizes, which this must not overwrite.
  if (opened && file->type_code != GFILE_LIST) file->file_size = tovfilesize(file->name);
  if (opened && !apply_range_and_size(*file, s, e, w, h, open_flags)) opened = false;
  if (!opened) {
    // Reports the name as the caller gave it, not the spelling found on disk.
    gfile_open_error(callback, given);
    GFileClose(file);
    return nullptr;
  }
  if (file->type_code == GFILE_AVI && file->file_size >= (1ull << 31))
    gfile_report(*file, TOV_MESSAGE_WARNING, "%s",
                 "This AVI file is larger than 2 GB.\n\nWindows will not read AVI files larger than 2 GB, and will "
                 "crash when the\nTov Video Tools asks it to decompress the first frame past the 2 GB limit.\n\nYou "
                 "should re-create this file in a format that supports greater than 2 GB files\n(like QuickTime) or "
                 "use a series of still images.\n\nThe Tov Video Tools will try to use the file anyway unless you "
                 "cancel the operation...");
  // Runs after the range is applied, because the output frame count is worked out from the
  // shortened range.
  apply_rates(*file);
  const char *shown = message != nullptr ? message : "Processing";
  std::snprintf(file->message, sizeof file->message, "%s", shown);
  return file;
}

void GFileClose(GFile *file) {
  // Also ends the recursion below, as the analysis and member records go through this function and
  // may be null.
  if (file == nullptr) return;
  tov::gfile_release_source(*file);
  tovfree(file->frame_buffer);
  tovfree(file->output_buffer);
  tovfree(file->remap_table);
  tov::gfile_free_colour_cache(*file);
  tovfree(file->rla_buffer);
  GFileClose(file->analysis);
  TOVFileClose(file->list.list_file);
  GFileClose(file->list.member);
  // One resampler for each of the two passes, kept here since the first frame that needed it.
  resampler_free(static_cast<tov::Resampler *>(file->resample_passes[0]));
  resampler_free(static_cast<tov::Resampler *>(file->resample_passes[1]));
  tovfree(file->work_frames[0]);
  tovfree(file->work_frames[1]);
  std::memset(file, 0, sizeof(GFile));
  tovfree(file);
}
