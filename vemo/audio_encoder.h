// Vemo audio encoder: codes 16-bit PCM frames into audio packets for the decoder.
#pragma once

#include <cstdint>

#include "vemo/audio_decoder.h"

namespace tov {

// One encoder per track: the record and its tables in one block from grouped allocation.
struct VemoAudioEncoder {
  uint32_t transform;      // N: transform length of one pass
  uint32_t frame_bytes;    // S: input bytes per frame, all channels
  uint32_t overlap_bytes;  // O = S / 16: repeated at the start of the next frame
  uint32_t passes;         // channels with DCT coding, 1 with DFT coding
  uint32_t flags;          // bit 0: DCT coding
  float scale;             // 1 / √N, applied to both forward transforms
  float model_offset;      // 12 for DCT coding, 12 × channels for DFT coding
  int16_t *input;          // S bytes: the frame being filled
  uint8_t *packet;         // S + S / 2 bytes: the last packet
  uint32_t first_frame;    // 1 until the first packet is encoded
  uint32_t bands;          // B
  uint32_t accounted;      // input bytes the packets so far stand for
  uint32_t received;       // input bytes handed in so far
  uint32_t *bins;          // B + 1 band start bins; band 0 starts at bin 0
  float *spread_norm;      // B: 1 / the sum of the spreading function over all bands
  int32_t *dct_index;      // coding DCT tables (DCT coding only)
  float *dct_trig;
  int32_t *dft_index;  // real DFT tables: analysis, and coding in DFT mode
  float *dft_trig;
  float *history;             // per pass: magnitudes and phases one and two frames back
  float *abs_threshold;       // N: absolute threshold of hearing per coefficient, dB
  float *band_min_threshold;  // B: smallest absolute threshold in each band
  float *coding_floor;        // N: 10^((abs_threshold + t) / 10) for the level offset below
  float floor_offset;         // the level offset t coding_floor holds (NaN: none yet)
};

// Opens an encoder for a sample rate, 1 or 2 channels and the flags (bit 0: DCT coding).
// Returns null for rate 0, any other channel count, or when memory runs out. Free it
// with VemoFreeAudioCodec.
VemoAudioEncoder *VemoOpenAudioEncoder(uint32_t rate, uint32_t channels, uint32_t flags);

// Where the next interleaved 16-bit samples go and how many bytes are wanted: S bytes at
// the start of the input buffer before the first packet, then S − O bytes behind the
// O bytes kept from the previous frame. Either out argument may be null.
void VemoGetEncoderInput(VemoAudioEncoder *encoder, int16_t **input, uint32_t *bytes_wanted);

// Encodes one frame at level 0..99 (higher levels allow more noise) from the input_bytes
// just written (fewer than wanted at the end of the sound, 0 once it has ended; more
// than wanted are not taken). packet receives the packet inside the encoder, valid until
// the next call; packet_bytes its length, a multiple of 4; input_used the input bytes it
// stands for (0 once every byte handed in is accounted for). Any out argument may be null.
void VemoEncodeAudioPacket(VemoAudioEncoder *encoder, int level, uint32_t input_bytes, const uint8_t **packet,
                           uint32_t *packet_bytes, uint32_t *input_used);

}  // namespace tov
