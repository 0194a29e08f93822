// Vemo audio packets: codec parameters, band layout, 29-bit floats and the packet bit streams.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tov {

// Band edges in Hz; a codec uses the edges below its effective half rate.
inline constexpr std::array<int32_t, 25> kAudioBandEdges = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                                            1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                                            4400, 5300, 6400, 7700, 9500, 12000, 15500};

// Run lengths in groups of 8 coefficients, selected by a 4-bit run index.
inline constexpr std::array<uint8_t, 16> kAudioRunGroups = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

inline constexpr uint32_t kAudioMaxBands = 25;
inline constexpr uint32_t kAudioMaxTransform = 4096;  // 2048 samples per channel, stereo
inline constexpr uint32_t kAudioFlagDct = 1;          // open flag: one DCT per channel

// Everything the decoder and the encoder derive from rate, channels and coding.
struct AudioCodecParams {
  uint32_t frame;                                 // F: samples per channel per packet
  uint32_t transform;                             // N: transform length of one pass
  uint32_t passes;                                // channels with DCT coding, 1 with DFT coding
  uint32_t half_rate;                             // H
  uint32_t bands;                                 // B
  uint32_t frame_bytes;                           // S: 16-bit sample bytes per packet, all channels
  uint32_t overlap_bytes;                         // O = S / 16
  std::array<uint32_t, kAudioMaxBands + 1> bins;  // band start bins, bin[B] = N / 2
};

// Samples per channel per packet for a sample rate.
constexpr uint32_t audio_frame_length(uint32_t rate) { return rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512; }

// Parameters for a rate and channel count (1 or 2; the caller checks). The bins are the
// encoder's: band 0 starts at bin 0. The decoder moves a bin of 0 to 1 itself.
constexpr AudioCodecParams audio_codec_params(uint32_t rate, uint32_t channels, uint32_t flags) {
  AudioCodecParams p{};
  const bool dct = (flags & kAudioFlagDct) != 0;
  p.frame = audio_frame_length(rate);
  p.transform = dct ? p.frame : p.frame * channels;
  p.passes = dct ? channels : 1;
  const uint64_t coded_rate = dct ? uint64_t{rate} : uint64_t{rate} * channels;
  const uint64_t half = (coded_rate + 1) / 2;
  p.half_rate = static_cast<uint32_t>(half);
  p.bands = 0;
  while (p.bands < kAudioMaxBands && static_cast<uint64_t>(kAudioBandEdges[p.bands]) < half) p.bands++;
  for (uint32_t j = 0; j < p.bands; ++j)
    p.bins[j] = static_cast<uint32_t>(uint64_t(kAudioBandEdges[j]) * (p.transform / 2) / half);
  p.bins[p.bands] = p.transform / 2;
  p.frame_bytes = channels * p.frame * 2;
  p.overlap_bytes = p.frame_bytes / 16;
  return p;
}

// Dequantisation step of a band with quantiser index q: 10^(0.0664 q) in 32-bit floats.
inline float audio_quant_step(uint32_t q) {
  static const std::array<float, 256> steps = [] {
    std::array<float, 256> table{};
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = std::pow(10.0f, 0.0664f * static_cast<float>(i));
    return table;
  }();
  return steps[q & 255];
}

// 29-bit float: bits 0-4 exponent e, bits 5-27 mantissa m, bit 28 sign; ±m × 2^(e − 23).
inline float unpack_float29(uint32_t word) {
  const int exponent = static_cast<int>(word & 31u);
  const auto mantissa = static_cast<float>((word >> 5) & 0x7FFFFFu);
  const float magnitude = std::ldexp(mantissa, exponent - 23);
  return (word >> 28) & 1u ? -magnitude : magnitude;
}

// Packs x as the encoder does: the exponent is the bit length of |x| rounded to an
// integer, and the mantissa holds |x| scaled to 23 bits. Coefficients of 16-bit sound
// stay below 2^23, so the exponent never passes 23; larger values are clamped.
inline uint32_t pack_float29(float x) {
  const double magnitude = std::fabs(static_cast<double>(x));
  const double rounded = std::nearbyint(magnitude);
  uint32_t exponent = 0;
  if (rounded >= 1.0) exponent = static_cast<uint32_t>(std::ilogb(rounded)) + 1;
  if (exponent > 31) exponent = 31;
  double scaled = std::nearbyint(std::ldexp(magnitude, 23 - static_cast<int>(exponent)));
  if (!(scaled <= double{0x7FFFFF})) scaled = double{0x7FFFFF};
  const auto mantissa = static_cast<uint32_t>(scaled);
  return exponent | mantissa << 5 | (x < 0 ? 1u : 0u) << 28;
}

// Reads a packet as a bit stream of 32-bit little-endian words, least significant bit
// first. It fetches a word only when the bits it holds run out, and never a word that
// does not lie wholly before the end; a read that needs one sets the overrun flag and
// returns zero bits.
class AudioBitReader {
 public:
  AudioBitReader(const uint8_t *begin, const uint8_t *end) : next_(begin), end_(end) {}

  // Reads count bits (0..32).
  uint32_t read(unsigned count) {
    if (count > held_ && !refill()) return 0;
    const uint32_t value = count == 0 ? 0 : static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
    bits_ >>= count;
    held_ -= count;
    return value;
  }

  bool overrun() const { return overrun_; }
  uint32_t words_fetched() const { return words_; }

 private:
  bool refill() {
    if (overrun_ || end_ - next_ < 4) {
      overrun_ = true;
      bits_ = 0;
      held_ = 64;
      return false;
    }
    uint32_t word;
    std::memcpy(&word, next_, 4);
    next_ += 4;
    words_++;
    bits_ |= uint64_t{le32(word)} << held_;
    held_ += 32;
    return true;
  }

  static uint32_t le32(uint32_t word) {
    if constexpr (std::endian::native == std::endian::little) return word;
    return __builtin_bswap32(word);
  }

  const uint8_t *next_;
  const uint8_t *end_;
  uint64_t bits_ = 0;
  unsigned held_ = 0;
  uint32_t words_ = 0;
  bool overrun_ = false;
};

// Writes a packet bit stream in the same order into a bounded buffer. The encoder sizes
// its buffer for the largest packet; a write that would pass the end sets the overflow
// flag and is dropped instead of overwriting memory.
class AudioBitWriter {
 public:
  AudioBitWriter(uint8_t *begin, size_t capacity) : begin_(begin), capacity_(capacity) {}

  // Writes the low count bits (0..32) of value.
  void write(uint32_t value, unsigned count) {
    if (count == 0) return;
    bits_ |= uint64_t{value & static_cast<uint32_t>((uint64_t{1} << count) - 1)} << held_;
    held_ += count;
    if (held_ >= 32) {
      put_word(static_cast<uint32_t>(bits_));
      bits_ >>= 32;
      held_ -= 32;
    }
  }

  // Pads with zero bits to the next 32-bit boundary; returns the packet bytes.
  size_t finish() {
    if (held_ > 0) {
      put_word(static_cast<uint32_t>(bits_));
      bits_ = 0;
      held_ = 0;
    }
    return size_;
  }

  bool overflow() const { return overflow_; }

 private:
  void put_word(uint32_t word) {
    if (capacity_ - size_ < 4) {
      overflow_ = true;
      return;
    }
    if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(begin_ + size_, &word, 4);
    size_ += 4;
  }

  uint8_t *begin_;
  size_t capacity_;
  size_t size_ = 0;
  uint64_t bits_ = 0;
  unsigned held_ = 0;
  bool overflow_ = false;
};

}  // namespace tov
