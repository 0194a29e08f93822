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

// The detection chain: fills the source fields of file for name, or false.
bool gfile_detect(GFile &file, const char *name);
// Opens the list of file (its own name a list file or a sequence): walks the members to
// learn sizes, rates and frame counts. False after reporting an error.
bool gfile_open_list(GFile &file, const char *name);
// Opens the next list member for reading with the list's settings; null when it fails.
GFile *gfile_open_member(const GFile &list, const char *name, uint32_t start, uint32_t end);

}  // namespace tov
