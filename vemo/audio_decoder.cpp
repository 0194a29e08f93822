// Vemo audio decoder: bit stream to coefficients, inverse transform, 16-bit samples, cross-fade.
#include "vemo/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/group_alloc.h"
#include "tov_memory.h"
#include "vemo/audio_fft.h"
#include "vemo/audio_packet.h"

namespace tov {
namespace {

// Rounds to the nearest integer, ties to even, after saturating in floating point so
// that no out-of-range value (nor a NaN, which becomes 0) reaches the conversion.
inline int16_t to_sample(float v) {
  // Order matters: a NaN fails all three comparisons and so reaches the final return 0. Ties go to
  // even, so 2.5 gives 2 and 3.5 gives 4.
  if (v >= 32767.0f) return 32767;
  if (v > -32768.0f) {
#if defined(__SSE2__)
    return static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(v)));  // current mode: nearest even
#else
    return static_cast<int16_t>(std::lrint(v));
#endif
  }
  if (v <= -32768.0f) return -32768;
  return 0;
}

// Reads one pass: the two float coefficients, the band quantisers and the runs of
// coefficients 2 .. N − 1. Returns false when the packet runs out first.
bool read_pass(AudioBitReader &reader, const VemoAudioDecoder &d, float *c) {
  const uint32_t n = d.transform;
  c[0] = unpack_float29(reader.read(29));
  c[1] = unpack_float29(reader.read(29));
  float steps[kAudioMaxBands];
  for (uint32_t j = 0; j < d.bands; ++j) steps[j] = audio_quant_step(reader.read(8));
  // One test covers both floats and all step indices before any of them is used.
  if (reader.overrun()) return false;

  uint32_t band = 0;
  // Bin b owns coefficients 2b and 2b + 1, so band limits double to become coefficient indices.
  uint32_t band_end = 2 * d.bins[1];
  float step = steps[0];
  uint32_t i = 2;
  while (i < n) {
    const uint32_t groups = reader.read(1) != 0 ? kAudioRunGroups[reader.read(4)] : 1;
    const uint32_t width = reader.read(4);
    if (reader.overrun()) return false;
    // Groups start at coefficient 2, so the last one is cut short: with N = 32 they start at 2,
    // 10, 18 and 26, and the last holds 6.
    const uint32_t end = std::min(n, i + 8 * groups);
    if (width == 0) {
      std::fill(c + i, c + end, 0.0f);
      i = end;
      continue;
    }
    for (; i < end; ++i) {
      // A loop, not a single step, because a zero run may have jumped over several bands and a
      // band may be empty. The last band's step serves whatever remains, which also keeps the
      // index within bins.
      while (i >= band_end && band + 1 < d.bands) {
        ++band;
        band_end = 2 * d.bins[band + 1];
        step = steps[band];
      }
      // A sign bit follows only a nonzero magnitude. Width 3, magnitude 5, sign 1 and step 2 give
      // −10.
      const uint32_t magnitude = reader.read(width);
      if (magnitude == 0) {
        c[i] = 0.0f;
      } else {
        const float value = static_cast<float>(magnitude) * step;
        c[i] = reader.read(1) != 0 ? -value : value;
      }
    }
    if (reader.overrun()) return false;
  }
  return true;
}

}  // namespace

VemoAudioDecoder *VemoOpenAudioDecoder(uint32_t rate, uint32_t channels, uint32_t flags) {
  if (rate == 0 || (channels != 1 && channels != 2)) return nullptr;
  const AudioCodecParams p = audio_codec_params(rate, channels, flags);
  const bool dct_coding = (flags & kAudioFlagDct) != 0;
  const uint32_t n = p.transform;

  int16_t *output = nullptr;
  uint32_t *bins = nullptr;
  int32_t *fft_index = nullptr;
  float *fft_trig = nullptr;
  int16_t *overlap = nullptr;
  // The locals receive their addresses only when GroupAllocate succeeds, so they are copied into
  // the record after that call.
  GroupAllocAdd(&output, p.frame_bytes);
  GroupAllocAdd(&bins, (p.bands + 1) * 4);
  GroupAllocAdd(&fft_index, (n / 2 + 2) * 4);
  GroupAllocAdd(&fft_trig, (dct_coding ? 5 * n / 4 : n / 2) * 4);
  GroupAllocAdd(&overlap, p.frame_bytes / 2);
  auto *d = static_cast<VemoAudioDecoder *>(GroupAllocate(sizeof(VemoAudioDecoder)));
  if (d == nullptr) return nullptr;

  d->transform = n;
  d->scale = 2.0f / std::sqrt(static_cast<float>(n));
  d->frame_bytes = p.frame_bytes;
  d->overlap_bytes = p.overlap_bytes;
  d->passes = p.passes;
  d->output = output;
  d->first_packet = 1;
  d->bands = p.bands;
  d->bins = bins;
  // Coefficients 0 and 1 travel as floats, outside the bands. If bins[1] was 0 it becomes 1, band
  // 0 is empty, and read_pass moves to band 1 at coefficient 2.
  for (uint32_t j = 0; j <= p.bands; ++j) bins[j] = std::max<uint32_t>(p.bins[j], 1);
  d->fft_index = fft_index;
  d->fft_index[0] = 0;
  d->fft_index[1] = 0;
  d->fft_trig = fft_trig;
  d->overlap = overlap;
  std::memset(overlap, 0, p.frame_bytes / 2);
  d->flags = flags;
  return d;
}

bool VemoDecodeAudioPacket(VemoAudioDecoder *d, const int16_t **samples, uint32_t *bytes, const uint8_t *packet,
                           const uint8_t *packet_end, const uint8_t **next) {
  if (d == nullptr) {
    if (samples != nullptr) *samples = nullptr;
    if (bytes != nullptr) *bytes = 0;
    if (next != nullptr) *next = packet_end;
    return false;
  }
  const uint32_t n = d->transform;
  const bool dct_coding = (d->flags & kAudioFlagDct) != 0;
  const uint32_t values = d->frame_bytes / 2;
  const uint32_t held = d->overlap_bytes / 2;

  // A null or reversed range becomes an empty one, so the first reads overrun and the call takes
  // the damaged-packet path.
  if (packet == nullptr || packet_end < packet) packet_end = packet;
  AudioBitReader reader(packet, packet_end);
  if (dct_coding) reader.read(2);

  float work[kAudioMaxTransform];
  bool intact = !reader.overrun();
  for (uint32_t pass = 0; intact && pass < d->passes; ++pass) {
    // Passes lie back to back in work, so passes × N must not exceed kAudioMaxTransform.
    float *c = work + pass * n;
    intact = read_pass(reader, *d, c);
    if (!intact) break;
    if (dct_coding)
      audio_dct(n, 1, c, d->fft_index, d->fft_trig);
    else
      audio_real_dft(n, -1, c, d->fft_index, d->fft_trig);
  }

  int16_t *out = d->output;
  if (!intact) {
    // A damaged packet plays as silence, and the next one fades in from silence.
    std::memset(out, 0, d->frame_bytes);
    std::memset(d->overlap, 0, d->overlap_bytes);
    // Cleared even if no packet has decoded yet, so that the next good one does fade, from the
    // zeros just stored.
    d->first_packet = 0;
    if (samples != nullptr) *samples = out;
    if (bytes != nullptr) *bytes = d->frame_bytes - d->overlap_bytes;
    if (next != nullptr) *next = packet_end;
    return false;
  }

  const float scale = d->scale;
  if (d->passes == 1) {
    // With one pass the transform's output is already in interleaved order.
    for (uint32_t i = 0; i < values; ++i) out[i] = to_sample(work[i] * scale);
  } else {
    const float *left = work;
    const float *right = work + n;
    for (uint32_t k = 0; k < n; ++k) {
      out[2 * k] = to_sample(left[k] * scale);
      out[2 * k + 1] = to_sample(right[k] * scale);
    }
  }

  // The held-back tail of the previous packet fades linearly into this packet's head.
  if (d->first_packet != 0) {
    d->first_packet = 0;
  } else {
    const auto fade = static_cast<int32_t>(held);
    // The weights add up to fade, so the result lies between the two samples and fits 16 bits.
    // With fade = 4, i = 1, an old 100 and a new 200 give (300 + 200) / 4 = 125.
    for (int32_t i = 0; i < fade; ++i) out[i] = static_cast<int16_t>((d->overlap[i] * (fade - i) + i * out[i]) / fade);
  }
  // Must follow the fade, which still needs the previous tail. These last O bytes stay out of the
  // reported byte count and are heard only after blending into the next packet.
  std::memcpy(d->overlap, out + (values - held), d->overlap_bytes);

  if (samples != nullptr) *samples = out;
  if (bytes != nullptr) *bytes = d->frame_bytes - d->overlap_bytes;
  // Packets occupy whole 32-bit words, so the next one starts after the last word fetched, even if
  // some of its bits went unread.
  if (next != nullptr) *next = packet + 4 * size_t{reader.words_fetched()};
  return true;
}

// The tables share the record's block, so one call releases everything, including the sample
// buffer last handed out.
void VemoFreeAudioCodec(void *codec) { tovfree(codec); }

}  // namespace tov
