// Plane bitstream writer: codes one plane's block decisions into the bitstream that the
// plane decoder reads, and builds the plane's reconstruction exactly as the decoder will.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "vemo/vemo_plane_decoder.h"
#include "vemomake/vemo_block_record.h"
#include "vemomake/vemo_plane_controller.h"

namespace tov::vemomake {

// What one plane's bundles cost: elements written into each bundle and the bits their
// chunks took (count fields included), by VemoBundleKind; plus the plane header's trees
// and the blocks' own bits. The four parts add up to the plane's unpadded length.
struct VemoPlaneStats {
  uint32_t symbols[kVemoBundleCount];
  uint64_t bits[kVemoBundleCount];
  uint64_t header_bits;
  uint64_t inline_bits;
};

// Planes are width x height samples (multiples of 8, at least 8) stored without gaps.
// records: one per 8x8 block, row after row, holding each block's decision.
// previous: the previous frame's reconstruction, or null on a key frame (then no block
// may predict from it). source: the plane being coded (scaled blocks and the residual
// types read it). reconstruction receives what the decoder will show. scratch holds the
// bundle elements (a byte each, two for DC values) in 1 KB pages and the blocks' own bits
// between the two passes: 10 KB plus about the plane's coded size; twice the plane's
// samples is ample. When controller is not null it receives the measurements.
//
// The first pass runs in bands of block rows (up to bands of them, each of an even
// number of rows), each in its own share of the scratch memory; the output is the same
// whatever the number of bands. When a band fails, the plane is coded again as one band.
class VemoPlaneWriting {
 public:
  static constexpr uint32_t kMostBands = 8;

  VemoPlaneWriting(uint8_t *reconstruction, const uint8_t *previous, std::span<uint8_t> scratch,
                   const VemoBlockRecord *records, const uint8_t *source, uint32_t width, uint32_t height,
                   uint32_t bands);
  ~VemoPlaneWriting();
  VemoPlaneWriting(const VemoPlaneWriting &) = delete;
  VemoPlaneWriting &operator=(const VemoPlaneWriting &) = delete;

  // The number of bands; 0 when the plane cannot be written at all.
  uint32_t bands() const;
  // The first pass over one band. Different bands may be coded at once on different
  // threads.
  void code_band(uint32_t band);
  // After every band: joins them and writes the plane, as VemoWritePlane.
  size_t finish(std::span<uint8_t> output, VemoPlaneController *controller, VemoPlaneStats *stats = nullptr);

 private:
  struct Bands;
  std::unique_ptr<Bands> bands_;
};

// Writes a plane, its bands one after the other. Returns the plane's size in bytes (whole
// 32-bit words); 0 when the output or scratch memory is too small, a chunk's count does
// not fit its field, or a decision cannot be coded (a type or parameter out of range, a
// motion source outside the plane, a scaled block that is misplaced or lacks its
// sub-block type). The output is then unusable.
size_t VemoWritePlane(uint8_t *reconstruction, const uint8_t *previous, std::span<uint8_t> output,
                      std::span<uint8_t> scratch, const VemoBlockRecord *records, const uint8_t *source,
                      uint32_t width, uint32_t height, VemoPlaneController *controller,
                      VemoPlaneStats *stats = nullptr, uint32_t bands = 1);

// Bytes to set aside for one coded plane: 11/10 of its samples plus room for the header
// trees and the per-row count fields, which small planes need beyond their samples. A
// plane that still does not fit fails to write (it never overruns).
size_t VemoCodedPlaneCapacity(uint32_t width, uint32_t height);

// Stores a plane's measurements into its controller: bits and counts of each estimate's
// newest history entry when more than 10 symbols were written (patterns: blocks), the
// colour measurement into the colour correction and measured count.
void VemoMeasurePlane(VemoPlaneController &controller, const VemoPlaneStats &stats);

}  // namespace tov::vemomake
