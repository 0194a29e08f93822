// Fuzz target: opens a Flic file and decodes every frame twice over (through the loop
// back to frame 1), then jumps around with TOVFlicGoto.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_scratch.h"
#include "tov_flic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzz::write_scratch(data, size)) return 0;
  TOVFlic *flic = TOVFlicOpen(fuzz::scratch_name().c_str());
  if (flic == nullptr) return 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(flic->pitch) * flic->padded_height);
  const uint32_t frames = flic->frames < 200 ? flic->frames : 200;
  for (uint32_t i = 0; i < 2 * frames + 1; ++i) TOVFlicGetNext(flic, buffer.data());
  for (uint32_t n : {flic->frames, 1u, flic->frames / 2, 0u}) TOVFlicGoto(flic, n < 200 ? n : 200, buffer.data());
  TOVFlicClose(flic);
  return 0;
}
