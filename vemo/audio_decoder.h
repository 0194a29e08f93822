// Vemo audio decoder: turns audio packets back into 16-bit samples.
#pragma once

#include <cstdint>

namespace tov {

// One decoder per track: the record and its tables in one block from grouped allocation.
struct VemoAudioDecoder {
  uint32_t transform;      // N: transform length of one pass
  float scale;             // 2 / √N, applied to the inverse transform's output
  uint32_t frame_bytes;    // S: output bytes per packet, all channels
  uint32_t overlap_bytes;  // O = S / 16: held back for the cross-fade into the next packet
  uint32_t passes;         // channels with DCT coding, 1 with DFT coding
  int16_t *output;         // S bytes
  uint32_t first_packet;   // 1 until the first packet is decoded: it has no fade
  uint32_t bands;          // B
  uint32_t *bins;          // B + 1 band start bins, none below 1
  int32_t *fft_index;      // transform tables, filled at the first packet
  float *fft_trig;
  int16_t *overlap;  // S / 2 bytes; the first O hold the last packet's tail
  uint32_t flags;    // bit 0: DCT coding
};

// Opens a decoder for a sample rate, 1 or 2 channels and the open flags (bit 0: DCT
// coding, otherwise one real DFT over the interleaved samples). Returns null for rate 0,
// any other channel count, or when memory runs out. Free it with VemoFreeAudioCodec.
VemoAudioDecoder *VemoOpenAudioDecoder(uint32_t rate, uint32_t channels, uint32_t flags);

// Decodes the packet that starts at packet; it reads nothing at or beyond packet_end.
// samples receives the decoded 16-bit samples (interleaved), valid until the next call;
// bytes their byte count (always the packet's S − O new bytes); next the address of the
// following packet. Any out argument may be null. Returns false for a damaged packet
// (one that runs past packet_end): the samples are then silence, the next packet fades
// in from silence and next is packet_end.
bool VemoDecodeAudioPacket(VemoAudioDecoder *decoder, const int16_t **samples, uint32_t *bytes, const uint8_t *packet,
                           const uint8_t *packet_end, const uint8_t **next);

// Frees a decoder or an encoder (VemoAudioEncoder); null is ignored.
void VemoFreeAudioCodec(void *codec);

}  // namespace tov
