// Vemo audio encoder: psychoacoustic model, band quantisers and the packet writer.
#include "vemo/audio_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/group_alloc.h"
#include "tov_memory.h"
#include "vemo/audio_band_noise.h"
#include "vemo/audio_fft.h"
#include "vemo/audio_packet.h"
#include "vemo/audio_phase.h"

namespace tov {
namespace {

// Spreading of masking from one band to its neighbours, by the masked band's index minus
// the masker's, from −3 to +7; zero elsewhere.
constexpr int kSpreadLow = -3;
constexpr std::array<float, 11> kSpread = {0.0000038f, 0.0010497f, 0.13477009f, 1.0f,       0.07875f,  0.0146941f,
                                           0.0052495f, 0.0005273f, 0.0000507f,  0.0000048f, 0.0000004f};

float spread(int d) {
  const int i = d - kSpreadLow;
  return i >= 0 && i < static_cast<int>(kSpread.size()) ? kSpread[i] : 0.0f;
}

// Level offset: 9 per level up to 4, then 60/95 per level, so level 99 gives 96.
float level_offset(int level) {
  if (level <= 4) return 9.0f * static_cast<float>(level);
  return 36.0f + (static_cast<float>(level) - 4.0f) * 60.0f * 0.010526316f;
}

// Rounds halves away from zero and clamps to ±32767, saturating in floating point
// first. Clamping before rounding gives the same result as after, and keeps the
// conversion in range; the fraction v − trunc(v) is exact in floats.
inline int32_t quantise(float v) {
  v = v >= 32767.0f ? 32767.0f : v;
  v = v <= -32767.0f ? -32767.0f : v;
  if (!(v == v)) return 0;
  const auto whole = static_cast<int32_t>(v);
  const float fraction = v - static_cast<float>(whole);
  return whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

uint32_t bit_length(uint32_t v) { return v == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(v)); }

struct PassScratch {
  float x[kAudioMaxTransform];
  float power[kAudioMaxTransform / 2];
  float phase[kAudioMaxTransform / 2];
  int32_t values[kAudioMaxTransform];
};

// Loads pass p of the frame: every passes-th sample from channel p (DCT coding) or all
// samples in order (DFT coding) for the available bytes; the rest of the N values
// repeat the last one loaded, or stay 0 when none was.
void load_frame(const VemoAudioEncoder &e, uint32_t available, uint32_t pass, float *x) {
  const uint32_t n = e.transform;
  const uint32_t count = std::min(n, available / 2 / e.passes);
  for (uint32_t i = 0; i < count; ++i) x[i] = static_cast<float>(e.input[i * e.passes + pass]);
  const float last = count > 0 ? x[count - 1] : 0.0f;
  for (uint32_t i = count; i < n; ++i) x[i] = last;
}

// Smooth fade-in over the first N/32 values and fade-out over the last N/32; products
// below 0.001 in magnitude are flushed to zero.
void apply_window(uint32_t n, float *x) {
  const uint32_t w = n / 32;
  const auto width = static_cast<float>(w);
  auto fade = [](float c) { return 3.0f * c * c - 2.0f * c * c * c; };
  auto flush = [](float v) { return std::fabs(v) < 0.001f ? 0.0f : v; };
  for (uint32_t i = 0; i < w; ++i) {
    x[i] = flush(x[i] * fade(static_cast<float>(i) / width));
    x[n - w + i] = flush(x[n - w + i] * fade(static_cast<float>(w - i) / width));
  }
}

// The psychoacoustic model on the analysis spectrum x of one pass: picks a quantiser
// index per band.
void choose_quantisers(VemoAudioEncoder &e, uint32_t pass, float t, PassScratch &s, uint32_t *q) {
  const uint32_t n = e.transform;
  const uint32_t bins = n / 2;
  const uint32_t bands = e.bands;
  float *x = s.x;
  float *power = s.power;
  float *phase = s.phase;
  float *history = e.history + size_t{pass} * 4 * bins;
  float *mag1 = history;
  float *phase1 = history + bins;
  float *mag2 = history + 2 * bins;
  float *phase2 = history + 3 * bins;

  x[0] = 1.0f;
  x[1] = 0.0f;
  power[0] = 1.0f;
  phase[0] = 0.0f;
  for (uint32_t k = 1; k < bins; ++k) {
    const float re = x[2 * k], im = x[2 * k + 1];
    const float p = re * re + im * im;
    const bool quiet = p <= 0.0005f;
    power[k] = quiet ? 0.0005f : p;
    phase[k] = quiet ? 0.0f : audio_phase_angle(-im, re);
  }

  const BandNoiseFn band_noise = band_noise_kernel();
  const float kLogHalf = std::log(0.5f);  // the usual unpredictability
  float energy[kAudioMaxBands];
  float tonal[kAudioMaxBands];
  for (uint32_t j = 0; j < bands; ++j) {
    float sum = 0.0f, so = 0.0f, st = 0.0f;
    for (uint32_t k = e.bins[j]; k < e.bins[j + 1]; ++k) {
      sum += power[k];
      const float o = std::sqrt(power[k]);
      const float predicted = 2.0f * mag1[k] - mag2[k];
      const float u = std::fabs(predicted);
      float v = 0.5f;
      if (o + u >= 2.5f) {
        const float dphi = 2.0f * phase1[k] - phase2[k] - phase[k];
        const float dr = predicted - o;
        v = std::sqrt(dphi * dphi + dr * dr) / (o + u);
        if (v > 0.5f || v < 0.05f) v = 0.5f;
      }
      mag2[k] = mag1[k];
      phase2[k] = phase1[k];
      mag1[k] = o;
      phase1[k] = phase[k];
      const float tb = -0.43f * (v == 0.5f ? kLogHalf : std::log(v)) - 0.29f;
      so += o;
      st += o * tb;
    }
    const uint32_t count = e.bins[j + 1] - e.bins[j];
    const float weight = count == 0 || so < 2.5f * static_cast<float>(count) ? 0.0f : st / so;
    energy[j] = sum;
    tonal[j] = sum * weight;
  }

  const float level_term = t >= 48.0f ? 12.0f : t / 4.0f;
  for (uint32_t k = 0; k < bands; ++k) {
    float se = 0.0f, st = 0.0f;
    for (uint32_t j = 0; j < bands; ++j) {
      const float f = spread(static_cast<int>(k) - static_cast<int>(j));
      se += energy[j] * f;
      st += tonal[j] * f;
    }
    const float alpha = se <= 0.0005f ? 0.0f : std::clamp(st / se, 0.0f, 1.0f);
    const float level = 10.0f * std::log10(se);
    const float h = e.model_offset + alpha * (static_cast<float>(k) + 14.5f) + (1.0f - alpha) * 5.5f - level_term;
    float threshold = level < h ? 0.0f : std::pow(10.0f, (level - h) * 0.1f);
    threshold *= e.spread_norm[k];

    // Binary search for the coarsest step whose noise stays within the threshold. Two
    // shortcuts leave the result unchanged: a step that rounds every value of the band
    // to 0 leaves the band's whole energy as noise (summed in the same order), and a
    // partial sum of non-negative terms above the threshold already decides the step.
    const uint32_t first = e.bins[k], last = e.bins[k + 1];
    float largest = 0.0f, all_zero_noise = 0.0f;
    for (uint32_t b = first; b < last; ++b) {
      const float re = x[2 * b], im = x[2 * b + 1];
      largest = std::max(largest, std::max(std::fabs(re), std::fabs(im)));
      const float dr = 0.0f - re, di = 0.0f - im;
      all_zero_noise += dr * dr + di * di;
    }
    uint32_t best_q = 0, low = 0, high = 256, g = 128;
    float best = 0.0f;
    for (;;) {
      const float step = audio_quant_step(g);
      float noise = 0.0f;
      if (largest / step < 0.5f) {
        noise = all_zero_noise;
      } else {
        noise = band_noise(x, first, last, step, threshold);
      }
      if (noise <= threshold) {
        low = g;
        if (noise >= best) {
          best = noise;
          best_q = g;
        }
      } else {
        high = g;
      }
      const uint32_t next = (low + high) / 2;
      if (next == g) break;
      g = next;
    }

    // Never code finer than the absolute threshold of hearing needs at this level.
    if (best_q < 255) {
      const float a = t * 0.5f + e.band_min_threshold[k];
      if (a > static_cast<float>(best_q) * 0.664f) {
        const float raised = (a + 0.3319f) * 1.5060241f;
        best_q = raised >= 255.0f ? 255 : static_cast<uint32_t>(std::nearbyint(raised));
      }
    }
    q[k] = best_q;
  }
}

// Quantises the coding transform's coefficients 2 .. N − 1 and writes them in runs of
// groups of 8 that share a bit width.
void write_coefficients(const VemoAudioEncoder &e, const uint32_t *q, PassScratch &s, AudioBitWriter &writer) {
  const uint32_t n = e.transform;
  const float *x = s.x;
  int32_t *v = s.values;
  for (uint32_t j = 0; j < e.bands; ++j) {
    const float inverse = 1.0f / std::pow(10.0f, static_cast<float>(q[j]) * 0.664f * 0.1f);
    const uint32_t end = 2 * e.bins[j + 1];
    for (uint32_t i = std::max<uint32_t>(2, 2 * e.bins[j]); i < end; ++i) {
      const float c = x[i];
      v[i] = e.coding_floor[i] > c * c ? 0 : quantise(c * inverse);
    }
  }

  const uint32_t groups = (n - 2 + 7) / 8;
  uint8_t widths[kAudioMaxTransform / 8];
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t largest = 0;
    const uint32_t end = std::min(n, 2 + 8 * (g + 1));
    for (uint32_t i = 2 + 8 * g; i < end; ++i) largest = std::max(largest, static_cast<uint32_t>(std::abs(v[i])));
    widths[g] = static_cast<uint8_t>(bit_length(largest));
  }

  uint32_t g = 0;
  while (g < groups) {
    const uint32_t width = widths[g];
    const uint32_t left = groups - g;
    uint32_t covered = 1;
    int index = -1;
    while (covered < left && index < 15) {
      const int next = index + 1;
      const uint32_t end = std::min<uint32_t>(kAudioRunGroups[next], left);
      bool same = true;
      for (uint32_t k = covered; k < end && same; ++k) same = widths[g + k] == width;
      if (!same) break;
      index = next;
      covered = end;
    }
    if (index < 0) {
      writer.write(0, 1);
    } else {
      writer.write(1, 1);
      writer.write(static_cast<uint32_t>(index), 4);
    }
    writer.write(width, 4);
    if (width > 0) {
      const uint32_t end = std::min(n, 2 + 8 * (g + covered));
      for (uint32_t i = 2 + 8 * g; i < end; ++i) {
        const int32_t value = v[i];
        writer.write(static_cast<uint32_t>(std::abs(value)), width);
        if (value != 0) writer.write(value < 0 ? 1 : 0, 1);
      }
    }
    g += covered;
  }
}

}  // namespace

VemoAudioEncoder *VemoOpenAudioEncoder(uint32_t rate, uint32_t channels, uint32_t flags) {
  if (rate == 0 || (channels != 1 && channels != 2)) return nullptr;
  const AudioCodecParams p = audio_codec_params(rate, channels, flags);
  const bool dct_coding = (flags & kAudioFlagDct) != 0;
  const uint32_t n = p.transform;
  const uint32_t bands = p.bands;

  int16_t *input = nullptr;
  uint8_t *packet = nullptr;
  uint32_t *bins = nullptr;
  float *spread_norm = nullptr;
  int32_t *dct_index = nullptr;
  float *dct_trig = nullptr;
  int32_t *dft_index = nullptr;
  float *dft_trig = nullptr;
  float *history = nullptr;
  float *abs_threshold = nullptr;
  float *band_min = nullptr;
  float *coding_floor = nullptr;
  GroupAllocAdd(&input, p.frame_bytes);
  GroupAllocAdd(&packet, p.frame_bytes + p.frame_bytes / 2);
  GroupAllocAdd(&bins, (bands + 1) * 4);
  GroupAllocAdd(&spread_norm, bands * 4);
  if (dct_coding) {
    GroupAllocAdd(&dct_index, (n / 2 + 2) * 4);
    GroupAllocAdd(&dct_trig, 5 * n / 4 * 4);
  }
  GroupAllocAdd(&dft_index, (n / 2 + 2) * 4);
  GroupAllocAdd(&dft_trig, n / 2 * 4);
  GroupAllocAdd(&history, p.passes * 4 * (n / 2) * 4);
  GroupAllocAdd(&abs_threshold, n * 4);
  GroupAllocAdd(&band_min, bands * 4);
  GroupAllocAdd(&coding_floor, n * 4);
  auto *e = static_cast<VemoAudioEncoder *>(GroupAllocate(sizeof(VemoAudioEncoder)));
  if (e == nullptr) return nullptr;

  e->transform = n;
  e->frame_bytes = p.frame_bytes;
  e->overlap_bytes = p.overlap_bytes;
  e->passes = p.passes;
  e->flags = flags;
  e->scale = 1.0f / std::sqrt(static_cast<float>(n));
  e->model_offset = dct_coding ? 12.0f : 12.0f * static_cast<float>(channels);
  // The first frame and the model's history start from silence, so the packets depend
  // only on the input.
  e->input = input;
  std::memset(input, 0, p.frame_bytes);
  e->packet = packet;
  e->first_frame = 1;
  e->bands = bands;
  e->accounted = 0;
  e->received = 0;
  e->bins = bins;
  std::copy(p.bins.begin(), p.bins.begin() + bands + 1, bins);
  e->spread_norm = spread_norm;
  for (uint32_t k = 0; k < bands; ++k) {
    float sum = 0.0f;
    for (uint32_t j = 0; j < bands; ++j) sum += spread(static_cast<int>(k) - static_cast<int>(j));
    spread_norm[k] = 1.0f / sum;
  }
  e->dct_index = dct_index;
  e->dct_trig = dct_trig;
  if (dct_index != nullptr) dct_index[0] = dct_index[1] = 0;
  e->dft_index = dft_index;
  e->dft_trig = dft_trig;
  dft_index[0] = dft_index[1] = 0;
  e->history = history;
  std::memset(history, 0, size_t{p.passes} * 4 * (n / 2) * sizeof(float));

  // Absolute threshold of hearing at each coefficient's frequency in kHz (infinite at 0).
  e->abs_threshold = abs_threshold;
  const double per_channel = dct_coding ? 1.0 : 1.0 / channels;
  for (uint32_t k = 0; k < n; ++k) {
    const auto hz = static_cast<double>(uint64_t{k} * p.half_rate / n);
    const auto f = static_cast<float>(hz * 0.001 * per_channel);
    const double fd = f;
    const double threshold =
        3.64 * std::pow(fd, -0.8) - 6.5 * std::exp(-0.6 * (fd - 3.3) * (fd - 3.3)) + 0.001 * fd * fd * fd * fd;
    abs_threshold[k] = static_cast<float>(threshold);
  }
  e->band_min_threshold = band_min;
  for (uint32_t j = 0; j < bands; ++j) {
    float lowest = 1000.0f;
    for (uint32_t k = 2 * bins[j]; k < 2 * bins[j + 1]; ++k) lowest = std::min(lowest, abs_threshold[k]);
    band_min[j] = lowest;
  }
  e->coding_floor = coding_floor;
  e->floor_offset = std::numeric_limits<float>::quiet_NaN();
  return e;
}

void VemoGetEncoderInput(VemoAudioEncoder *e, int16_t **input, uint32_t *bytes_wanted) {
  if (e == nullptr) {
    if (input != nullptr) *input = nullptr;
    if (bytes_wanted != nullptr) *bytes_wanted = 0;
    return;
  }
  const bool first = e->first_frame != 0;
  if (input != nullptr) *input = first ? e->input : e->input + e->overlap_bytes / 2;
  if (bytes_wanted != nullptr) *bytes_wanted = first ? e->frame_bytes : e->frame_bytes - e->overlap_bytes;
}

void VemoEncodeAudioPacket(VemoAudioEncoder *e, int level, uint32_t input_bytes, const uint8_t **packet,
                           uint32_t *packet_bytes, uint32_t *input_used) {
  if (e == nullptr) {
    if (packet != nullptr) *packet = nullptr;
    if (packet_bytes != nullptr) *packet_bytes = 0;
    if (input_used != nullptr) *input_used = 0;
    return;
  }
  const uint32_t n = e->transform;
  const uint32_t s_bytes = e->frame_bytes;
  const uint32_t o_bytes = e->overlap_bytes;
  const bool dct_coding = (e->flags & kAudioFlagDct) != 0;

  // Take no more than the input call asked for.
  uint32_t wanted = 0;
  VemoGetEncoderInput(e, nullptr, &wanted);
  const uint32_t fresh = std::min(input_bytes, wanted);
  e->received += fresh;
  uint32_t available = fresh;
  if (e->first_frame != 0)
    e->first_frame = 0;
  else
    available += o_bytes;

  const float t = level_offset(level);
  if (!(e->floor_offset == t)) {
    for (uint32_t i = 0; i < n; ++i) e->coding_floor[i] = std::pow(10.0f, (e->abs_threshold[i] + t) * 0.1f);
    e->floor_offset = t;
  }

  AudioBitWriter writer(e->packet, s_bytes + s_bytes / 2);
  if (dct_coding) writer.write(0, 2);
  PassScratch s;  // about 48 KiB of work areas on the stack
  for (uint32_t pass = 0; pass < e->passes; ++pass) {
    uint32_t q[kAudioMaxBands];
    load_frame(*e, available, pass, s.x);
    apply_window(n, s.x);
    audio_real_dft(n, 1, s.x, e->dft_index, e->dft_trig);
    for (uint32_t i = 0; i < n; ++i) s.x[i] *= e->scale;
    choose_quantisers(*e, pass, t, s, q);

    load_frame(*e, available, pass, s.x);
    if (dct_coding) {
      audio_dct(n, -1, s.x, e->dct_index, e->dct_trig);
      s.x[0] *= 0.5f;
    } else {
      audio_real_dft(n, 1, s.x, e->dft_index, e->dft_trig);
    }
    for (uint32_t i = 0; i < n; ++i) s.x[i] *= e->scale;

    writer.write(pack_float29(s.x[0]), 29);
    writer.write(pack_float29(s.x[1]), 29);
    for (uint32_t j = 0; j < e->bands; ++j) writer.write(q[j], 8);
    write_coefficients(*e, q, s, writer);
  }
  const auto length = static_cast<uint32_t>(writer.finish());

  std::memmove(e->input, e->input + (s_bytes - o_bytes) / 2, o_bytes);

  const uint32_t used = std::min(s_bytes - o_bytes, e->received - e->accounted);
  e->accounted += used;
  if (packet != nullptr) *packet = e->packet;
  if (packet_bytes != nullptr) *packet_bytes = length;
  if (input_used != nullptr) *input_used = used;
}

}  // namespace tov
