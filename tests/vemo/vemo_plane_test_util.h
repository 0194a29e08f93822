// Helpers of the plane decoder tests: plane buffers, bundle buffers and expected blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/vemo_plane_writer.h"
#include "vemo/vemo_plane_decoder.h"

namespace tov::test {

// Bundle buffers sized for a luma pitch.
class BundleMemory {
 public:
  explicit BundleMemory(uint32_t luma_pitch) {
    VemoBundleSizeArray sizes;
    VemoBundleSizes(sizes, luma_pitch);
    for (size_t b = 0; b < kVemoBundleCount; ++b) {
      memory_[b].assign(sizes[b], 0);
      buffers_.buffers[b] = memory_[b];
    }
  }
  const VemoBundleBuffers &buffers() const { return buffers_; }

 private:
  std::array<std::vector<uint8_t>, kVemoBundleCount> memory_;
  VemoBundleBuffers buffers_;
};

// A plane of width x height samples with pitch = width.
struct TestPlane {
  uint32_t width, height;
  std::vector<uint8_t> samples;
  TestPlane(uint32_t w, uint32_t h, uint8_t value = 0) : width(w), height(h), samples(size_t{w} * h, value) {}
  uint8_t &at(uint32_t x, uint32_t y) { return samples[size_t{y} * width + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return samples[size_t{y} * width + x]; }
  void fill_block(uint32_t x, uint32_t y, uint32_t size, uint8_t value) {
    for (uint32_t r = 0; r < size; ++r)
      for (uint32_t c = 0; c < size; ++c) at(x + c, y + r) = value;
  }
  void put_block(uint32_t x, uint32_t y, const std::array<uint8_t, 64> &block, uint32_t scale = 1) {
    for (uint32_t r = 0; r < 8 * scale; ++r)
      for (uint32_t c = 0; c < 8 * scale; ++c) at(x + c, y + r) = block[(r / scale) * 8 + c / scale];
  }
  void copy_block(uint32_t x, uint32_t y, const TestPlane &from, uint32_t sx, uint32_t sy) {
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c) at(x + c, y + r) = from.at(sx + c, sy + r);
  }
};

// Decodes a written plane onto a copy of start, with ref as the reference.
inline TestPlane decode_plane(const std::vector<uint8_t> &bits, const TestPlane &ref, const TestPlane &start,
                              bool old_version = false, size_t *end = nullptr) {
  BundleMemory bundles(ref.width);
  TestPlane out = start;
  const size_t e = VemoDecodePlane(out.samples.data(), ref.samples.data(), ref.width, ref.height, ref.width,
                                   bits, bundles.buffers(), old_version ? kVemoObjectOldVersion : 0);
  if (end != nullptr) *end = e;
  return out;
}

// A reference plane whose samples differ everywhere: value = x * 3 + y * 7.
inline TestPlane gradient_plane(uint32_t w, uint32_t h) {
  TestPlane plane(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) plane.at(x, y) = static_cast<uint8_t>(x * 3 + y * 7);
  return plane;
}

}  // namespace tov::test
