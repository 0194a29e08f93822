// Reading one source frame of a GFile from whichever reader its input uses, with the skip
// to the first frame of the range and the once-per-process warnings for damaged inputs.
#include <algorithm>
#include <cstring>

#include "gfile_internal.h"
#include "list_file.h"
#include "media/read_warnings.h"
#include "media/rla/rla_file.h"
#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "tov_flic.h"
#include "tov_memory.h"
#include "tov_quicktime.h"
#include "vemo/vemo_reader.h"

namespace tov {

namespace {

// Skipping and reading share one text per format. The return after the switch answers for values
// outside the enumeration.
const char *warning_text(FaultPlace place) {
  switch (place) {
    case FaultPlace::kMorvelSkip:
    case FaultPlace::kMorvelRead: return kMorvelReadWarning;
    case FaultPlace::kVemoSkip:
    case FaultPlace::kVemoRead: return kVemoReadWarning;
    case FaultPlace::kRla: return kRlaReadWarning;
    case FaultPlace::kAvi: return kAviReadWarning;
    case FaultPlace::kQuickTime: return kQuickTimeReadWarning;
    case FaultPlace::kStill: return kStillReadWarning;
  }
  return kStillReadWarning;
}

// One flag for each of the eight fault places, shared by all files of the process; a new place
// needs a longer array. Skipping and reading have separate flags, so their common text can appear
// once for each.
bool warned[8] = {};

// The per-type frame buffer, allocated once.
uint8_t *frame_buffer(GFile &file, uint64_t bytes) {
  // Only the first call allocates; later calls return the same buffer whatever size they pass, so
  // a reader must ask for the same size each time. A size beyond the 32-bit limit of the allocator
  // gives null.
  if (file.frame_buffer == nullptr && bytes <= 0xFFFFFFF0u) {
    file.frame_buffer = static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(bytes)));
    if (file.frame_buffer != nullptr) std::memset(file.frame_buffer, 0, static_cast<size_t>(bytes));
  }
  return file.frame_buffer;
}

// Records where the frame lies without copying it, so the memory must stay valid until the frame
// has been delivered. The origin is the top row, and a negative pitch means the rows run backwards
// in memory.
void set_frame(GFile &file, uint8_t *origin, int64_t pitch, uint32_t depth) {
  file.frame_origin = origin;
  file.frame_pitch = pitch;
  file.working_depth = depth;
}

void copy_rgb_palette(GFile &file, const uint8_t *rgb) { std::memcpy(file.source_palette, rgb, 768); }

// An entry 0x00112233 is stored as the bytes 0x11, 0x22, 0x33. Entries past count keep their old
// colours.
void copy_argb_palette(GFile &file, const uint32_t *palette, uint32_t count) {
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    file.source_palette[i * 3] = static_cast<uint8_t>(palette[i] >> 16);
    file.source_palette[i * 3 + 1] = static_cast<uint8_t>(palette[i] >> 8);
    file.source_palette[i * 3 + 2] = static_cast<uint8_t>(palette[i]);
  }
}

ReadResult read_flic(GFile &file, bool skip, uint32_t &changed) {
  auto *flic = static_cast<TOVFlic *>(file.flic);
  uint8_t *buffer = frame_buffer(file, static_cast<uint64_t>(flic->pitch) * flic->padded_height);
  if (buffer == nullptr) return ReadResult::kFailed;
  const int result = TOVFlicGetNext(flic, buffer);
  // A result of 2 reports a new palette. The flag is only ever raised here, so a change already
  // noted by the caller is kept.
  if (result == 2) changed = 1;
  // The palette is taken over while skipping too, so a change in a skipped frame still reaches the
  // first one shown.
  if (changed != 0) copy_rgb_palette(file, TOVFlicGetPalette(flic));
  if (!skip) set_frame(file, buffer, flic->pitch, 8);
  return ReadResult::kFrame;
}

ReadResult read_morvel(GFile &file, bool skip, uint32_t &changed) {
  auto *morvel = static_cast<MorvHandle *>(file.morvel);
  // Rows are padded to a multiple of 4 bytes: a width of 317 gives a pitch of 320.
  const uint32_t pitch = (morvel->header.width + 3) & ~3u;
  // The decoder is told of the buffer once, when it is made, and writes into it from then on.
  if (file.frame_buffer == nullptr) {
    uint8_t *buffer = frame_buffer(file, static_cast<uint64_t>(pitch) * morvel->header.height);
    if (buffer == nullptr) return ReadResult::kFailed;
    MorvSetOutputBuffer(morvel, 0, 0, static_cast<int32_t>(pitch), morvel->header.height, buffer, 0);
  }
  MorvDecodeFrame(morvel);
  // A damaged frame is reported but still delivered as it was decoded, and reading goes on.
  if (morvel->read_error != 0 || morvel->frame_damaged != 0)
    gfile_read_fault(file, skip ? FaultPlace::kMorvelSkip : FaultPlace::kMorvelRead);
  // Palettes of skipped frames are not copied. The first shown frame arrives with changed already
  // set by gfile_read_source, so it picks up the palette in force then.
  if (!skip && (morvel->palette_changed != 0 || changed != 0)) {
    copy_rgb_palette(file, morvel->palette);
    changed = 1;
  }
  // The palette is read before the decoder moves on to the next frame.
  MorvAdvanceFrame(morvel);
  if (!skip) set_frame(file, file.frame_buffer, pitch, 8);
  return ReadResult::kFrame;
}

ReadResult read_vemo(GFile &file, bool skip) {
  VemoReader *reader = static_cast<VemoInput *>(file.vemo)->reader;
  const uint64_t pitch = static_cast<uint64_t>(reader->shown_width) * 4;
  uint8_t *buffer = frame_buffer(file, pitch * reader->shown_height);
  if (buffer == nullptr) return ReadResult::kFailed;
  // After a failed decode nothing is drawn, so the buffer keeps the previous picture and that is
  // shown again.
  if (VemoDecodeFrame(reader) != 0) {
    gfile_read_fault(file, skip ? FaultPlace::kVemoSkip : FaultPlace::kVemoRead);
  } else if (!skip) {
    const uint32_t flags = 5u | (file.frames_read == 0 ? 0x80000000u : 0u);
    VemoBlitFrame(reader, buffer, static_cast<int32_t>(pitch), static_cast<int32_t>(reader->shown_height), 0, 0,
                  flags);
  }
  // The reader advances after a failure as well, so one damaged frame does not hold up the rest.
  VemoAdvanceFrame(reader);
  if (!skip) set_frame(file, buffer, static_cast<int64_t>(pitch), 32);
  return ReadResult::kFrame;
}

ReadResult read_rla(GFile &file) {
  auto *rla = static_cast<RLAFile *>(file.rla);
  const uint64_t pitch = static_cast<uint64_t>(rla->output_width) * 4;
  uint8_t *buffer = frame_buffer(file, pitch * rla->height);
  if (buffer == nullptr) return ReadResult::kFailed;
  RLAFileGet(rla, buffer, static_cast<int64_t>(pitch));
  file.frame_bytes = rla->file_size;
  set_frame(file, buffer, static_cast<int64_t>(pitch), 32);
  return ReadResult::kFrame;
}

ReadResult read_raw(GFile &file, uint32_t &changed) {
  const uint64_t bytes = static_cast<uint64_t>(file.source_width) * file.source_height;
  uint8_t *buffer = frame_buffer(file, bytes);
  if (buffer == nullptr) return ReadResult::kFailed;
  // A palette record, tag 0, is followed by a further tag, so the loop goes on until a picture or
  // something else is met: tag 0, 768 bytes, tag 1 and the pixels make one frame with a new
  // palette. At the end of the file, or on another tag, the buffer keeps the previous picture.
  for (;;) {
    if (TOVFileAtEnd(file.raw_file)) break;
    const uint32_t tag = TOVFileGet32(file.raw_file);
    if (tag == 0) {
      TOVFileGetNB(file.raw_file, file.source_palette, 768);
      changed = 1;
      continue;
    }
    if (tag == 1) TOVFileGetNB(file.raw_file, buffer, static_cast<uint32_t>(bytes));
    break;
  }
  set_frame(file, buffer, file.source_width, 8);
  return ReadResult::kFrame;
}

// The picture of a sound-only input: 4 × 4 indices of colour 0 of the source palette,
// which stays black.
ReadResult read_sound_only(GFile &file) {
  uint8_t *buffer = frame_buffer(file, 16);
  if (buffer == nullptr) return ReadResult::kFailed;
  set_frame(file, buffer, 4, 8);
  return ReadResult::kFrame;
}

// A reader that failed on a frame: the previous output frame is delivered again.
ReadResult repeat_after_fault(GFile &file, FaultPlace place) {
  gfile_read_fault(file, place);
  // The true size is unknown after a failure, so the average stands in: 1000000 bytes over 250
  // frames gives 4000. The lower limit of 1 avoids a division by zero.
  file.frame_bytes = static_cast<uint32_t>(file.file_size / std::max<uint32_t>(file.total_source_frames, 1));
  return ReadResult::kRepeat;
}

ReadResult read_avi(GFile &file, uint32_t &changed) {
  auto *avi = static_cast<AviInput *>(file.avi);
  // Frames are requested by their number in the whole file, which is why this reader needs no
  // skipping and no rewinding.
  const uint32_t n = file.first_frame_index + file.frames_read;
  media::FrameView view;
  std::string error;
  if (!avi->reader->read_frame(n, view, error)) return repeat_after_fault(file, FaultPlace::kAvi);
  file.frame_bytes = avi->reader->frame_bytes(n) + avi->sound_bytes_per_frame;
  // The reader hands over its palette with every frame; it counts as changed only when the
  // file changed it (the first frame after an open or a reset counts anyway).
  if (view.bits <= 8 && view.palette != nullptr) {
    uint8_t before[768];
    std::memcpy(before, file.source_palette, sizeof before);
    copy_argb_palette(file, view.palette, 256);
    // The comparison is made after conversion to three bytes, so a difference in the unused top
    // byte does not count.
    if (std::memcmp(before, file.source_palette, sizeof before) != 0) changed = 1;
  }
  set_frame(file, const_cast<uint8_t *>(view.top_row), view.pitch, static_cast<uint32_t>(view.bits));
  return ReadResult::kFrame;
}

ReadResult read_quicktime(GFile &file) {
  auto *movie = static_cast<QTFile *>(file.quicktime);
  // Positioning is needed only before the first read, which includes the first one after a reset;
  // later reads follow on in order.
  if (file.frames_read == 0) QTFileGoto(movie, file.first_frame_index);
  if (QTFileGet(movie) != 0 || movie->pixels == nullptr) return repeat_after_fault(file, FaultPlace::kQuickTime);
  file.frame_bytes = movie->frame_bytes;
  set_frame(file, movie->pixels, movie->pitch, 32);
  return ReadResult::kFrame;
}

// The picture is loaded on the first call and kept, so later frames of the same still reuse its
// pixels.
ReadResult read_still(GFile &file, uint32_t &changed) {
  auto *still = static_cast<StillInput *>(file.still);
  const uint32_t width = file.source_width;
  const uint32_t height = file.source_height;
  const bool with_alpha = still->alpha_loader && file.keep_alpha != 0;
  if (still->image.pixels == nullptr) {
    // The loader is given 8-bit or 24-bit images only; every source depth other than 8 is loaded
    // as 24-bit.
    const uint32_t bits = file.source_depth == 8 ? 8 : 24;
    if (!image_allocate(still->image, width, height, bits) ||
        (with_alpha && !image_allocate(still->alpha, width, height, 8))) {
      gfile_report(file, TOV_MESSAGE_ERROR, "%s", "Out of memory");
      return ReadResult::kFailed;
    }
    const bool loaded = with_alpha ? image_load_alpha(still->format, file.name, still->image, still->alpha)
                                   : image_load(still->format, file.name, still->image);
    if (!loaded) return repeat_after_fault(file, FaultPlace::kStill);
  }
  Image &image = still->image;
  if (image.bits == 8) {
    // The image palette is stored blue first and the source palette red first, so the outer
    // channels are swapped.
    for (int i = 0; i < 256; ++i) {
      file.source_palette[i * 3] = image.palette[i][2];
      file.source_palette[i * 3 + 1] = image.palette[i][1];
      file.source_palette[i * 3 + 2] = image.palette[i][0];
    }
    changed = 1;
  }
  // The image is stored bottom row first, so its top row is the last in memory: with 480 rows and
  // a pitch of 1920 it starts at byte 919680. The negative pitch below then walks down the
  // picture.
  uint8_t *top = image.pixels + static_cast<size_t>(height - 1) * image.pitch;
  if (!with_alpha) {
    set_frame(file, top, -static_cast<int64_t>(image.pitch), image.bits);
    return ReadResult::kFrame;
  }
  // Alpha comes in a plane of its own, so colour and alpha are joined into 32-bit pixels, with
  // rows from top to bottom.
  still->merged.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = top - static_cast<size_t>(y) * image.pitch;
    // The alpha plane is also stored bottom row first, so its row is counted from the end to match
    // the colour row.
    const uint8_t *alpha = still->alpha.pixels + static_cast<size_t>(height - 1 - y) * still->alpha.pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t colour = image.bits == 8
                                  ? (static_cast<uint32_t>(image.palette[row[x]][2]) << 16 |
                                     static_cast<uint32_t>(image.palette[row[x]][1]) << 8 | image.palette[row[x]][0])
                                  : (static_cast<uint32_t>(row[x * 3 + 2]) << 16 |
                                     static_cast<uint32_t>(row[x * 3 + 1]) << 8 | row[x * 3]);
      still->merged[static_cast<size_t>(y) * width + x] = colour | static_cast<uint32_t>(alpha[x]) << 24;
    }
  }
  set_frame(file, reinterpret_cast<uint8_t *>(still->merged.data()), static_cast<int64_t>(width) * 4, 32);
  return ReadResult::kFrame;
}

// An entry of a list as the walk gave it.
struct ListEntryRange {
  uint32_t start = 0;
  uint32_t end = 0;
};

// Opens the next member of a list (the walk starting over when the list has run out).
bool open_next_member(GFile &list, ListEntryRange &range) {
  // An empty name marks the end of the list, and the second attempt takes the first entry again. A
  // list without any usable entry gives an empty name twice and fails.
  for (int attempt = 0; attempt < 2; ++attempt) {
    char name[kListNameMax + 1];
    if (list_next_name(walk_of(list), ListMode::kPicture, name, range.start, range.end) == ListEntry::kError)
      return false;
    if (name[0] == 0) continue;
    list.list.member = gfile_open_member(list, name, range.start, range.end);
    return list.list.member != nullptr;
  }
  return false;
}

ReadResult read_list(GFile &list, uint32_t &changed, const FilterSettings &filters) {
  GFile *member = list.list.member;
  // A finished member is closed only now, on the next read, because the list's last frame pointed
  // into the member's memory.
  if (member != nullptr && member->end_reached != 0) {
    GFileClose(member);
    list.list.member = member = nullptr;
  }
  if (member == nullptr) {
    // The range of a list counts output frames across its members, so only the very first read has
    // frames to pass over.
    uint32_t skip = list.frames_read == 0 ? list.first_frame_index : 0;
    ListEntryRange range;
    if (!open_next_member(list, range)) return ReadResult::kFailed;
    // Whole members are passed over by their length: with a first frame index of 70 and members of
    // 50 and 40 frames, the first is dropped and 20 frames remain to skip in the second.
    while (skip > 0 && skip >= list.list.member->output_frames) {
      skip -= list.list.member->output_frames;
      GFileClose(list.list.member);
      list.list.member = nullptr;
      if (!open_next_member(list, range)) return ReadResult::kFailed;
    }
    if (skip > 0) {
      // Reopen the current entry at the source frame its skip-th output frame shows (the
      // member converts its own rate, so output frames are not source frames).
      GFile *current = list.list.member;
      const auto source_skip = static_cast<uint32_t>(gfile_source_frame_of(*current, skip));
      // A start of 0 is treated as 1, so 20 source frames to skip give a new start of 21. The old
      // member is closed after the new one is opened because its name is still needed for that.
      list.list.member =
          gfile_open_member(list, current->name, std::max<uint32_t>(range.start, 1) + source_skip, range.end);
      GFileClose(current);
      if (list.list.member == nullptr) return ReadResult::kFailed;
    }
    member = list.list.member;
  }
  const ReadResult result = gfile_step(*member, changed, filters);
  if (result == ReadResult::kFailed) return result;
  // The list shows the member's frame in place, so the member must stay open until the frame has
  // been used. The palette, in contrast, is copied into the list.
  set_frame(list, member->frame_origin, member->frame_pitch, member->working_depth);
  list.frame_bytes = member->frame_bytes;
  if (changed != 0) copy_rgb_palette(list, member->source_palette);
  return result;
}

// Only the readers that skip by reading receive the skip flag; the others are never called for a
// frame that is not shown.
ReadResult read_one(GFile &file, bool skip, uint32_t &changed, const FilterSettings &filters) {
  switch (file.type_code) {
    case GFILE_LIST: return read_list(file, changed, filters);
    case GFILE_FLIC: return read_flic(file, skip, changed);
    case GFILE_MORVEL: return read_morvel(file, skip, changed);
    case GFILE_VEMO: return read_vemo(file, skip);
    case GFILE_RLA: return read_rla(file);
    case GFILE_RAW: return read_raw(file, changed);
    case GFILE_SOUND_ONLY: return read_sound_only(file);
    case GFILE_AVI: return read_avi(file, changed);
    case GFILE_QUICKTIME: return read_quicktime(file);
    default: return read_still(file, changed);
  }
}

// Readers that reach the first frame by reading through the ones before it.
bool skips_by_reading(uint32_t type) {
  // The other types need no such walk: they seek by number, have their own skip over list members,
  // or show the same picture for every frame.
  return type == GFILE_FLIC || type == GFILE_MORVEL || type == GFILE_VEMO || type == GFILE_RAW;
}

}  // namespace

void gfile_read_fault(const GFile &file, FaultPlace place) {
  const auto index = static_cast<size_t>(place);
  // The flag is set before reporting, so the warning text appears once per place, while the
  // progress message below comes with each fault except when reading a Morvel frame.
  if (!warned[index]) {
    warned[index] = true;
    gfile_report(file, TOV_MESSAGE_WARNING, "%s", warning_text(place));
  }
  if (place != FaultPlace::kMorvelRead)
    gfile_report(file, TOV_MESSAGE_PROGRESS, "%s", "Crash while reading input file...");
}

ReadResult gfile_read_source(GFile &file, uint32_t &palette_changed, const FilterSettings &filters) {
  // The first read after an open or a reset always counts as a palette change, so that everything
  // built from the palette is made anew.
  if (file.started == 0) {
    file.started = 1;
    palette_changed = 1;
    if (skips_by_reading(file.type_code)) {
      for (uint32_t k = 0; k < file.first_frame_index; ++k) {
        // The number shown is in output frames, counting from 1: at 25 frames per second in and 30
        // out, source index 9 is reported as 11.
        const uint64_t shown = static_cast<uint64_t>(k) * file.output_rate_numerator * file.input_rate_denominator /
                                   (static_cast<uint64_t>(file.output_rate_denominator) * file.input_rate_numerator) +
                               1;
        gfile_report(file, k == 0 ? TOV_MESSAGE_FIRST : TOV_MESSAGE_PROGRESS, "Skipping frame %li...",
                     static_cast<long>(shown));
        // Only an outright failure stops the skip; damaged frames are reported by their reader and
        // passed over.
        if (read_one(file, true, palette_changed, filters) == ReadResult::kFailed) return ReadResult::kFailed;
      }
    }
  }
  return read_one(file, false, palette_changed, filters);
}

// Puts the readers that go forward by themselves back to their beginning. AVI, QuickTime and still
// inputs need nothing here, since they go by frames_read or keep their picture.
void gfile_rewind_source(GFile &file) {
  // read_flic makes the buffer before its first read, so without one the input has not moved yet.
  if (file.flic != nullptr && file.frame_buffer != nullptr) TOVFlicGoto(static_cast<TOVFlic *>(file.flic), 0, file.frame_buffer);
  if (file.morvel != nullptr) MorvSeekFrame(static_cast<MorvHandle *>(file.morvel), 1);
  if (file.vemo != nullptr) VemoSeekFrame(static_cast<VemoInput *>(file.vemo)->reader, 1, 1);
  if (file.raw_file != nullptr) TOVFileSetPos(file.raw_file, 20);
  if (file.type_code == GFILE_LIST) {
    list_rewind(walk_of(file));
    // With the member gone and frames_read back at 0, read_list repeats its skip to the first
    // frame from the top of the list.
    GFileClose(file.list.member);
    file.list.member = nullptr;
  }
}

}  // namespace tov
