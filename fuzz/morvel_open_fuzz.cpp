// Fuzz target: opens a Morvel file from memory, through a descriptor and by name, then
// steps, seeks and reads ahead through its frames, touching every byte the handle hands
// out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvel/morvel_handle.h"

namespace {

volatile uint32_t g_sink;

// Reads every byte of the current frame and of the chunks the parse found.
void touch_frame(const tov::MorvHandle *h) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < h->frame_size; ++i) sum += h->frame_data[i];
  for (const uint8_t *chunk : h->sound_chunks) {
    if (chunk != nullptr) sum += tov::morv_load_u32(chunk);
  }
  if (h->video_data != nullptr) {
    for (uint32_t i = h->video_offset; i < h->frame_size + tov::kMorvFrameSlack && h->image == nullptr; ++i) {
      sum += h->frame_start[i];
    }
  }
  for (uint8_t c : h->palette) sum += c;
  g_sink = sum;
}

void play(tov::MorvHandle *h) {
  if (h == nullptr) return;
  touch_frame(h);
  const uint32_t steps = h->frame_total < 300 ? 2 * h->frame_total + 3 : 600;
  for (uint32_t i = 0; i < steps; ++i) {
    if (i % 3 == 0) tov::MorvReadAheadBlock(h);
    tov::MorvAdvanceFrame(h);
    if (h->read_error == 0) touch_frame(h);
  }
  for (uint32_t frame : {h->frame_total, 1u, h->frame_total / 2 + 1, h->frame_total + 1, 0u}) {
    tov::MorvSeekFrame(h, frame);
    if (h->read_error == 0) touch_frame(h);
  }
  tov::MorvClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  play(tov::MorvOpen(tov::MorvSource::memory(data, size), 0, 0));

  const int fd = memfd_create("morvel_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (written == size && lseek(fd, 0, SEEK_SET) == 0) {
    play(tov::MorvOpen(tov::MorvSource::from_descriptor(fd), 0, size % 2 == 0 ? 0 : -1));
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    play(tov::MorvOpen(tov::MorvSource::file(name.c_str()), 0, size % 3 == 0 ? 0 : 65536));
  }
  close(fd);
  return 0;
}
