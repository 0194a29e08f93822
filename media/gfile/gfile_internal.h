// What a GFile keeps per input type, and the steps of opening shared by the detection
// chain, the list reader and closing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/avi/avi_reader.h"
#include "media/image/image.h"
#include "tov_gfile.h"

namespace tov {

// Largest side of a source, a scaled frame or an output window.
inline constexpr uint32_t kGFileMaxSide = 16384;
// Deepest nesting of lists inside lists.
inline constexpr int kListDepthMax = 8;

struct AviInput {
  std::unique_ptr<media::AviReader> reader;
  uint32_t first_frame = 0;
  uint32_t sound_bytes_per_frame = 0;
};

struct StillInput {
  ImageFormat format = ImageFormat::kBmp;
  bool alpha_loader = false;  // the file stores an alpha channel the loader can merge
  Image image;                // loaded on the first read
  Image alpha;
  std::vector<uint32_t> merged;  // picture and alpha as 32-bit pixels, top row first
  ~StillInput() {
    image_free(image);
    image_free(alpha);
  }
};

struct VemoInput {
  struct VemoReader *reader = nullptr;
  uint32_t track_ids[8] = {};
};

// Reports text with its kind when the GFile has a callback; returns the answer.
uint8_t gfile_report(const GFile &file, int32_t kind, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Reports "Error opening: <name>" through callback (when given).
void gfile_open_error(MessageCallback callback, const char *name);
// Releases what the source reader of the record holds (not the record).
void gfile_release_source(GFile &file);

// Where a guarded read went wrong; each place warns once per process.
enum class FaultPlace { kMorvelSkip, kMorvelRead, kVemoSkip, kVemoRead, kRla, kAvi, kQuickTime, kStill };

// What reading one source frame gave.
enum class ReadResult { kFrame, kRepeat, kFailed };

// Reads the next source frame of file into its working frame; palette_changed is set when
// the source palette changed. kRepeat: the reader failed and the previous output frame
// is to be delivered again; kFailed: nothing can be delivered (reported).
struct FilterSettings {
  int32_t denoise = 0;
  uint32_t smoothing = 0;
  uint32_t contrast = 0;
  uint32_t brightness = 100;
  float gamma = 1.0f;
  uint32_t black_clamp = 0;
};
ReadResult gfile_read_source(GFile &file, uint32_t &palette_changed, const FilterSettings &filters);
// Steps to the next output frame (reading, skipping or repeating source frames) and runs
// the filters on every frame read. Returns kFrame, kRepeat or kFailed as above.
ReadResult gfile_step(GFile &file, uint32_t &palette_changed, const FilterSettings &filters);
// The source frame (0 = the range's first) that output frame n of file shows.
uint64_t gfile_source_frame_of(const GFile &file, uint64_t n);
// Warns once per process for place, then reports the work-around.
void gfile_read_fault(const GFile &file, FaultPlace place);
// Rewinds the source reader to its first frame.
void gfile_rewind_source(GFile &file);

// Writes the system colours into slots 0-9 and 246-255 of palette (red, green, blue).
void gfile_write_system_colours(uint8_t *palette);
// Frees the record's colour cache, if any.
void gfile_free_colour_cache(GFile &file);

// Works out the crop origin, copied size and margins of the output window over a frame
// of scaled_width × scaled_height.
void gfile_set_window(GFile &file, uint32_t scaled_width, uint32_t scaled_height);

// The detection chain: fills the source fields of file for name, or false.
bool gfile_detect(GFile &file, const char *name);
// Opens the list of file (its own name a list file or a sequence): walks the members to
// learn sizes, rates and frame counts. False after reporting an error.
bool gfile_open_list(GFile &file, const char *name);
// Opens the next list member for reading with the list's settings; null when it fails.
GFile *gfile_open_member(const GFile &list, const char *name, uint32_t start, uint32_t end);

}  // namespace tov
