// Writers of the transform data of the plane bitstream: the AC coefficients and residues
// as the decoder's readers take them, their bit counts, and the read-back of a residue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_idct.h"
#include "vemomake/vemo_bitwriter.h"

namespace tov::vemomake {

// Bits that VemoWriteCoefficients writes for the block, its 4-bit count included.
// Coefficients lie in -32767..32767.
uint32_t VemoCoefficientBits(const VemoCoefficients &coefficients);

// The bit count of a block whose AC coefficients are all 0, and of no other: the count alone.
inline constexpr uint32_t kVemoNoAcBits = 4;

// Writes positions 1 to 63 (the DC travels in a bundle of its own).
void VemoWriteCoefficients(const VemoCoefficients &coefficients, VemoBitWriter &writer);

// One update that the decoder's residue reading counts: the bits of the residue up to the
// bit that makes it, the scan index updated and the value (8-bit two's complement) the
// reader then holds there.
struct VemoResidueUpdate {
  uint32_t bits;
  uint8_t index;
  uint8_t value;
};

// Writes the whole residue of a residual block (raster order) and returns true; writes
// nothing and returns false when every value is 0.
bool VemoWriteResidue(const int8_t residual[64], VemoBitWriter &writer);

// The first updates, at most most of them, that the reader makes on the residue
// VemoWriteResidue writes, in order; returns their number. Writes nothing.
size_t VemoResidueUpdates(const int8_t residual[64], VemoResidueUpdate *updates, size_t most);

// Reads a residue with the decoder's reader and update limit, giving the block in raster
// order.
void VemoReadResidueRaster(VemoBitReader &reader, unsigned limit, int8_t residual[64]);

// Moves the next n bits of the reader to the writer, in order.
void VemoCopyBits(VemoBitWriter &writer, VemoBitReader &reader, uint64_t n);

}  // namespace tov::vemomake
