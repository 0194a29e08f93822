// Palettes for 8-bit output: GFileBestPalette walks a run of frames of the analysis input
// into a colour histogram and builds the palette from it; the palette step of GFileGet
// opens that input and decides when the next palette is due.
#include <cstring>

#include "gfile_internal.h"
#include "media/filters/palette_builder.h"

namespace tov {

namespace {

constexpr uint32_t kPending = 1;         // a frame has been stepped but not yet analysed
constexpr uint32_t kPendingChanged = 2;  // and its palette changed
// Returned in place of a frame count; it is large enough for compute_palette to close the analysis
// input.
constexpr uint32_t kEndOfInput = 0x10000;

// Adapts the palette builder's message to the file's callback, which takes the text before the
// kind. Without a callback the answer is 0.
int forward_message(void *context, int kind, const char *text) {
  const auto *file = static_cast<const GFile *>(context);
  return file->callback != nullptr ? file->callback(text, kind) : 0;
}

// Steps the analysis input unless a frame is pending; false when nothing could be read.
bool next_frame(GFile &g, const FilterSettings &filters, uint32_t &changed) {
  // A pending frame is handed out once: its flags are cleared here, so the following call steps
  // the input.
  if ((g.palette_builder_state & kPending) != 0) {
    changed = (g.palette_builder_state & kPendingChanged) != 0 ? 1 : 0;
    g.palette_builder_state = 0;
    return true;
  }
  changed = 0;
  // A repeated frame counts as read, so the last good picture enters the histogram again.
  return gfile_step(g, changed, filters) != ReadResult::kFailed;
}

void add_frame(GFile &g, PaletteHistogram &histogram) {
  const uint32_t w = g.copied_width;
  const uint32_t h = g.copied_height;
  if (w == 0 || h == 0 || g.frame_pointer == nullptr) return;
  switch (g.working_depth) {
    case 16: histogram.add_555(g.frame_pointer, w, h, g.frame_pitch); break;
    case 24: histogram.add_rgb(g.frame_pointer, w, h, g.frame_pitch, 3); break;
    case 32: histogram.add_rgb(g.frame_pointer, w, h, g.frame_pitch, 4); break;
    default: histogram.add_8(g.frame_pointer, w, h, g.frame_pitch, g.source_palette);
  }
}

uint64_t shown_number(const GFile &g, uint64_t source_frames) {
  return source_frames * g.output_rate_numerator * g.input_rate_denominator /
         (static_cast<uint64_t>(g.output_rate_denominator) * g.input_rate_numerator);
}

}  // namespace

}  // namespace tov

uint32_t GFileBestPalette(GFile *g, uint8_t *palette, const uint8_t *previous, uint32_t window_width,
                          uint32_t window_height, uint32_t pitch, int32_t, int32_t, int32_t, int32_t, int32_t denoise,
                          uint32_t smoothing, uint32_t contrast, uint32_t brightness, float gamma, uint32_t black_clamp) {
  using namespace tov;
  if (g == nullptr || palette == nullptr) return 0;
  const FilterSettings filters{denoise, smoothing, contrast < 128 ? contrast : 128, brightness, gamma, black_clamp};
  uint32_t changed = 0;
  // The depth and source palette are known only after a step, so the first frame is stepped here
  // and marked pending for the loop below to analyse. A frame left over from the previous call is
  // already in that state.
  if ((g->palette_builder_state & kPending) == 0) {
    if (!next_frame(*g, filters, changed)) return 0;
    g->palette_builder_state = kPending | (changed != 0 ? kPendingChanged : 0);
  }
  const uint32_t first = g->working_first_slot;
  const uint32_t count = g->working_slot_count;
  // An indexed input with one long period needs no histogram: its own colours are copied into the
  // working slots.
  if (g->palette_period >= 32000 && g->eight_bit_mode == 0 && g->working_depth <= 8) {
    std::memcpy(palette + first * 3, g->source_palette + first * 3, static_cast<size_t>(count) * 3);
    if (g->system_colours == 1) gfile_write_system_colours(palette);
    g->palette_builder_state = 0;
    return g->end_reached != 0 ? kEndOfInput : 1;
  }
  PaletteHistogram histogram;
  uint32_t analysed = 0;
  for (uint32_t i = 0;;) {
    if (g->callback != nullptr &&
        gfile_report(*g, i == 0 ? TOV_MESSAGE_FIRST : TOV_MESSAGE_PROGRESS, "%s frame %li of %li...", g->message,
                     static_cast<long>(shown_number(*g, g->frames_read + g->first_frame_index) + 1),
                     static_cast<long>(shown_number(*g, g->frames + g->first_frame_index))) != 0)
      return 0;
    if (!next_frame(*g, filters, changed)) break;
    // In mode 2 each palette change starts a new run. A change at the fourth frame returns 3 and
    // leaves that frame pending for the next call; the test on i keeps the run's own first frame
    // from ending it.
    if (g->eight_bit_mode == 2 && changed != 0 && i > 0) {
      g->palette_builder_state = kPending | kPendingChanged;
      break;
    }
    add_frame(*g, histogram);
    // The window size is passed with the copied size so that the area around a smaller picture is
    // weighed too.
    histogram.add_margins(window_width, window_height, g->copied_width, g->copied_height);
    analysed = ++i;
    if (g->end_reached != 0) {
      analysed = kEndOfInput;
      break;
    }
    // The test comes after the frame is added, so even a period of 0 analyses one frame.
    if (i >= g->palette_period) break;
  }
  uint32_t low = 0;
  uint32_t high = 0;
  palette_reserved_counts(first, count, g->system_colours, low, high);
  if (g->system_colours != 2) gfile_write_system_colours(palette);
  // Counts how often each index occurs in the last delivered frame, for the builder to weigh.
  // Without a previous frame all counts stay 0.
  uint32_t usage[256] = {};
  if (previous != nullptr)
    for (uint32_t y = 0; y < window_height; ++y)
      for (uint32_t x = 0; x < window_width; ++x) ++usage[previous[static_cast<size_t>(y) * pitch + x]];
  palette_build(palette, histogram, first, count, low, high, usage, forward_message, g);
  return analysed;
}
