// Compressed sound output: the sound of an SFile as Morvel sound chunks, delta coded with
// Huffman trees, coded as Vemo audio packets, or raw; with delay, length, repeat and loop.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/sound/sfile.h"
#include "tov_memory.h"
#include "tov_text.h"
#include "vemo/audio_encoder.h"

namespace tov {
namespace {

// Encodes PCM drawn from an SFile into size-prefixed chunks padded to four bytes. CSFileOpen fixes
// the format, the coder and the thresholds; CSFileSetOutput must follow before CSFilePut writes
// anything, and each CSFilePut then writes at most one chunk. Both chunk writers pull their input
// through fill, which alone advances length_left and delay_left once the file is open, so delay,
// repeat and loop behave alike in each output form. The output is borrowed: closing a CSFile
// leaves it open.
struct LevelEntry {
  uint32_t mask8;
  int32_t threshold8;
  uint32_t mask16;
  int32_t threshold16;
};
// One row per ten steps of quality. Later rows drop as many or more low bits of a delta and
// tolerate a larger error. The mask comes from row 9 at most; the last row only supplies the upper
// end of the threshold interpolation in CSFileOpen.
constexpr LevelEntry kLevels[11] = {
    {0xFF, 0, 0xFFFF, 0},     {0xFE, 1, 0xFFFC, 4},     {0xFE, 2, 0xFFF8, 8},       {0xFC, 2, 0xFFF0, 16},
    {0xFC, 3, 0xFFC0, 64},    {0xF8, 6, 0xFF80, 128},   {0xF8, 8, 0xFF00, 256},     {0xF0, 12, 0xFE00, 512},
    {0xF0, 16, 0xFC00, 1024}, {0xE0, 24, 0xF800, 2048}, {0, 32, 0, 3072},
};

uint32_t frame_bytes(const CSFile *cs) { return cs->sfile->out.frame_bytes; }

// Bytes of ms milliseconds of output, rounded up to whole sample frames.
uint64_t duration_bytes(const SFile *sfile, uint32_t ms) {
  const uint32_t frame = sfile->out.frame_bytes;
  const uint64_t bytes = mul_div(uint64_t{frame} * sfile->out.rate, ms, 1000);
  // With 4-byte frames at 22,050 Hz, 10 ms is 882 bytes, which becomes 221 frames or 884 bytes.
  return (bytes + frame - 1) / frame * frame;
}

// Fills n bytes (whole frames, prefilled with silence) from the delay, the sound and the
// silence after it, repeating and looping as set. Returns the bytes produced.
uint32_t fill(CSFile *cs, uint8_t *buffer, uint32_t n) {
  uint32_t produced = 0;
  bool just_reset = false;  // a source that gives nothing after a reset is not reset again
  while (produced < n) {
    // The length counts delay, sound and trailing silence together. With looping and a length of
    // 10 frames, a request for 16 gives the 10, rewinds, and gives the first 6 again, delay
    // included. A zero length has to stop here, or the loop would never end.
    if (cs->length_left == 0) {
      if (cs->loop == 0 || cs->length == 0) break;
      SFileReset(cs->sfile);
      just_reset = true;
      cs->delay_left = cs->delay;
      cs->length_left = cs->length;
      continue;
    }
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(n - produced, cs->length_left));
    uint32_t got;
    if (cs->delay_left > 0) {
      // Nothing is written for the delay: the caller's prefilled silence stays in place and is
      // only counted.
      got = static_cast<uint32_t>(std::min<uint64_t>(want, cs->delay_left));
      cs->delay_left -= got;
    } else {
      got = SFileGet(cs->sfile, buffer + produced, want);
      if (got > 0) {
        // Repeat restarts the sound inside the current length, without the delay. Data received
        // clears the flag, so a short sound can restart many times in one call, while an empty one
        // falls through to silence.
        just_reset = false;
      } else if (cs->repeat != 0 && !just_reset) {
        SFileReset(cs->sfile);
        just_reset = true;
        continue;
      } else {
        got = want;  // silence to the length
      }
    }
    produced += got;
    cs->length_left -= got;
  }
  return produced;
}

void prefill_silence(const CSFile *cs, uint8_t *buffer, uint32_t n) {
  // The low byte is enough: it is 0x80 for 8-bit output, whose samples are unsigned, and 0 for
  // 16-bit.
  std::memset(buffer, static_cast<int>(cs->silence & 0xFF), n);
}

// The deltas as the packet codes them, per channel: the masked delta unless the error of
// the sample it rebuilds exceeds the threshold.
void compute_deltas(const CSFile *cs, const uint8_t *pcm, uint32_t frames, std::vector<uint16_t> &deltas) {
  const SFileFormat &format = cs->sfile->out;
  const uint32_t channels = format.channels;
  const bool sixteen = format.bits == 16;
  const bool stereo = channels == 2;
  // The delta of frame f goes to slot f − 1, so the slots of the last frame keep the zeros set
  // here, and write_packet codes those too.
  deltas.resize(size_t{frames} * channels);
  uint32_t previous[2];
  const auto sample = [&](uint32_t f, uint32_t c) -> uint32_t {
    if (sixteen) {
      const uint8_t *p = pcm + (size_t{f} * channels + c) * 2;
      return uint32_t{p[0]} | uint32_t{p[1]} << 8;
    }
    return pcm[size_t{f} * channels + c];
  };
  // Reads frame 0 unconditionally, so there must be at least one frame. write_packet stores this
  // frame uncoded as the starting point of the deltas.
  for (uint32_t c = 0; c < channels; ++c) previous[c] = sample(0, c);
  const uint32_t wrap = sixteen ? 0xFFFF : 0xFF;
  for (uint32_t f = 1; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t s = sample(f, c);
      const uint32_t p = previous[c];
      const uint32_t d = (s - p) & wrap;
      uint32_t v = d & cs->delta_mask;
      int32_t error;
      // The 16-bit and 8-bit mono errors are taken after the sum wraps. The 8-bit stereo error is
      // taken before, so a sum past 255 counts as a large error and the exact delta is kept.
      if (sixteen) {
        error = static_cast<int16_t>((p + v) & 0xFFFF) - static_cast<int16_t>(s);
      } else if (!stereo) {
        error = static_cast<int32_t>((p + v) & 0xFF) - static_cast<int32_t>(s);
      } else {
        error = static_cast<int32_t>(p + v) - static_cast<int32_t>(s);
      }
      // With mask 0xFC and threshold 2, going from 100 to 107 gives a delta of 7, masked to 4; the
      // error of −3 is too large, so 7 is coded.
      if (std::abs(error) > cs->threshold) v = d;
      // Tracks the rebuilt value, not the true sample, so each new delta also corrects the error
      // left by the one before and errors do not add up.
      previous[c] = (p + v) & wrap;
      deltas[size_t{f - 1} * channels + c] = static_cast<uint16_t>(v);
    }
  }
}

// The Morvel sound packet of frames whole sample frames.
void write_packet(CSFile *cs, const uint8_t *pcm, uint32_t frames) {
  const SFileFormat &format = cs->sfile->out;
  const uint32_t channels = format.channels;
  const uint32_t width = format.bits / 8;  // bytes per sample
  std::vector<uint16_t> deltas;
  compute_deltas(cs, pcm, frames, deltas);
  // The deltas are walked twice, first to count byte values and then to code them, and both walks
  // must choose the same coder for each byte. Low and high bytes of each channel have separate
  // coders: 16-bit stereo uses four, 8-bit mono one.
  for (uint32_t i = 0; i < channels * width; ++i) HuffInitStats(cs->huff[i]);
  for (size_t i = 0; i < deltas.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(i % channels);
    HuffAddStat(cs->huff[c * width], deltas[i] & 0xFF);
    if (width == 2) HuffAddStat(cs->huff[c * width + 1], deltas[i] >> 8);
  }
  // The three bits are a constant 1, then stereo, then 16-bit: 7 for 16-bit stereo, 1 for 8-bit
  // mono.
  TOVFilePutBits(cs->output, (channels == 2 ? 2u : 0u) | (width == 2 ? 4u : 0u) | 1u, 3);
  for (uint32_t i = 0; i < channels * width; ++i) HuffStartEncode(cs->huff[i]);
  // The first sample frame: the second channel first, high byte first.
  for (uint32_t c = channels; c-- > 0;) {
    // For 16-bit stereo the bytes 0 to 3 of the frame go out as 3, 2, 1, 0.
    for (uint32_t b = width; b-- > 0;) TOVFilePutBits(cs->output, pcm[c * width + b], 8);
  }
  for (size_t i = 0; i < deltas.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(i % channels);
    HuffEncode(cs->huff[c * width], deltas[i] & 0xFF);
    if (width == 2) HuffEncode(cs->huff[c * width + 1], deltas[i] >> 8);
  }
}

// Pads the chunk begun at start to a multiple of 4 and writes its size (and, when
// pcm_word is set, the PCM byte count after it). Returns the chunk size.
uint32_t close_chunk(CSFile *cs, uint64_t start, const uint32_t *pcm_word) {
  // A Huffman packet can end inside a byte, so the bits are completed before positions are
  // measured. The size includes the size word itself and the padding: 10 bytes become 12.
  TOVFileByteAlign(cs->output);
  while ((TOVFileGetPos(cs->output) - start) % 4 != 0) TOVFilePut8(cs->output, 0);
  const uint64_t end = TOVFileGetPos(cs->output);
  const auto size = static_cast<uint32_t>(end - start);
  TOVFileSetPos(cs->output, start);
  TOVFilePut32(cs->output, size);
  if (pcm_word != nullptr) TOVFilePut32(cs->output, *pcm_word);
  // Returns to the end so that the next chunk is appended and does not overwrite this one.
  TOVFileSetPos(cs->output, end);
  return size;
}

void put_delta_or_raw(CSFile *cs, uint32_t bytes) {
  std::vector<uint8_t> pcm(bytes);
  prefill_silence(cs, pcm.data(), bytes);
  const uint32_t got = fill(cs, pcm.data(), bytes);
  // The sound is fetched before anything is written, so an exhausted source leaves no empty chunk
  // behind.
  if (got == 0) return;
  const uint64_t start = TOVFileGetPos(cs->output);
  TOVFilePut32(cs->output, 0);
  if (cs->raw != 0) {
    TOVFilePut(cs->output, pcm.data(), got);
  } else {
    // The PCM count is already known here, so it is written directly and close_chunk only fills in
    // the size. Raw chunks have no such word.
    TOVFilePut32(cs->output, got);
    write_packet(cs, pcm.data(), got / frame_bytes(cs));
  }
  cs->last_pcm_bytes = got;
  cs->last_chunk_bytes = close_chunk(cs, start, nullptr);
}

void put_vemo(CSFile *cs, uint32_t bytes) {
  auto *encoder = static_cast<VemoAudioEncoder *>(cs->vemo_encoder);
  const uint64_t start = TOVFileGetPos(cs->output);
  TOVFilePut32(cs->output, 0);
  // Holds the place of the PCM byte count, which is known only after the loop and is filled in by
  // close_chunk.
  TOVFilePut32(cs->output, 0);
  uint32_t pcm = 0;
  uint32_t left = bytes;
  for (;;) {
    int16_t *input = nullptr;
    uint32_t wanted = 0;
    VemoGetEncoderInput(encoder, &input, &wanted);
    auto *area = reinterpret_cast<uint8_t *>(input);
    std::memset(area, 0, wanted);
    // The encoder decides how much input it wants. After the sound ends this gives 0 bytes, and
    // the encoder is still called so that input it holds can come out.
    const uint32_t given = fill(cs, area, wanted - wanted % frame_bytes(cs));
    const uint8_t *packet = nullptr;
    uint32_t packet_bytes = 0;
    uint32_t used = 0;
    VemoEncodeAudioPacket(encoder, static_cast<int>(cs->quality), given, &packet, &packet_bytes, &used);
    if (packet_bytes > 0) TOVFilePut(cs->output, packet, packet_bytes);
    pcm += used;
    // Progress is measured by what the encoder reports as used, not by what it was given. The
    // total may pass the requested bytes by part of a packet; a report of 0 ends the loop.
    if (used == 0 || used >= left) break;
    left -= used;
  }
  cs->last_pcm_bytes = pcm;
  cs->last_chunk_bytes = close_chunk(cs, start, &pcm);
}

// Also serves the failure paths of CSFileOpen, where members not yet opened are still null from
// the initial memset.
void free_record(CSFile *cs) {
  SFileClose(cs->sfile);
  VemoFreeAudioCodec(cs->vemo_encoder);
  for (HuffEncoder *huff : cs->huff) HuffClose(huff);
  std::memset(cs, 0, sizeof *cs);
  tovfree(cs);
}

}  // namespace
}  // namespace tov

using namespace tov;

CSFile *CSFileOpen(const char *name, int32_t level, int32_t repeat, int32_t loop, uint32_t delay_ms,
                   uint32_t length_ms, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start, int32_t end,
                   uint32_t track, uint32_t raw_format, uint32_t raw_offset, MessageCallback callback) {
  auto *cs = static_cast<CSFile *>(tovmalloc(sizeof(CSFile)));
  if (cs == nullptr) return nullptr;
  std::memset(cs, 0, sizeof *cs);
  if (raw_format != 0) {
    // Headerless input keeps its own width and channels; its word gives the rate.
    rate = raw_format >> 3;
    bits = 0;
    channels = 0;
  }
  cs->sfile = SFileOpen(name, rate, bits, channels, start, end, track, raw_format, raw_offset, 0, callback);
  if (cs->sfile == nullptr) {
    free_record(cs);
    return nullptr;
  }
  const SFile *sfile = cs->sfile;
  const SFileFormat &out = sfile->out;
  cs->raw = (raw_format & 4) != 0 ? 1 : 0;
  // The last two digits are the quality and the hundreds choose the coder: 104 asks for Vemo at
  // quality 4, 45 for delta coding at quality 45.
  cs->quality = static_cast<uint32_t>(level < 0 ? 0 : level) % 100;
  cs->silence = out.bits == 16 ? 0 : 0x80808080;
  cs->repeat = repeat != 0 ? 1 : 0;
  cs->loop = loop != 0 ? 1 : 0;
  if (level >= 100 && cs->raw == 0 && out.bits == 16 && out.rate >= 16000) {
    cs->vemo_encoder = VemoOpenAudioEncoder(out.rate, out.channels, level < 200 ? 1 : 0);
  }
  // Also reached when the Vemo encoder was wanted but did not open; the sound is then delta coded
  // with the same quality.
  if (cs->vemo_encoder == nullptr) {
    for (HuffEncoder *&huff : cs->huff) {
      huff = HuffOpen(1);
      if (huff == nullptr) {
        free_record(cs);
        return nullptr;
      }
    }
  }
  cs->delay = cs->delay_left = duration_bytes(sfile, delay_ms);
  if (length_ms == 0 || cs->raw != 0) {
    // The whole sound after the delay.
    const uint64_t whole = sound_bytes_as(sfile->total, sfile->src, out);
    // The delay is added to the sound here, but a given length already contains it: 3 s with a 1 s
    // delay leaves 2 s for the sound.
    cs->length = whole - whole % out.frame_bytes + cs->delay;
  } else {
    cs->length = duration_bytes(sfile, length_ms);
  }
  cs->length_left = cs->length;
  const uint32_t d = cs->quality / 10;
  const uint32_t r = cs->quality % 10;
  const bool sixteen = out.bits == 16;
  const int32_t low = sixteen ? kLevels[d].threshold16 : kLevels[d].threshold8;
  const int32_t high = sixteen ? kLevels[d + 1].threshold16 : kLevels[d + 1].threshold8;
  cs->delta_mask = sixteen ? kLevels[d].mask16 : kLevels[d].mask8;
  // Quality 45 in 16 bits takes the mask of row 4, 0xFFC0, and a threshold halfway between rows 4
  // and 5: 64 + 64 × 5 / 10 = 96. Quality stays below 100, so d + 1 is at most 10.
  cs->threshold = low + (high - low) * static_cast<int32_t>(r) / 10;
  return cs;
}

void CSFileSetOutput(CSFile *csfile, TOVFile *output) {
  if (csfile == nullptr) return;
  csfile->output = output;
  // The Huffman coders write to the same stream as the packet's direct bits, so they must be
  // switched together with it.
  for (HuffEncoder *huff : csfile->huff) HuffSetOutput(huff, output);
}

void CSFilePut(CSFile *csfile, uint32_t bytes) {
  if (csfile == nullptr || csfile->output == nullptr) return;
  bytes -= bytes % frame_bytes(csfile);
  // Cleared first, so a call that writes nothing reports zero and adds nothing to the totals.
  csfile->last_pcm_bytes = csfile->last_chunk_bytes = 0;
  if (csfile->loop == 0) {
    // The Vemo encoder holds input it has not yet coded: that still counts as sound left.
    uint64_t left = csfile->length_left;
    if (csfile->vemo_encoder != nullptr) {
      const auto *encoder = static_cast<const VemoAudioEncoder *>(csfile->vemo_encoder);
      // The min keeps the unsigned subtraction from wrapping should accounted exceed received.
      // Without this share, a finished source would stop the calls before the held input was
      // coded.
      left += encoder->received - std::min(encoder->accounted, encoder->received);
    }
    bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, left));
  }
  if (bytes == 0) return;
  if (csfile->vemo_encoder != nullptr) {
    put_vemo(csfile, bytes);
  } else {
    put_delta_or_raw(csfile, bytes);
  }
  csfile->total_chunk_bytes += csfile->last_chunk_bytes;
  csfile->total_pcm_bytes += csfile->last_pcm_bytes;
}

void CSFileClose(CSFile *csfile) {
  if (csfile != nullptr) free_record(csfile);
}

int CSFileCommandline(char *command_line, int32_t *level, int32_t *flag, uint32_t *rate, uint32_t *bits,
                      uint32_t *channels, int32_t *start, int32_t *end, uint32_t *track, uint32_t *raw_format,
                      uint32_t *raw_skip) {
  if (command_line == nullptr) return 0;
  // The fallback level of 104 selects Vemo where the output is 16-bit at 16,000 Hz or more, and
  // delta coding at quality 4 otherwise. Null result pointers are skipped here.
  const int32_t l = GetSwitchNum(command_line, 'L', 104);
  if (level != nullptr) *level = l;
  const int f = GetSwitch(command_line, 'P');
  if (flag != nullptr) *flag = f;
  return SFileCommandLine(command_line, rate, bits, channels, start, end, track, raw_format, raw_skip);
}
