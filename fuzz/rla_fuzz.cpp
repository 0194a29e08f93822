// Fuzz target: opens an RLA file and decodes it into a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_scratch.h"
#include "media/rla/rla_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzz::write_scratch(data, size)) return 0;
  tov::RLAFile *rla = tov::RLAFileOpen(fuzz::scratch_name().c_str());
  if (rla == nullptr) return 0;
  if (static_cast<uint64_t>(rla->output_width) * rla->height > (4u << 20)) {
    tov::RLAFileClose(rla);
    return 0;
  }
  std::vector<uint8_t> out(static_cast<size_t>(rla->output_width) * rla->height * 4);
  tov::RLAFileGet(rla, out.data(), static_cast<int64_t>(rla->output_width) * 4);
  tov::RLAFileClose(rla);
  return 0;
}
