// The Morvel decoder handle: opening a file, reading its frames, seeking and closing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvel/morvel_format.h"
#include "morvel/morvel_trees.h"

namespace tov {

struct MorvOutputDescriptor;
struct MorvSoundTrack;
struct VemoAudioDecoder;

// Open flags.
inline constexpr uint32_t kMorvOpenMemory = 0x10;
inline constexpr uint32_t kMorvOpenRateOverride = 0x80;
inline constexpr uint32_t kMorvOpenFillRing = 0x100;
inline constexpr uint32_t kMorvOpenReadAll = 0x200;
inline constexpr uint32_t kMorvOpenNeverSkip = 0x400;
inline constexpr uint32_t kMorvOpenReadSpeed = 0x800;
inline constexpr uint32_t kMorvOpenDescriptor = 0x1000;
inline constexpr uint32_t kMorvOpenTrack0 = 0x2000;  // << n for track n
inline constexpr uint32_t kMorvOpenTrackMask = 0x7F << 13;
inline constexpr uint32_t kMorvOpenInterlaced = 0x100000;
inline constexpr uint32_t kMorvOpenDoubled = 0x200000;
inline constexpr uint32_t kMorvOpenLayoutMask = 0x300000;

inline constexpr uint32_t kMorvRingBlock = 4096;
inline constexpr uint32_t kMorvDirectBlock = 16384;
inline constexpr uint32_t kMorvFrameSlack = 8;  // the bit readers fetch whole words ahead

// What MorvOpen reads: a named file, a caller's descriptor (the file starts at its
// current position; it is never closed), or a whole file image in memory (used in
// place, never copied; it must outlive the handle).
struct MorvSource {
  enum class Kind { kNone, kName, kDescriptor, kMemory };
  Kind kind = Kind::kNone;
  const char *name = nullptr;
  int descriptor = -1;
  const uint8_t *image = nullptr;
  size_t image_size = 0;

  static MorvSource file(const char *file_name) { return MorvSource{Kind::kName, file_name, -1, nullptr, 0}; }
  static MorvSource from_descriptor(int fd) { return MorvSource{Kind::kDescriptor, nullptr, fd, nullptr, 0}; }
  static MorvSource memory(const void *data, size_t size) {
    return MorvSource{Kind::kMemory, nullptr, -1, static_cast<const uint8_t *>(data), size};
  }
};

// The read-ahead ring: one allocation of size + 4096 bytes.
struct MorvRing {
  uint8_t *base;
  uint8_t *end_of_data;
  uint8_t *read_position;
  uint8_t *write_position;
  uint32_t held;
  uint32_t size;
  uint64_t next_file_position;  // file position of the next byte to deliver
};

// One open Morvel file. Callers read its fields directly.
struct MorvHandle {
  MorvFileHeader header;  // frame time, layout and height as shown (see MorvOpen)
  uint32_t palette_changed;
  uint8_t palette[256 * 3];
  uint32_t unused0;
  // 1 when a chunk of the current frame did not fit it: the frame then gives no
  // picture change and no sound (its palette chunk still applies when it fitted).
  uint32_t frame_damaged;
  uint32_t frame_index;
  uint32_t frame_size;
  uint32_t video_offset;
  uint32_t player_ext0[3];
  uint32_t stored_frame_time;  // the header's frame time before an override, 10 us units
  uint32_t flags;
  uint32_t left, top;
  uint32_t largest_frame;
  uint32_t busiest_second;
  uint32_t busiest_second_start;
  uint32_t read_error;
  uint32_t unused1;
  int file;  // -1 when none
  uint32_t frame_buffer_size;
  MorvTreeBlock *trees;
  MorvOutputDescriptor *output;
  uint32_t output_size;
  uint32_t palette_dirty;
  uint16_t *palette16;
  uint64_t first_frame_offset;
  uint8_t *frame_buffer;
  uint8_t *frame_data;
  int32_t palette_frame;
  uint32_t *frame_sizes;  // N words, then the N type bytes
  uint8_t *frame_types;
  uint8_t *frame_start;
  uint8_t *sound_chunks[kMorvTrackCount];
  uint8_t *video_data;  // null for a damaged frame
  uint32_t update_state;
  uint32_t player_ext1[4];
  uint32_t wait_mark;
  int32_t player_ext2;
  uint32_t frame_time;
  MorvSoundTrack *sound_tracks[kMorvTrackCount];
  VemoAudioDecoder *extraction_decoders[kMorvTrackCount];
  int32_t timing_track;
  uint32_t late_latch;
  uint32_t sound_off;
  MorvRing ring;
  uint32_t bytes_read;
  uint32_t read_time;
  uint32_t bytes_read_ahead;
  uint32_t read_ahead_time;
  uint32_t peak_ring_fill;
  uint32_t bytes_allocated;
  uint32_t frame_start_time;
  uint32_t video_start_time;
  uint32_t blit_start_time;
  uint32_t first_decode_time;
  uint32_t open_time;
  uint32_t open_read_time;
  uint32_t frames_decoded;
  uint32_t frames_skipped;
  uint32_t blit_time;
  uint32_t video_time;
  uint32_t sound_time;
  uint32_t slowest_frame;
  uint32_t second_slowest;
  uint32_t slowest_frame_index;
  uint32_t second_slowest_index;
  uint32_t average_frame;
  uint32_t peak_allocated;
  uint32_t read_speed;
  // What the reader keeps beside the fields above to stay inside the file.
  uint32_t frame_total;     // N: the frame count plus the ring frame
  uint64_t file_start;      // where the file begins (a descriptor's position at open)
  uint64_t frame_data_size; // all frame data, the sizes' flag bits cleared
  // A memory image, else null. Its frame data has no slack behind it: a reader that
  // fetches words ahead must stop at the image's end.
  const uint8_t *image;
};

// Opens a Morvel file. flags as the kMorvOpen constants (the source decides between a
// name, a descriptor and memory; 0x10 and 0x1000 are set from it). io_size is the
// read-ahead ring in bytes; any negative value chooses it from the file. Returns the
// handle with its first frame read and parsed, or null (one trace line says why).
MorvHandle *MorvOpen(const MorvSource &source, uint32_t flags, int32_t io_size);

// Closes the tracks and the file (not a caller's descriptor) and frees everything;
// null is ignored.
void MorvClose(MorvHandle *handle);

// The next count bytes of frame data, from the ring or the file. Returns the bytes
// delivered; fewer than count sets the read error.
uint32_t MorvReadData(MorvHandle *handle, uint8_t *destination, uint32_t count);

// Reads one 4096-byte block ahead into the ring; returns the bytes read (0 when there
// was nothing to do).
uint32_t MorvReadAheadBlock(MorvHandle *handle);

// Splits the current frame into its chunks and applies its palette chunk.
void MorvParseFrame(MorvHandle *handle);

// Positions the reading at the frame given by the frame index and reads it.
void MorvSeekData(MorvHandle *handle);

// Goes to a frame, 1-based (0 counts as 1), reads and parses it. Does nothing for the
// current frame, a handle with a read error, or a frame past the last (ring frame
// included).
void MorvSeekFrame(MorvHandle *handle, uint32_t frame);

// Moves to the next frame (the ring frame after the last, then frame 2; without a
// ring frame back to the first), reads and parses it.
void MorvAdvanceFrame(MorvHandle *handle);

// Closes the open timing intervals. Returns the video interval when one was open,
// else the timer value it read, or -1 when it read none.
int32_t MorvTallyFrameTimes(MorvHandle *handle);

// The frame-rate override used under open flag 0x80: a positive value is frames per
// second, anything else a frame time as stored in the header.
void MorvSetRateOverride(int32_t value);

// The simulated reading speed in bytes per second used under open flag 0x800.
void MorvSetReadSpeed(uint32_t bytes_per_second);

}  // namespace tov
