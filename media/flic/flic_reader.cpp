// Flic reader: header and frame time, then frame after frame decoded into the caller's
// buffer, looping back to frame 1 after the last.
#include <cstring>
#include <string>
#include <vector>

#include "media/byte_cursor.h"
#include "media/flic/flic_format.h"
#include "platform/file_names.h"
#include "tov_flic.h"
#include "tov_memory.h"
#include "tov_path.h"

namespace tov::flic {

namespace {

constexpr int32_t kUnitsPerSecond = 100000;  // frame times count 10 us units

// FLI speeds count seventieths of a second. As for FLC, 0 and anything above 30 seconds
// fall back to 200 ms.
int32_t fli_frame_time(uint32_t speed) {
  if (speed == 0 || speed > 30 * 70) return -20000;
  return -static_cast<int32_t>(speed) * kUnitsPerSecond / 70;
}

int32_t flc_frame_time(uint32_t speed, int32_t exact) {
  if (speed == 0 || speed > 30000) speed = 200;
  // The exact field holds this suite's own frame time; it counts only when it agrees
  // with the millisecond speed, so a foreign value in those bytes is ignored.
  if (exact < 0 && static_cast<uint32_t>(exact / -100) == speed) return exact;
  return -100 * static_cast<int32_t>(speed);
}

// Opens the file name finds whatever the case of its letters.
TOVFlic *open_one(const std::string &name) {
  const std::string found = tov::platform::find_file_any_case(name);
  TOVFile *file = TOVFileOpen(static_cast<int32_t>(kBufferBytes), found.c_str(), TOVFILE_READ);
  if (file == nullptr) return nullptr;
  // Zeroed, so a short read leaves no unset bytes for the checks below, which refuse it.
  uint8_t header[kHeaderBytes] = {};
  const uint64_t size = TOVFileSize(file);
  ByteCursor c(header);
  const bool read = TOVFileGetNB(file, header, kHeaderBytes) == kHeaderBytes;
  const uint32_t magic = (c.seek(kFieldMagic), c.u16le());
  const uint32_t frames = c.u16le(), width = c.u16le(), height = c.u16le();
  const uint32_t speed = (c.seek(kFieldSpeed), c.u32le());
  const auto exact = static_cast<int32_t>((c.seek(kFieldExactTime), c.u32le()));
  const uint32_t frame1 = (c.seek(kFieldFrame1), c.u32le());
  const bool fli = magic == kMagicFli;
  const uint32_t first = fli || frame1 == 0 ? kHeaderBytes : frame1;
  if (!read || (magic != kMagicFli && magic != kMagicFlc) || frames == 0 || width == 0 || height == 0 ||
      width > kMaxSide || height > kMaxSide || first < kHeaderBytes || first >= size || size > 0xFFFFFFFFu) {
    TOVFileClose(file);
    return nullptr;
  }
  auto *flic = static_cast<TOVFlic *>(tovmalloc(sizeof(TOVFlic)));
  if (flic == nullptr) {
    TOVFileClose(file);
    return nullptr;
  }
  std::memset(flic, 0, sizeof *flic);
  flic->file_size = static_cast<uint32_t>(size);
  flic->width = width;
  flic->height = height;
  flic->pitch = (width + 3) & ~3u;
  flic->padded_height = (height + 3) & ~3u;
  flic->frames = frames;
  flic->frame_time = fli ? fli_frame_time(speed) : flc_frame_time(speed, exact);
  flic->file = file;
  flic->frame1_offset = first;
  TOVFileSetPos(file, first);
  return flic;
}

// Reads and decodes one frame; false when its header could not be read.
bool read_frame(TOVFlic *flic, uint8_t *buffer, bool &palette_changed) {
  uint8_t header[kFrameHeaderBytes];
  if (TOVFileGetNB(flic->file, header, kFrameHeaderBytes) != kFrameHeaderBytes) return false;
  ByteCursor c(header);
  const uint32_t size = c.u32le();
  const uint16_t magic = c.u16le();
  const uint16_t chunks = c.u16le();
  const uint64_t position = TOVFileGetPos(flic->file);
  const uint64_t left = flic->file_size > position ? flic->file_size - position : 0;
  // A frame never reaches past the end of the file, whatever its size field says.
  const uint64_t body = size < kFrameHeaderBytes ? 0 : std::min<uint64_t>(size - kFrameHeaderBytes, left);
  std::vector<uint8_t> bytes(body);
  if (TOVFileGetNB(flic->file, bytes.data(), static_cast<uint32_t>(body)) != body) return false;
  flic->last_frame_size = static_cast<uint32_t>(body + kFrameHeaderBytes);
  if (magic == kFrameMagic) {
    const Canvas canvas{buffer, flic->width, flic->height, flic->pitch};
    palette_changed = decode_chunks(bytes, chunks, canvas, flic->palette);
  }
  return true;
}

}  // namespace

}  // namespace tov::flic

using namespace tov::flic;

TOVFlic *TOVFlicOpen(const char *name) {
  if (name == nullptr) return nullptr;
  if (HasExtension(name) != nullptr) return open_one(name);
  TOVFlic *flic = open_one(std::string(name) + ".flc");
  return flic != nullptr ? flic : open_one(std::string(name) + ".fli");
}

int TOVFlicGetNext(TOVFlic *flic, uint8_t *buffer) {
  if (flic == nullptr || flic->file == nullptr || buffer == nullptr) return 0;
  if (flic->frames_decoded >= flic->frames) {
    TOVFileSetPos(flic->file, flic->frame1_offset);
    flic->frames_decoded = 0;
  }
  const bool first = flic->frames_decoded == 0;
  if (first) std::memset(buffer, 0, static_cast<size_t>(flic->pitch) * flic->padded_height);
  bool palette_changed = false;
  if (read_frame(flic, buffer, palette_changed) && first) {
    // Padding columns and rows stay clear.
    for (uint32_t y = 0; y < flic->padded_height; ++y) {
      const uint32_t from = y < flic->height ? flic->width : 0;
      std::memset(buffer + static_cast<size_t>(y) * flic->pitch + from, 0, flic->pitch - from);
    }
  }
  ++flic->frames_decoded;
  return palette_changed ? 2 : 1;
}

int TOVFlicGoto(TOVFlic *flic, uint32_t n, uint8_t *buffer) {
  if (flic == nullptr || flic->file == nullptr || buffer == nullptr) return 0;
  if (n > flic->frames) n = flic->frames;
  if (n <= flic->frames_decoded) {
    TOVFileSetPos(flic->file, flic->frame1_offset);
    flic->frames_decoded = 0;
  }
  int result = 1;
  while (flic->frames_decoded < n) {
    const uint64_t before = TOVFileGetPos(flic->file);
    if (TOVFlicGetNext(flic, buffer) == 2) result = 2;
    if (TOVFileGetPos(flic->file) == before) return 0;  // the frame could not be read
  }
  return result;
}

const uint8_t *TOVFlicGetPalette(TOVFlic *flic) { return flic != nullptr ? flic->palette : nullptr; }

const char *TOVFlicGetName(TOVFlic *flic, char *destination) {
  return flic != nullptr ? TOVFileGetName(flic->file, destination) : nullptr;
}

void TOVFlicClose(TOVFlic *flic) {
  if (flic == nullptr) return;
  TOVFileClose(flic->file);
  tovfree(flic);
}
