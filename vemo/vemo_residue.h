// Readers of the transform data in the plane bitstream: DCT coefficients and residues.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_idct.h"

namespace tov {

// Residue block: 64 values in scan order (index i belongs to natural position
// kVemoScan[i]), each an 8-bit two's complement value; arithmetic on them wraps.
using VemoResidue = std::array<uint8_t, 64>;

// Fills positions 1 to 63 of the coefficient block; position 0 (the DC) is the caller's.
void VemoReadCoefficients(VemoBitReader &reader, VemoCoefficients &coefficients);

// Reads a residue block, stopping right after update number limit + 1.
void VemoReadResidue(VemoResidue &residue, VemoBitReader &reader, unsigned limit);

// Reads a residue block and writes prediction plus residue (modulo 256) as 8x8 samples.
void VemoAddResidue(uint8_t *dst, ptrdiff_t pitch, VemoBitReader &reader, unsigned limit,
                    const uint8_t *pred, ptrdiff_t pred_pitch);

}  // namespace tov
