// The reference model of the audio encoder's decisions; see audio_encoder_model.h.
#include "vemo/audio_encoder_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>

namespace tov::model {
namespace {

// Recomputes in double precision the quantisers and coefficient values of each frame, and unpacks
// coded packets into the same structures for comparison. For every pass, encode loads the samples
// twice: a windowed copy goes through real_dft into quantisers, and an unwindowed one through dct
// or real_dft into code. The constructor's tables stay fixed, while input_, first_ and history_
// carry over from frame to frame. Frames must therefore be encoded in order, with the samples
// written through input() before each call. The runs are not filled in by encode; code_runs
// derives them from values alone.
constexpr double kPi = 3.14159265358979323846;

// Relative margin around a boundary within which the encoder's 32-bit arithmetic may
// decide the other way. Its spectra and powers carry errors of about this size; on the
// test signals no decision differs at all, so the margin only bounds what a future
// difference may be excused by.
constexpr double kMargin = 1e-6;

// Lower band edges in Hz. codec_shape keeps those below half_rate: at 8000 Hz mono that is 4000,
// so the 18 edges up to 3700 remain.
constexpr std::array<int, 25> kEdges = {0,    100,  200,  300,  400,  510,  630,  770,  920,
                                        1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150, 3700,
                                        4400, 5300, 6400, 7700, 9500, 12000, 15500};
// Run lengths in groups of 8 coefficients, looked up by the 4-bit run index. A single group has no
// entry because it is coded without an index. The ascending order matters: code_runs grows a run
// by stepping through the table.
constexpr std::array<int, 16> kRunGroups = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Spreading of a masker onto the band d bands above it (d from −3 to +7, else 0).
double spreading(int d) {
  static constexpr std::array<double, 11> kSpread = {0.0000038, 0.0010497, 0.13477009, 1.0,       0.07875,  0.0146941,
                                                     0.0052495, 0.0005273, 0.0000507,  0.0000048, 0.0000004};
  if (d < -3 || d > 7) return 0.0;
  // The passage through float gives each factor the value it has in 32-bit arithmetic.
  return static_cast<double>(static_cast<float>(kSpread[static_cast<size_t>(d + 3)]));
}

// Whether a and b differ by no more than the margin of scale. Equal values are exact
// in both precisions (zeros, mostly) and decide alike.
bool near(double a, double b, double scale) { return a != b && std::fabs(a - b) <= kMargin * scale; }

// Nearest integer, halves away from zero, clamped to ±32767.
double round_clamped(double x) { return std::clamp(std::round(x), -32767.0, 32767.0); }

// e^(2πi k/n) for k below n / 2, kept per length.
std::vector<std::complex<double>> &twiddles(size_t n) {
  // One slot per power of two, so lengths up to 2^15 fit. The outer vector never grows, which
  // keeps the returned references valid.
  static std::vector<std::vector<std::complex<double>>> cache(16);
  // This is log2 of n only when n is a power of two, as fft requires: 4096 gives 12.
  const auto level = static_cast<size_t>(std::countr_zero(n));
  std::vector<std::complex<double>> &table = cache[level];
  if (table.empty())
    for (size_t k = 0; k < n / 2; ++k)
      table.push_back(std::polar(1.0, 2 * kPi * static_cast<double>(k) / static_cast<double>(n)));
  return table;
}

// Complex DFT by radix-2 decimation: out[k] = Σ in[j] e^(sign 2πi jk/n).
void fft(std::vector<std::complex<double>> &a, int sign) {
  const size_t n = a.size();
  std::vector<std::complex<double>> &twiddle = twiddles(n);
  // Bit-reversal reordering: j counts up with its carry running from the top bit down. For n = 8,
  // i = 1 meets j = 4 and swaps; i = 4 later meets j = 1, and the i < j test keeps it from
  // swapping back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    // A stage of length len needs e^(2πi k/len), which is entry k · n/len of the table for n.
    const size_t stride = n / len;
    for (size_t k = 0; k < len / 2; ++k) {
      const double wr = twiddle[k * stride].real(), wi = sign * twiddle[k * stride].imag();
      for (size_t i = k; i < n; i += len) {
        const double xr = a[i + len / 2].real(), xi = a[i + len / 2].imag();
        const std::complex<double> u = a[i], v(xr * wr - xi * wi, xr * wi + xi * wr);
        a[i] = u + v;
        a[i + len / 2] = u - v;
      }
    }
  }
}

// Real DFT with the codec's packing: a[0] = Σ x, a[1] = Σ x (−1)^j, a[2k] = Σ x cos,
// a[2k + 1] = Σ x sin (angles 2πjk/n, plus sign on the sine terms).
void real_dft(std::vector<double> &x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> a(x.begin(), x.end());
  fft(a, +1);
  x[0] = a[0].real();
  // For real input the imaginary parts of bins 0 and n/2 are zero, so the real part of bin n/2 can
  // take slot 1 and the n slots hold the whole spectrum.
  x[1] = a[n / 2].real();
  for (size_t k = 1; k < n / 2; ++k) {
    x[2 * k] = a[k].real();
    x[2 * k + 1] = a[k].imag();
  }
}

// D(k) = Σ x[j] cos(π (j + ½) k / n), through a DFT of the mirrored sequence.
void dct(std::vector<double> &x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> a(2 * n);
  for (size_t j = 0; j < n; ++j) a[j] = a[2 * n - 1 - j] = x[j];
  fft(a, -1);
  // The mirrored DFT equals 2 D(k) e^(iπk/2n), because the mirror axis lies half a sample off. The
  // rotation removes that phase and the 0.5 removes the doubling.
  for (size_t k = 0; k < n; ++k)
    x[k] = 0.5 * (std::polar(1.0, -kPi * static_cast<double>(k) / (2.0 * static_cast<double>(n))) * a[k]).real();
}

// Reads fields least significant bit first: from the byte 0x06, read(2) gives 2 and a following
// read(1) gives 1. Past the end it returns zero bits but still advances, so parse_packet
// terminates and its final length check fails. It keeps a reference, so the bytes must outlive the
// reader.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
  uint32_t read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++pos_) {
      const size_t byte = pos_ / 8;
      const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (pos_ % 8)) & 1u : 0u;
      value |= bit << i;
    }
    return value;
  }
  size_t bits() const { return pos_; }

 private:
  const std::vector<uint8_t> &bytes_;
  size_t pos_ = 0;
};

// Bits 0 to 4 hold the exponent, bits 5 to 27 the magnitude and bit 28 the sign. 0x08000001 has
// magnitude 2^22 and exponent 1, so it gives 2^22 · 2^(1 − 23) = 1.0.
double float29(uint32_t word) {
  const double magnitude = std::ldexp(static_cast<double>((word >> 5) & 0x7FFFFFu), static_cast<int>(word & 31u) - 23);
  return (word >> 28) & 1u ? -magnitude : magnitude;
}

int bit_length(uint32_t v) {
  int bits = 0;
  for (; v != 0; v >>= 1) bits++;
  return bits;
}

}  // namespace

CodecShape codec_shape(uint32_t rate, uint32_t channels, bool dct) {
  CodecShape s{};
  s.frame = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
  // DFT coding transforms the interleaved samples of all channels as one sequence, so both the
  // length and half_rate grow with the channel count. DCT coding takes one channel per pass.
  s.transform = dct ? s.frame : s.frame * channels;
  s.passes = dct ? channels : 1;
  s.half_rate = ((dct ? rate : rate * channels) + 1) / 2;
  while (s.bands < 25 && static_cast<uint32_t>(kEdges[s.bands]) < s.half_rate) s.bands++;
  // Edges round down to a bin. At 44100 Hz mono, 100 · 1024 / 22050 = 4.64, so band 1 starts at
  // bin 4.
  for (uint32_t j = 0; j < s.bands; ++j)
    s.bins.push_back(static_cast<uint32_t>(uint64_t(kEdges[j]) * (s.transform / 2) / s.half_rate));
  // The closing entry lets bins[j + 1] serve as the end of the last band too.
  s.bins.push_back(s.transform / 2);
  s.frame_bytes = channels * s.frame * 2;
  s.overlap_bytes = s.frame_bytes / 16;
  return s;
}

bool parse_packet(const CodecShape &shape, bool dct, const std::vector<uint8_t> &packet,
                  std::vector<PassDecisions> *passes) {
  BitReader in(packet);
  const uint32_t n = shape.transform;
  if (dct && in.read(2) != 0) return false;
  passes->assign(shape.passes, {});
  for (auto &pass : *passes) {
    pass.coef0 = float29(in.read(29));
    pass.coef1 = float29(in.read(29));
    for (uint32_t j = 0; j < shape.bands; ++j) pass.quantisers.push_back(static_cast<int>(in.read(8)));
    pass.values.assign(n, 0);
    for (uint32_t at = 2; at < n;) {
      Run run{-1, 0};
      uint32_t length = 8;
      if (in.read(1) != 0) {
        run.index = static_cast<int>(in.read(4));
        length = 8 * static_cast<uint32_t>(kRunGroups[static_cast<size_t>(run.index)]);
      }
      run.width = static_cast<int>(in.read(4));
      pass.runs.push_back(run);
      // Runs start at coefficient 2, so the last group has only 6 coefficients, and an indexed run
      // may nominally reach beyond n. The clamp mirrors the one in code_runs.
      const uint32_t end = std::min(n, at + length);
      for (; at < end; ++at) {
        if (run.width == 0) continue;
        const auto m = static_cast<int32_t>(in.read(run.width));
        // A sign bit follows only a nonzero magnitude; the short circuit keeps the reader in step
        // with the stream.
        pass.values[at] = m != 0 && in.read(1) != 0 ? -m : m;
      }
    }
  }
  return (in.bits() + 31) / 32 * 4 == packet.size();
}

std::vector<Run> code_runs(const std::vector<int32_t> &values) {
  const size_t n = values.size();
  std::vector<int> widths;
  for (size_t at = 2; at < n; at += 8) {
    int w = 0;
    for (size_t i = at; i < std::min(n, at + 8); ++i)
      w = std::max(w, bit_length(static_cast<uint32_t>(std::abs(values[i]))));
    widths.push_back(w);
  }
  std::vector<Run> runs;
  for (size_t group = 0; group < widths.size();) {
    const int w = widths[group];
    const size_t left = widths.size() - group;
    size_t covered = 1;
    int index = -1;
    while (covered < left && index < 15) {
      const int next = index + 1;
      // Clipping to the groups left lets an index longer than the tail close the sequence: 7 equal
      // groups at the end take index 5 (8 groups). Followed by a group of another width, the same
      // 7 become index 4 (6 groups) and a single group.
      const size_t end = std::min<size_t>(static_cast<size_t>(kRunGroups[static_cast<size_t>(next)]), left);
      bool same = true;
      // Groups before covered already matched in earlier rounds, so only the added ones are
      // compared.
      for (size_t g = covered; g < end; ++g) same = same && widths[group + g] == w;
      if (!same) break;
      index = next;
      covered = end;
    }
    runs.push_back({index, w});
    group += covered;
  }
  return runs;
}

EncoderModel::EncoderModel(uint32_t rate, uint32_t channels, bool dct)
    : shape_(codec_shape(rate, channels, dct)), channels_(channels), dct_(dct) {
  const uint32_t n = shape_.transform, bands = shape_.bands;
  model_offset_ = dct ? 12.0 : 12.0 * channels;
  input_.assign(shape_.frame_bytes / 2, 0);
  for (uint32_t k = 0; k < bands; ++k) {
    double sum = 0;
    for (uint32_t j = 0; j < bands; ++j) sum += spreading(static_cast<int>(k) - static_cast<int>(j));
    // Undoes the gain of the spreading sum, which differs at the lowest and highest bands because
    // they have fewer neighbours.
    spread_norm_.push_back(1.0 / sum);
  }
  const double c = dct ? 1.0 : 1.0 / channels;
  for (uint32_t k = 0; k < n; ++k) {
    // Coefficient k lies at k · half_rate / n Hz in either coding, since the DFT packs two entries
    // per bin. For interleaved channels the factor c then brings the frequency back to that of the
    // sound.
    const uint64_t hz = uint64_t{k} * shape_.half_rate / n;
    const double f = static_cast<float>(static_cast<double>(hz) * 0.001 * c);
    // The threshold of hearing in quiet, in dB, with f in kHz. At k = 0 the power term is
    // infinite; the starting value of 1000 in the band minimum below and the start at coefficient
    // 2 in code keep that harmless.
    abs_threshold_.push_back(3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
                             0.001 * f * f * f * f);
  }
  for (uint32_t j = 0; j < bands; ++j) {
    double low = 1000.0;
    for (uint32_t k = 2 * shape_.bins[j]; k < 2 * shape_.bins[j + 1]; ++k) low = std::min(low, abs_threshold_[k]);
    band_min_.push_back(low);
  }
  // The history starts from silence.
  const std::vector<double> zero(n / 2, 0.0);
  history_.assign(shape_.passes, {zero, zero, zero, zero, std::vector<int>(n / 2, 0)});
}

void EncoderModel::load(uint32_t pass, uint32_t available, std::vector<double> *x) const {
  const uint32_t n = shape_.transform;
  const uint32_t count = std::min(n, available / 2 / shape_.passes);
  const uint32_t stride = dct_ ? channels_ : 1;
  x->assign(n, 0.0);
  for (uint32_t i = 0; i < count; ++i) (*x)[i] = input_[size_t{i} * stride + (dct_ ? pass : 0)];
  // A short frame is filled with its last sample; with no samples at all it stays zero.
  for (uint32_t i = count; i < n && count > 0; ++i) (*x)[i] = (*x)[count - 1];
}

// Picks each band's quantiser from the spectrum in two stages: energy and tonality per band, then
// a search for the coarsest step whose noise stays under the masking threshold. It advances
// history_, so it must run exactly once per pass and frame.
std::vector<int> EncoderModel::quantisers(uint32_t pass, double t, const std::vector<double> &x,
                                          std::vector<uint8_t> *tie) {
  const uint32_t bins = shape_.transform / 2, bands = shape_.bands;
  const std::vector<uint32_t> &bin = shape_.bins;
  History &h = history_[pass];
  std::vector<double> re(bins), im(bins), power(bins), phase(bins);
  std::vector<uint8_t> phase_tie(bins, 0);
  // Slots 0 and 1 hold two unrelated real terms, not a complex bin, so bin 0 gets a fixed unit
  // value.
  re[0] = 1.0;
  power[0] = 1.0;
  for (uint32_t k = 1; k < bins; ++k) {
    re[k] = x[2 * k];
    im[k] = x[2 * k + 1];
    const double p = re[k] * re[k] + im[k] * im[k];
    power[k] = p <= 0.0005 ? 0.0005 : p;
    phase[k] = p <= 0.0005 ? 0.0 : std::atan2(-im[k], re[k]);
    // A phase next to ±π, or a power next to the floor, may come out the other way.
    phase_tie[k] = near(p, 0.0005, 0.0005) || (re[k] < 0 && std::fabs(im[k]) <= kMargin * std::fabs(re[k]));
  }

  // Energies and tonality; a band whose tonality switch sits on its boundary marks the
  // bands its spreading reaches.
  tie->assign(bands, 0);
  std::vector<double> energy(bands), tonal(bands);
  for (uint32_t j = 0; j < bands; ++j) {
    double sum = 0, so = 0, st = 0;
    bool band_tie = false;
    for (uint32_t k = bin[j]; k < bin[j + 1]; ++k) {
      sum += power[k];
      const double o = std::sqrt(power[k]);
      // Extends the magnitudes of the last two frames in a straight line. The result can be
      // negative, hence the absolute value in the sum below.
      const double predicted = 2 * h.mag1[k] - h.mag2[k];
      const double u = std::fabs(predicted);
      double v = 0.5;
      band_tie = band_tie || near(o + u, 2.5, 2.5);
      if (o + u >= 2.5) {
        // The phase error is not wrapped to ±π, so a phase flipping between +π and −π changes v.
        // That is why phase ties count here.
        const double dphi = static_cast<float>(2 * h.phase1[k] - h.phase2[k] - phase[k]);
        const double dr = static_cast<float>(predicted - o);
        v = std::sqrt(dphi * dphi + dr * dr) / (o + u);
        band_tie = band_tie || near(v, 0.05, 0.05) || phase_tie[k] != 0 || h.phase_tie[k] > 0;
        if (v > 0.5 || v < 0.05) v = 0.5;
      }
      // The older slot must be filled before the newer one is overwritten. This runs for
      // unpredicted bins as well, so the history never skips a frame.
      h.mag2[k] = h.mag1[k];
      h.phase2[k] = h.phase1[k];
      h.mag1[k] = o;
      h.phase1[k] = phase[k];
      h.phase_tie[k] = phase_tie[k] != 0 ? 2 : std::max(0, h.phase_tie[k] - 1);
      // Maps unpredictability to tonality: v = 0.5 gives about 0.008 and v = 0.05 about 0.998.
      const double tb = -0.43 * std::log(v) - 0.29;
      so += o;
      st += o * tb;
    }
    const double count = bin[j + 1] - bin[j];
    band_tie = band_tie || near(so, 2.5 * count, so);
    // Tonality is averaged with the magnitudes as weights. Bands with a mean magnitude under 2.5
    // count as noise, and the count test avoids dividing zero by zero in an empty band.
    const double weight = count == 0 || so < 2.5 * count ? 0.0 : st / so;
    energy[j] = sum;
    tonal[j] = sum * weight;
    if (band_tie) {
      for (int d = -3; d <= 7; ++d) {
        const int k = static_cast<int>(j) + d;
        if (k >= 0 && k < static_cast<int>(bands)) (*tie)[static_cast<size_t>(k)] = 1;
      }
    }
  }

  const double level_term = t >= 48 ? 12.0 : t / 4;
  std::vector<int> q(bands);
  for (uint32_t k = 0; k < bands; ++k) {
    double se = 0, st = 0;
    for (uint32_t j = 0; j < bands; ++j) {
      se += energy[j] * spreading(static_cast<int>(k) - static_cast<int>(j));
      st += tonal[j] * spreading(static_cast<int>(k) - static_cast<int>(j));
    }
    const double alpha = se <= 0.0005 ? 0.0 : std::clamp(st / se, 0.0, 1.0);
    const double e = 10 * std::log10(se);
    // How many dB the threshold lies below the spread energy. In mono with t = 0, band 10 needs 12
    // + 24.5 = 36.5 dB when fully tonal and 17.5 dB when noise. A higher level shrinks the
    // distance and admits more noise.
    const double hr =
        static_cast<float>(model_offset_ + alpha * (k + 14.5) + (1 - alpha) * 5.5 - level_term);
    const double thr = (e < hr ? 0.0 : std::pow(10.0, (e - hr) * 0.1)) * spread_norm_[k];
    bool band_tie = near(se, 0.0005, 0.0005) || near(e, hr, std::max(1.0, std::fabs(e)));

    // Bisects 0 to 255 and stops when the midpoint repeats. Noise need not grow steadily with the
    // step, so the passing candidate with the most noise is kept rather than the last one. If
    // nothing passes, the quantiser stays 0.
    int best_q = 0, low = 0, high = 256, g = 128;
    double best = 0;
    for (;;) {
      const double s = std::pow(10.0, 0.0664 * g);
      double noise = 0;
      for (uint32_t b = bin[k]; b < bin[k + 1]; ++b) {
        const double dr = round_clamped(re[b] / s) * s - re[b], di = round_clamped(im[b] / s) * s - im[b];
        noise += dr * dr + di * di;
      }
      band_tie = band_tie || near(noise, thr, std::max(noise, thr));
      if (noise <= thr) {
        low = g;
        band_tie = band_tie || near(noise, best, noise);
        if (noise >= best) {
          best = noise;
          best_q = g;
        }
      } else {
        high = g;
      }
      const int next = (low + high) / 2;
      if (next == g) break;
      g = next;
    }
    if (best_q < 255) {
      const double a = t * 0.5 + band_min_[k];
      band_tie = band_tie || near(a, best_q * 0.664, std::max(1.0, a));
      if (a > best_q * 0.664) {
        // Converts a from dB to quantiser steps of 0.664 dB, adding about half a step so that
        // rounding lands at or just above a. For a = 10 this is 15.56, giving 16, and 16 · 0.664 =
        // 10.624.
        const double raised = (a + 0.3319) * 1.5060241;
        band_tie = band_tie || near(raised - std::floor(raised), 0.5, std::max(1.0, raised));
        best_q = raised >= 255 ? 255 : static_cast<int>(std::nearbyint(raised));
      }
    }
    q[k] = best_q;
    if (band_tie) (*tie)[k] = 1;
  }
  return q;
}

void EncoderModel::code(const std::vector<double> &c, const std::vector<int> &q, double t, PassDecisions *out) const {
  const uint32_t n = shape_.transform;
  double largest = 0;
  for (double v : c) largest = std::max(largest, std::fabs(v));
  out->values.assign(n, 0);
  out->value_tie.assign(n, 0);
  uint32_t band = 0;
  double inverse = 1.0 / std::pow(10.0, q[0] * 0.664 * 0.1);
  for (uint32_t i = 2; i < n; ++i) {
    // A loop rather than a test, so that empty bands are passed over. The last bins entry doubled
    // is n, so band stays in range.
    while (i >= 2 * shape_.bins[band + 1]) {
      band++;
      inverse = 1.0 / std::pow(10.0, q[band] * 0.664 * 0.1);
    }
    const double floor_power = std::pow(10.0, (abs_threshold_[i] + t) * 0.1);
    const double x = c[i] * inverse;
    // The encoder's coefficient carries an error of about kMargin × the largest one.
    const double slack = kMargin * largest;
    const double frac = std::fabs(x) - std::floor(std::fabs(x));
    out->value_tie[i] = std::fabs(frac - 0.5) <= slack * inverse + kMargin * std::fabs(x) ||
                        std::fabs(floor_power - c[i] * c[i]) <= 2 * slack * std::fabs(c[i]) + kMargin * floor_power;
    // A coefficient whose power is under the hearing floor becomes 0 whatever its quantiser; one
    // exactly at the floor is kept.
    out->values[i] = floor_power > c[i] * c[i] ? 0 : static_cast<int32_t>(round_clamped(x));
  }
}

std::vector<PassDecisions> EncoderModel::encode(int level, uint32_t input_bytes,
                                                const std::vector<PassDecisions> *coded) {
  const uint32_t n = shape_.transform;
  // From the second frame on, the samples kept from the previous frame precede the new ones and
  // count as available.
  const uint32_t available = first_ ? input_bytes : input_bytes + shape_.overlap_bytes;
  first_ = false;
  // t rises by 9 per level up to 36 at level 4, then by about 0.63 per level to 96 at level 99.
  const double t = level <= 4 ? 9.0 * level : 36 + (level - 4) * 60 * 0.010526316;
  const double scale = 1 / std::sqrt(static_cast<double>(n));
  std::vector<PassDecisions> out(shape_.passes);
  for (uint32_t p = 0; p < shape_.passes; ++p) {
    std::vector<double> x;
    load(p, available, &x);
    const uint32_t w = n / 32;
    // Fades both ends over n/32 samples with 3x² − 2x³, which is 0 at x = 0, 0.5 at the middle and
    // 1 at x = 1. Only the spectrum for the quantiser choice is windowed.
    for (uint32_t i = 0; i < w; ++i) {
      const double in = double(i) / w, fade_out = double(w - i) / w;
      x[i] *= 3 * in * in - 2 * in * in * in;
      x[n - w + i] *= 3 * fade_out * fade_out - 2 * fade_out * fade_out * fade_out;
    }
    for (double &v : x)
      if (std::fabs(v) < 0.001) v = 0;
    real_dft(x);
    for (double &v : x) v *= scale;
    PassDecisions &d = out[p];
    d.quantisers = quantisers(p, t, x, &d.band_tie);

    // The window and transform overwrote x, so the plain samples are fetched again.
    load(p, available, &x);
    if (dct_) {
      dct(x);
      x[0] *= 0.5;
    } else {
      real_dft(x);
    }
    for (double &v : x) v *= scale;
    d.coef0 = x[0];
    d.coef1 = x[1];
    // Check the coefficients against the quantisers the packet holds where the model's
    // own quantiser is a tie, so one tie does not spread into the band's values.
    std::vector<int> q = d.quantisers;
    // Only the local copy q takes the packet's quantisers; d.quantisers keeps the model's own
    // choice, so a differing tie still shows up in the comparison.
    if (coded != nullptr)
      for (uint32_t j = 0; j < shape_.bands; ++j)
        if (d.band_tie[j] != 0) q[j] = (*coded)[p].quantisers[j];
    code(x, q, t, &d);
  }
  const uint32_t keep = shape_.overlap_bytes / 2;
  // Moves the tail of all channels to the front, where the next frame begins. It must follow the
  // passes, which still read input_.
  std::copy(input_.end() - keep, input_.end(), input_.begin());
  return out;
}

}  // namespace tov::model
