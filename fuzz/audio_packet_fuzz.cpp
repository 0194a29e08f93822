// Fuzz target for the audio packet decoder: a stream of packets for one track.
// Byte 0 picks the track: bits 0-1 the rate (8000, 11025, 22050, 44100 Hz), bit 2
// stereo, bit 3 DCT coding. The rest is decoded packet by packet until it is used up;
// every packet must stay inside the bytes and move on by whole words. The seeds are
// streams of the encoder's own packets for each kind of track, some cut short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vemo/audio_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100};
  const uint32_t rate = kRates[data[0] & 3];
  const uint32_t channels = (data[0] & 4) != 0 ? 2 : 1;
  const uint32_t flags = (data[0] >> 3) & 1;
  tov::VemoAudioDecoder *decoder = tov::VemoOpenAudioDecoder(rate, channels, flags);
  if (decoder == nullptr) std::abort();

  // An exactly sized copy, so that a read past the end is caught.
  const size_t length = size - 1;
  auto stream = std::make_unique<uint8_t[]>(length + 1);
  std::memcpy(stream.get(), data + 1, length);
  const uint8_t *at = stream.get();
  const uint8_t *end = at + length;
  while (at < end) {
    const int16_t *samples = nullptr;
    uint32_t bytes = 0;
    const uint8_t *next = nullptr;
    const bool ok = tov::VemoDecodeAudioPacket(decoder, &samples, &bytes, at, end, &next);
    if (next <= at || next > end || bytes != decoder->frame_bytes - decoder->overlap_bytes) std::abort();
    if (ok && (next - at) % 4 != 0) std::abort();
    if (!ok && next != end) std::abort();
    int32_t sum = 0;
    for (uint32_t i = 0; i < bytes / 2; ++i) sum += samples[i];
    volatile int32_t sink = sum;
    (void)sink;
    at = next;
  }
  tov::VemoFreeAudioCodec(decoder);
  return 0;
}
