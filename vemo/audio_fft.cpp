// Real DFT and DCT of the audio codec, built on an in-place complex FFT of half the length.
#include "vemo/audio_fft.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "vemo/audio_fft_kernels.h"

namespace tov {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Twiddle part, built for a complex FFT of M = 2 × nw points: (cos 2πp/M, sin 2πp/M) for
// p = 0 .. M/4 − 1, so nw floats. The other three quarters of the circle follow from
// these by symmetry inside the butterflies.
void build_twiddles(uint32_t nw, int32_t *index_table, float *trig_table) {
  index_table[0] = static_cast<int32_t>(nw);
  index_table[1] = 0;  // the cosine part sits behind the twiddles and moves with them
  const uint32_t points = 2 * nw;
  trig_table[0] = 1.0f;
  for (uint32_t p = 0; p < points / 4; ++p) {
    const double angle = 2.0 * kPi * p / points;
    trig_table[2 * p] = static_cast<float>(std::cos(angle));
    trig_table[2 * p + 1] = static_cast<float>(std::sin(angle));
  }
}

// Cosine part: with δ = (π/4) / (nc/2), entry 0 = cos(π/4), entry nc/2 = 0.5 cos(π/4) and,
// for 0 < j < nc/2, entries j and nc − j = 0.5 cos(δj) and 0.5 sin(δj). So entry j is
// 0.5 cos(πj / 2nc) for every 0 < j < nc, and entry nc − j is the matching sine.
void build_cosines(uint32_t nc, int32_t *index_table, float *cosines) {
  index_table[1] = static_cast<int32_t>(nc);
  if (nc == 0) return;
  cosines[0] = static_cast<float>(std::cos(kPi / 4));
  if (nc < 2) return;
  const double delta = (kPi / 4) / (nc / 2);
  cosines[nc / 2] = static_cast<float>(0.5 * std::cos(kPi / 4));
  for (uint32_t j = 1; j < nc / 2; ++j) {
    cosines[j] = static_cast<float>(0.5 * std::cos(delta * j));
    cosines[nc - j] = static_cast<float>(0.5 * std::sin(delta * j));
  }
}

// Makes sure the tables serve a transform of length n with cosine entries for
// cosine_length (n/4 for the real DFT, n for the DCT).
void prepare_tables(uint32_t n, uint32_t cosine_length, int32_t *index_table, float *trig_table) {
  if (index_table[0] <= 0 || n > 4 * static_cast<uint32_t>(index_table[0]))
    build_twiddles(n / 4, index_table, trig_table);
  if (index_table[1] <= 0 || cosine_length > static_cast<uint32_t>(index_table[1]))
    build_cosines(cosine_length, index_table, trig_table + index_table[0]);
}

// Bytes with their bits in reverse order.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) r |= ((i >> bit) & 1u) << (7 - bit);
    table[i] = static_cast<uint8_t>(r);
  }
  return table;
}();

inline uint32_t reverse_bits(uint32_t v) {
  return uint32_t{kReversedBytes[v & 255]} << 24 | uint32_t{kReversedBytes[(v >> 8) & 255]} << 16 |
         uint32_t{kReversedBytes[(v >> 16) & 255]} << 8 | uint32_t{kReversedBytes[v >> 24]};
}

// Puts the m (re, im) pairs in bit-reversed order of their index.
void bit_reverse(uint32_t m, float *a) {
  const int shift = 32 - std::countr_zero(m);
  for (uint32_t i = 1; i + 1 < m; ++i) {
    const uint32_t j = reverse_bits(i) >> shift;
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
}

// Complex FFT of m points over (re, im) pairs: a[k] ← Σ a[j] e^(±2πijk/m), the sign
// chosen by Positive. Radix-2 decimation in time after a bit-reversal permutation, the
// stages fused in pairs; each twiddle w of a stage serves butterfly k and butterfly
// k + h/2, whose twiddle is ±i × w. table_points is the FFT length the twiddle part was
// built for (at least m).
template <bool Positive>
void complex_fft(uint32_t m, float *a, const float *twiddles, uint32_t table_points) {
  bit_reverse(m, a);
  // Span 1: twiddle 1.
  for (uint32_t i = 0; i + 1 < m; i += 2) fft_butterfly<Positive, false>(a + 2 * i, a + 2 * i + 2, 1.0f, 0.0f);
  uint32_t h = 2;
  // With an odd number of spans left, span 2 runs alone: twiddles 1 and ±i.
  if (std::countr_zero(m) % 2 == 0 && h < m) {
    for (uint32_t start = 0; start < m; start += 4) {
      fft_butterfly<Positive, false>(a + 2 * start, a + 2 * start + 4, 1.0f, 0.0f);
      fft_butterfly<Positive, true>(a + 2 * start + 2, a + 2 * start + 6, 1.0f, 0.0f);
    }
    h = 4;
  }
  const FftPassFn pass = Positive ? fft_passes().positive : fft_passes().negative;
  for (; h < m; h *= 4) pass(a, m, h, twiddles, table_points);
}

// Turns the half-length FFT Z of the sample pairs into the real spectrum X:
// X(k) = A/2 − i·hw·B and X(m−k) = conj(A/2 + i·hw·B), with A = Z(k) + conj Z(m−k),
// B = Z(k) − conj Z(m−k) and hw = 0.5 e^(2πik/n) from the cosine table.
void real_forward_post(uint32_t n, float *a, const float *cosines, uint32_t nc) {
  const uint32_t m = n / 2;
  const uint32_t step = 4 * nc / n;
  for (uint32_t k = 1; k < m / 2; ++k) {
    float *zk = a + 2 * k;
    float *zm = a + 2 * (m - k);
    const float wr = cosines[k * step];
    const float wi = cosines[nc - k * step];
    const float ar = zk[0] + zm[0], ai = zk[1] - zm[1];
    const float br = zk[0] - zm[0], bi = zk[1] + zm[1];
    const float p = wr * bi + wi * br;
    const float q = wr * br - wi * bi;
    zk[0] = 0.5f * ar + p;
    zk[1] = 0.5f * ai - q;
    zm[0] = 0.5f * ar - p;
    zm[1] = -0.5f * ai - q;
  }
  const float dc = a[0], nyquist = a[1];
  a[0] = dc + nyquist;
  a[1] = dc - nyquist;
}

// The inverse of real_forward_post: Z(k) = A/2 + i·conj(hw)·B and
// Z(m−k) = conj(A/2 − i·conj(hw)·B), with A and B formed from X as above.
void real_inverse_pre(uint32_t n, float *a, const float *cosines, uint32_t nc) {
  const uint32_t m = n / 2;
  const uint32_t step = 4 * nc / n;
  a[1] = 0.5f * (a[0] - a[1]);
  a[0] -= a[1];
  for (uint32_t k = 1; k < m / 2; ++k) {
    float *xk = a + 2 * k;
    float *xm = a + 2 * (m - k);
    const float wr = cosines[k * step];
    const float wi = cosines[nc - k * step];
    const float ar = xk[0] + xm[0], ai = xk[1] - xm[1];
    const float br = xk[0] - xm[0], bi = xk[1] + xm[1];
    const float p = wr * br + wi * bi;
    const float q = wr * bi - wi * br;
    xk[0] = 0.5f * ar - q;
    xk[1] = 0.5f * ai + p;
    xm[0] = 0.5f * ar + q;
    xm[1] = p - 0.5f * ai;
  }
}

void real_dft_with_tables(uint32_t n, int sign, float *a, const int32_t *index_table, const float *trig_table) {
  const auto nw = static_cast<uint32_t>(index_table[0]);
  const auto nc = static_cast<uint32_t>(index_table[1]);
  const float *cosines = trig_table + nw;
  if (sign >= 0) {
    complex_fft<true>(n / 2, a, trig_table, 2 * nw);
    real_forward_post(n, a, cosines, nc);
  } else {
    real_inverse_pre(n, a, cosines, nc);
    complex_fft<false>(n / 2, a, trig_table, 2 * nw);
  }
}

// Scratch for the DCT's reordering: on the stack for the codec's lengths.
class Scratch {
 public:
  explicit Scratch(uint32_t n) {
    if (n > local_.size()) heap_.resize(n);
  }
  float *data() { return heap_.empty() ? local_.data() : heap_.data(); }

 private:
  std::array<float, 4096> local_;
  std::vector<float> heap_;
};

}  // namespace

void audio_real_dft(uint32_t n, int sign, float *a, int32_t *index_table, float *trig_table) {
  prepare_tables(n, n / 4, index_table, trig_table);
  real_dft_with_tables(n, sign, a, index_table, trig_table);
}

// The DCT of length n runs as a real DFT of length n over the samples reordered as
// v = (a[0], a[2], a[4], …, a[5], a[3], a[1]); the cosine rotation by πk/2n turns its
// spectrum into the cosine coefficients and back.
void audio_dct(uint32_t n, int sign, float *a, int32_t *index_table, float *trig_table) {
  prepare_tables(n, n, index_table, trig_table);
  const auto nc = static_cast<uint32_t>(index_table[1]);
  const float *cosines = trig_table + index_table[0];
  const uint32_t step = nc / n;
  Scratch scratch(n);
  float *v = scratch.data();
  const uint32_t half = n / 2;
  if (sign < 0) {
    for (uint32_t j = 0; j < half; ++j) {
      v[j] = a[2 * j];
      v[n - 1 - j] = a[2 * j + 1];
    }
    real_dft_with_tables(n, 1, v, index_table, trig_table);
    // D(k) = R cos φ − I sin φ, D(n−k) = R sin φ + I cos φ with φ = πk/2n.
    a[0] = v[0];
    a[half] = cosines[0] * v[1];
    for (uint32_t k = 1; k < half; ++k) {
      const float c = 2.0f * cosines[k * step];
      const float s = 2.0f * cosines[nc - k * step];
      const float r = v[2 * k], i = v[2 * k + 1];
      a[k] = r * c - i * s;
      a[n - k] = r * s + i * c;
    }
  } else {
    // Spectrum of the reordered samples (conjugated, as the inverse real DFT takes it):
    // R = D(k) cos φ + D(n−k) sin φ, I = D(n−k) cos φ − D(k) sin φ, R(0) = 2 D(0),
    // R(n/2) = 2 cos(π/4) D(n/2).
    v[0] = 2.0f * a[0];
    v[1] = 2.0f * cosines[0] * a[half];
    for (uint32_t k = 1; k < half; ++k) {
      const float c = 2.0f * cosines[k * step];
      const float s = 2.0f * cosines[nc - k * step];
      const float d = a[k], e = a[n - k];
      v[2 * k] = d * c + e * s;
      v[2 * k + 1] = e * c - d * s;
    }
    real_dft_with_tables(n, -1, v, index_table, trig_table);
    for (uint32_t j = 0; j < half; ++j) {
      a[2 * j] = v[j];
      a[2 * j + 1] = v[n - 1 - j];
    }
  }
}

}  // namespace tov
