// Fuzz target: opens a Morvel file from memory and decodes its frames into exact-size
// output buffers of every form, on both bit readers, so that any write outside a
// buffer or read outside the file shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"

namespace {

// Pictures whose output buffer would be larger than this are not decoded here, to keep
// each run short (a huge width with no rows still makes a huge pitch).
constexpr uint64_t kMaxBufferBytes = 4u << 20;
constexpr uint32_t kMaxFrames = 40;

void decode_all(const uint8_t *data, size_t size, uint32_t variant) {
  const uint32_t layout = (variant % 4) << 20;  // none, interlaced, doubled, neither
  tov::MorvHandle *h = tov::MorvOpen(tov::MorvSource::memory(data, size), layout, 0);
  if (h == nullptr) return;
  const uint64_t width = h->header.width;
  const uint64_t height = h->header.height;
  if ((width + 2) * 2 * (height + 1) <= kMaxBufferBytes) {
    const uint32_t flags = variant / 4 % 3 == 0 ? 0 : variant / 4 % 3 == 1 ? tov::kMorvOutput555 : tov::kMorvOutput565;
    const uint32_t bottom_up = variant / 12 % 2;
    const uint32_t bytes_per_pixel = flags != 0 ? 2 : 1;
    const uint32_t left = variant % 3;
    const uint32_t top = variant % 2;
    const auto pitch = static_cast<int32_t>((width + left) * bytes_per_pixel);
    const auto rows = static_cast<uint32_t>(height + top);
    // Exact size, so the sanitizer sees any write past either end.
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * rows + 1);
    tov::MorvSetOutputBuffer(h, left, top, pitch, rows, buffer.data() + 1, flags | bottom_up);
    const uint32_t frames = h->frame_total < kMaxFrames ? h->frame_total + 1 : kMaxFrames;
    for (uint32_t i = 0; i < frames && h->read_error == 0; ++i) {
      tov::MorvDecodeFrame(h);
      tov::MorvRect rect{};
      for (int n = 0; h->output != nullptr && n < 100000 && tov::MorvNextChangedRect(h->output, &rect) == 1; ++n) {
      }
      tov::MorvAdvanceFrame(h);
    }
  }
  tov::MorvClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint32_t variant = static_cast<uint32_t>(size * 2654435761u >> 8);
  const int before = tov::MorvSwitchMMX(2);
  tov::MorvSwitchMMX(0);
  decode_all(data, size, variant);
  tov::MorvSwitchMMX(1);
  decode_all(data, size, variant + 7);
  tov::MorvSwitchMMX(before);
  return 0;
}
