// Fuzz target of the Vemo reader: the input after its first byte is a Vemo file, opened
// from an in-memory file by name or by descriptor whatever its header asks for; every
// frame is decoded, blitted into a buffer of exactly the shown size and its audio decoded
// for every track.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vemo/vemo_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // Byte 0: bit 0 open by descriptor, bit 1 decode alpha, bit 2 no ring fill at open,
  // bit 3 video off, bits 4-5 number of junk bytes (x 7) before the file, bit 6 blit
  // with the alpha surface, bit 7 bottom-up destination.
  const uint8_t mode = data[0];
  const uint8_t *file = data + 1;
  const size_t file_size = size - 1;

  const int fd = memfd_create("vemo_reader_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const size_t junk = 7u * ((mode >> 4) & 3);
  const std::vector<uint8_t> filler(junk, 0xA5);
  if (write(fd, filler.data(), junk) != static_cast<ssize_t>(junk) ||
      write(fd, file, file_size) != static_cast<ssize_t>(file_size)) {
    close(fd);
    return 0;
  }
  lseek(fd, static_cast<off_t>(junk), SEEK_SET);
  const uint32_t flags = tov::kVemoOpenCallerThread | tov::kVemoOpenKeepTracks |
                         ((mode & 2) ? tov::kVemoOpenAlpha : 0) | ((mode & 4) ? tov::kVemoOpenNoFill : 0);
  tov::VemoReader *r = nullptr;
  if ((mode & 1) != 0 || junk != 0) {
    r = tov::VemoOpenReader(tov::vemo_handle_argument(fd), flags | tov::kVemoOpenHandle);
  } else {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    r = tov::VemoOpenReader(name.c_str(), flags);
  }
  if (r != nullptr) {
    if ((mode & 8) != 0) tov::VemoEnableVideo(r, 0);
    std::vector<tov::VemoTrackDecoder *> tracks;
    for (uint32_t t = 0; t < r->track_count && t < 8; ++t) tracks.push_back(tov::VemoCreateTrackDecoder(r, t));
    const int32_t width = static_cast<int32_t>(r->shown_width), height = static_cast<int32_t>(r->shown_height);
    // The caller's buffer of the shown size; pictures above a megapixel are opened and
    // decoded but not blitted, to keep each run short.
    const bool blit = uint64_t{r->shown_width} * r->shown_height <= (1u << 20);
    std::vector<uint8_t> picture(blit ? size_t{r->shown_width} * r->shown_height * 4 : 0);
    const bool bottom_up = (mode & 0x80) != 0;
    const uint32_t surface = (mode & 0x40) ? tov::kVemoSurface32Alpha : tov::kVemoSurface32;
    const uint32_t frames = r->frame_count < 40 ? r->frame_count : 40;
    for (uint32_t f = 0; f <= frames; ++f) {
      tov::VemoDecodeFrame(r);
      if (f < 3 && blit) {
        tov::VemoBlitFrame(r, picture.data(), bottom_up ? -4 * width : 4 * width, height, 0, 0, surface);
        tov::VemoBlitFrameRect(r, picture.data(), 4 * width, height, 1, 1, 3, 2, width, height, surface);
      }
      for (tov::VemoTrackDecoder *d : tracks) {
        // The caller's buffer holds the track's largest output; tables that ask for more
        // than a fuzzer can give are skipped.
        if (d == nullptr || d->largest_output > (1u << 22)) continue;
        std::vector<uint8_t> audio(d->largest_output);
        if (tov::VemoDecodeTrackAudio(d, audio.data()) > audio.size()) __builtin_trap();
      }
      tov::VemoAdvanceFrame(r);
    }
    tov::VemoSeekFrame(r, 1, 1);
    tov::VemoDecodeFrame(r);
    for (tov::VemoTrackDecoder *d : tracks) tov::VemoDestroyTrackDecoder(d);
    tov::VemoCloseReader(r);
  }
  close(fd);
  return 0;
}
