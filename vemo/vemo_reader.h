// Vemo reader: opens a Vemo file, keeps the current frame's bytes, decodes its planes and
// single tracks' sound, and converts the latest picture into a caller's 32-bit buffer.
#pragma once

#include <cstdint>

#include "vemo/audio_decoder.h"
#include "vemo/vemo_format.h"
#include "vemo/vemo_stream.h"

namespace tov {

// Open flags.
inline constexpr uint32_t kVemoOpenCallerThread = 0x8000000;  // always passed; reading is never in the background
inline constexpr uint32_t kVemoOpenHandle = 0x800000;         // the argument is an open descriptor
inline constexpr uint32_t kVemoOpenNoFill = 0x200000;         // do not fill the ring during the open
inline constexpr uint32_t kVemoOpenAlpha = 0x100000;          // decode the alpha plane
inline constexpr uint32_t kVemoOpenKeepTracks = 0x4000;       // keep the VemoSelectSoundTracks list

// Object flags beyond the open flags (see VemoReader::object_flags).
inline constexpr uint32_t kVemoObjectPreloaded = 0x2000;
inline constexpr uint32_t kVemoObjectExchange = 0x10000;  // red and blue exchanged (versions f and g)
// Object flag bits the blit takes over: scaling mode, red-blue exchange, grey.
inline constexpr uint32_t kVemoBlitObjectBits = 0x70030000;

// Surface types of the blit flags (low four bits).
inline constexpr uint32_t kVemoSurface32 = 3;
inline constexpr uint32_t kVemoSurface32Alpha = 5;

// One open file. The twelve leading words are read directly by the media layer and keep
// their order.
struct VemoReader {
  uint32_t shown_width;      // coded width, doubled by scaling modes 3, 4 and 5
  uint32_t shown_height;     // coded height, doubled by scaling modes 1, 2, 4 and 5
  uint32_t frame_count;
  uint32_t current_frame;    // 1-based number of the frame whose bytes are loaded
  uint32_t previous_frame;   // the current frame before its last change
  uint32_t rate_numerator;
  uint32_t rate_denominator;
  uint32_t read_error;       // set once reading failed; never cleared
  uint32_t object_flags;     // open flags without bits 28-30, grey, scaling, version, preload, alpha
  uint32_t video_flags;      // the header's
  uint32_t file_size_minus_8;
  uint32_t reserved;         // kept at 0

  uint32_t latest_set;       // 0 or 1: the plane set holding the latest decoded frame
  uint8_t *plane_set[2];     // luma, then first and second chroma plane
  uint8_t *alpha_plane[2];   // null unless alpha is decoded
  uint32_t luma_pitch;
  uint32_t luma_buffer_height;
  uint32_t chroma_pitch;
  uint32_t chroma_buffer_height;
  uint32_t largest_frame;
  uint32_t index_entries;
  uint32_t track_count;
  uint32_t busiest_second;
  const uint8_t *frame_data;  // the current frame's bytes
  uint32_t frame_size;        // their count; 0 when the frame could not be read
  uint8_t *preloaded;         // every frame in memory, or null
  uint32_t preloaded_size;    // bytes actually loaded
  uint32_t *frame_index;      // index_entries + 1 words
  VemoStream stream;
  uint8_t *ring;              // the ring block; the frame buffer follows in it
  uint32_t ring_size;
  uint8_t *frame_buffer;
  uint32_t coded_width;
  uint32_t coded_height;
  uint32_t *track_largest_audio;
  uint32_t *track_formats;
  uint32_t *track_ids;
  uint32_t video_enabled;
  uint32_t frames_per_second;
  uint32_t last_decoded_frame;
  uint8_t *bundle[9];         // the plane decoder's work buffers
  uint32_t bundle_size[9];
  VemoFileHeader header;      // as read and checked at open
  uint32_t index_damaged;     // the read-error state came from a frame whose index entries are
                              // damaged, not from a file shorter than its header says
};

// Decoder of one track's sound.
struct VemoTrackDecoder {
  uint32_t sample_rate;
  uint32_t bits_per_sample;  // 16 or 8
  uint32_t channels;         // 1 or 2
  uint32_t largest_output;   // bytes one frame's audio gives at most
  VemoReader *reader;
  VemoAudioDecoder *decoder;
  uint32_t track;
};

// Stores up to 8 track IDs for the next open of this thread that passes
// kVemoOpenKeepTracks. The reader plays no sound of its own, so the list has no effect.
void VemoSelectSoundTracks(uint32_t count, const uint32_t *ids);

// The first argument of VemoOpenReader that names an open descriptor.
inline const void *vemo_handle_argument(int fd) {
  return reinterpret_cast<const void *>(static_cast<intptr_t>(fd));
}

// Opens a Vemo file: name_or_handle is a file name, or with kVemoOpenHandle a descriptor
// (from vemo_handle_argument) whose current position is the start of the video; such a
// descriptor is never closed. Makes frame 1 current. Returns null when the file cannot
// be opened or read, its header, tables or index are damaged, or memory runs out.
VemoReader *VemoOpenReader(const void *name_or_handle, uint32_t open_flags);

// Decodes the current frame's planes unless it is already the last decoded frame.
// Returns 0, or 1 in the read-error state (nothing decoded, the planes stay as they were).
uint32_t VemoDecodeFrame(VemoReader *reader);

// Converts the source rectangle (in shown pixels) of the latest decoded picture into the
// 32-bit destination at (destination_x, destination_y); a negative pitch means a
// bottom-up buffer of destination_height rows. Rows beyond the destination are not drawn.
// Returns 0.
uint32_t VemoBlitFrameRect(VemoReader *reader, void *destination, int32_t destination_pitch,
                           int32_t destination_height, int32_t destination_x, int32_t destination_y,
                           int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                           uint32_t blit_flags);

// VemoBlitFrameRect of the whole shown picture.
uint32_t VemoBlitFrame(VemoReader *reader, void *destination, int32_t destination_pitch,
                       int32_t destination_height, int32_t x, int32_t y, uint32_t blit_flags);

// Makes the next frame current; after the last frame, frame 1.
void VemoAdvanceFrame(VemoReader *reader);

// Makes frame number current (raised to 1, cut to the frame count) without decoding.
void VemoSeekFrame(VemoReader *reader, uint32_t frame, uint32_t flags);

// Frees the reader and closes its file (a caller's descriptor stays open); null is ignored.
void VemoCloseReader(VemoReader *reader);

// The track's format word and ID; 0 without a reader or for an index out of range.
uint32_t VemoLookupTrackFormat(const VemoReader *reader, uint32_t track);
uint32_t VemoLookupTrackID(const VemoReader *reader, uint32_t track);

// Opens the decoder of track track; null without a reader, for an index out of range, for
// a track without a coding and when memory runs out.
VemoTrackDecoder *VemoCreateTrackDecoder(VemoReader *reader, uint32_t track);
void VemoDestroyTrackDecoder(VemoTrackDecoder *decoder);

// Decodes the current frame's audio of the decoder's track into destination, which holds
// at least decoder->largest_output bytes: 16-bit samples as they are, 8-bit tracks as
// unsigned bytes. Returns the bytes written; 0 when the frame has no audio for the track.
uint32_t VemoDecodeTrackAudio(VemoTrackDecoder *decoder, void *destination);

// Turns video decoding on (1) or off (0); returns on.
uint32_t VemoEnableVideo(VemoReader *reader, uint32_t on);

}  // namespace tov
