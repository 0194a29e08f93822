// Choice of one of the sixteen fixed prefix codes and of its symbol order for a bundle,
// from the symbol counts of the whole plane.
#pragma once

#include <array>
#include <cstdint>

#include "vemomake/vemo_bitwriter.h"

namespace tov::vemomake {

// Code length and code value (bits in writing order, first bit in bit 0) of each symbol.
struct VemoSymbolCodes {
  std::array<uint8_t, 16> lengths;
  std::array<uint8_t, 16> values;

  void put(VemoBitWriter &writer, unsigned symbol) const { writer.put(values[symbol], lengths[symbol]); }
};

// Picks the cheapest fixed code and order description for the counts, writes the
// selection as the decoder's tree reader takes it, and returns each symbol's code.
VemoSymbolCodes VemoChooseCode(const uint32_t counts[16], VemoBitWriter &writer);

}  // namespace tov::vemomake
