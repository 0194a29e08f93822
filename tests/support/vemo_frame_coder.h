// A frame coder with its own plane buffers, as the compressor handle keeps them, for the
// tests and benchmarks of the plane coding driver.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vemomake/vemo_code_frame.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::test {

class VemoTestCoder {
 public:
  VemoTestCoder(uint32_t width, uint32_t height, bool chroma = true, bool alpha = true);

  // Converts a BGRA frame (rows width x 4 bytes apart), updates the controllers as the
  // rate control does before each frame and codes it against share bytes. The coded
  // planes are appended to stream; sizes and errors as VemoCodeFrame gives them.
  bool code(const std::vector<uint8_t> &pixels, bool key, uint32_t share, std::vector<uint8_t> &stream,
            uint32_t sizes[4], uint64_t errors[4]);

  const vemomake::VemoFrameCoder &state() const { return coder_; }
  const std::vector<uint8_t> &source(unsigned plane) const { return source_[plane]; }
  const uint8_t *reconstruction(unsigned plane) const {
    return coder_.reconstruction[coder_.reconstruction_set][plane];
  }

 private:
  // Worker threads kept from frame to frame, as the compressor's handle keeps them.
  std::unique_ptr<vemomake::VemoCrew> crew_;
  vemomake::VemoFrameCoder coder_;
  std::vector<uint8_t> planes_[2][4], source_[4], coded_[4];
};

}  // namespace tov::test
