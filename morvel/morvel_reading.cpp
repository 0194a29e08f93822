// Frame reading of an open Morvel file: the read-ahead ring, parsing, seeking, stepping.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "morvel/morvel_file_io.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_internal.h"
#include "morvel/morvel_sound_hooks.h"
#include "morvel/morvel_trace.h"
#include "tov_memory.h"

namespace tov {

namespace {

// The interval is one million nanoseconds. A signal may end the sleep early, so callers must check
// the time themselves.
void pause_a_millisecond() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// Reads from the file at its current position, counting the bytes as read.
uint32_t file_read(MorvHandle *handle, uint8_t *destination, uint32_t count) {
  // MorvReadData takes the difference of bytes_read to learn how much came from the file during
  // one call.
  const auto got = static_cast<uint32_t>(morv_file_read(handle->file, destination, count));
  handle->bytes_read += got;
  return got;
}

// After the read position reached the end of data: back to the base.
void wrap_read_position(MorvRing &ring) {
  // end_of_data may have been set to where the last block before the wrap stopped, so it goes back
  // to the full size here. With nothing held, the writer returns to the base too, and both
  // positions stay together.
  if (ring.read_position != ring.end_of_data) return;
  ring.read_position = ring.base;
  ring.end_of_data = ring.base + ring.size;
  if (ring.held == 0) ring.write_position = ring.base;
}

// Delivers up to wanted bytes from the ring's read position, no further than the end of
// data; returns the bytes delivered.
uint32_t take_from_ring(MorvRing &ring, uint8_t *destination, uint32_t wanted) {
  // The data can lie in two pieces, one up to end_of_data and one from the base. A single call
  // delivers from the first piece, so callers that want more have to loop.
  const auto available = static_cast<uint32_t>(
      std::min<uint64_t>({ring.held, static_cast<uint64_t>(ring.end_of_data - ring.read_position), wanted}));
  std::memcpy(destination, ring.read_position, available);
  ring.read_position += available;
  ring.held -= available;
  // This is the file position of the byte at read_position, not of the file itself, which is ahead
  // by the bytes held.
  ring.next_file_position += available;
  wrap_read_position(ring);
  return available;
}

// Empties the ring.
void empty_ring(MorvRing &ring) {
  // Leaves next_file_position alone; a caller that also moves the file has to set it.
  ring.read_position = ring.write_position = ring.base;
  ring.end_of_data = ring.base + ring.size;
  ring.held = 0;
}

// Marks the rest of the current frame as damaged: no picture change and no sound.
void damage_frame(MorvHandle *handle) {
  // Sound chunks already found in this frame are dropped as well, so a frame is not played in
  // part. A palette applied before the damage was found stays.
  handle->frame_damaged = 1;
  std::fill(std::begin(handle->sound_chunks), std::end(handle->sound_chunks), nullptr);
  handle->video_data = nullptr;
  morv_trace_number("Damaged Morvel frame: ", handle->frame_index);
}

}  // namespace

// What a short read leaves undelivered reads as zeros rather than as an older frame's
// bytes.
void morv_read_frame(MorvHandle *handle, uint32_t index) {
  // The frame buffer must hold the full length of the frame, since both the read and the zero fill
  // run up to frame_size.
  handle->frame_data = handle->frame_buffer;
  handle->frame_size = morv_frame_length(handle, index);
  const uint32_t got = MorvReadData(handle, handle->frame_buffer, handle->frame_size);
  std::memset(handle->frame_buffer + got, 0, handle->frame_size - got);
}

// Holds a read back until it has lasted as long as it would at read_speed bytes per second: 300000
// bytes at 150000 take 2000 ms. Time already spent since start counts, and a read_speed of 0 turns
// the limit off.
void morv_wait_read_speed(const MorvHandle *handle, uint32_t start, uint64_t bytes) {
  if (handle->read_speed == 0 || bytes == 0) return;
  const uint64_t wanted_ms = bytes * 1000 / handle->read_speed;
  while (TOVTimerRead() - start < wanted_ms) pause_a_millisecond();
}

// Reads just enough to bring the file to a multiple of kMorvRingBlock, so that the whole-block
// reads after it start on block boundaries. The file must already stand at position, and the
// caller sets next_file_position.
void morv_align_ring(MorvHandle *handle, uint64_t position) {
  MorvRing &ring = handle->ring;
  empty_ring(ring);
  const uint64_t misalignment = position % kMorvRingBlock;
  if (misalignment == 0) return;
  // From a position a quarter into a block, this reads the remaining three quarters. At the end of
  // the file fewer bytes may come, and held records what did.
  const auto got = file_read(handle, ring.base, static_cast<uint32_t>(kMorvRingBlock - misalignment));
  ring.held = got;
  ring.write_position = ring.base + got;
  handle->peak_ring_fill = std::max(handle->peak_ring_fill, ring.held);
}

// Empties the ring first, then reads large remainders straight into the destination, and fetches
// the last piece through the ring so that the surplus of its block stays for the next call.
// Returns fewer bytes than asked for after a short read, with read_error set.
uint32_t MorvReadData(MorvHandle *handle, uint8_t *destination, uint32_t count) {
  const uint32_t start = TOVTimerRead();
  const uint32_t bytes_before = handle->bytes_read;
  uint32_t delivered = 0;
  MorvRing &ring = handle->ring;
  if (ring.base == nullptr) {
    delivered = file_read(handle, destination, count);
    if (delivered < count) handle->read_error = 1;
  } else {
    while (delivered < count) {
      if (ring.held > 0) {
        delivered += take_from_ring(ring, destination + delivered, count - delivered);
        continue;
      }
      // The ring is empty: large remainders go straight to the destination.
      if (morv_open_track_count() > 0) morv_serve_sound_driver();
      bool short_read = false;
      while (count - delivered > kMorvRingBlock) {
        const uint32_t wanted = count - delivered;
        // The mask rounds down to whole blocks and needs kMorvRingBlock to be a power of two. Two
        // and a half blocks below the direct size read two here and leave half a block for the
        // ring.
        const uint32_t block = wanted >= kMorvDirectBlock ? kMorvDirectBlock : wanted & ~(kMorvRingBlock - 1);
        const uint32_t got = file_read(handle, destination + delivered, block);
        delivered += got;
        // The ring is empty here, so its read position and the file position are the same and move
        // together.
        ring.next_file_position += got;
        if (morv_open_track_count() > 0) morv_serve_sound_driver();
        if (got < block) {
          short_read = true;
          handle->read_error = 1;
          break;
        }
      }
      // A short read ends the call: what the file holds beyond it is not asked for again
      // (and cannot be more than the ring takes).
      if (short_read) break;
      const uint32_t wanted = count - delivered;
      if (wanted == 0) break;
      // The rest (at most one block) through the ring, read whole blocks at its base.
      empty_ring(ring);
      // Rounded up to a whole block. The loop then goes round again and takes the wanted part from
      // the ring.
      const uint32_t block = (wanted + kMorvRingBlock - 1) & ~(kMorvRingBlock - 1);
      const uint32_t got = file_read(handle, ring.base, block);
      ring.held = got;
      ring.write_position = ring.base + got;
      handle->peak_ring_fill = std::max(handle->peak_ring_fill, ring.held);
      // Measured against wanted, not block: a file that ends inside the surplus is no error.
      if (got < wanted) {
        handle->read_error = 1;
        // Deliver what came; the call ends here.
        delivered += take_from_ring(ring, destination + delivered, wanted);
        break;
      }
    }
  }
  // Limits by the bytes that came from the file in this call, so data already in the ring costs no
  // waiting.
  morv_wait_read_speed(handle, start, handle->bytes_read - bytes_before);
  handle->read_time += TOVTimerRead() - start;
  return delivered;
}

// Adds at most one block behind the data held, and returns 0 when there is no ring, no open file,
// an earlier error, no frame left or less than a block free. The caller can use spare time on it
// without disturbing the read position.
uint32_t MorvReadAheadBlock(MorvHandle *handle) {
  MorvRing &ring = handle->ring;
  if (ring.base == nullptr || handle->file < 0 || handle->read_error != 0) return 0;
  if (handle->frame_index >= handle->header.frame_count) return 0;
  if (ring.size - ring.held < kMorvRingBlock) return 0;
  const uint32_t start = TOVTimerRead();
  // Bypasses file_read so that these bytes go to bytes_read_ahead and not to bytes_read.
  const auto got = static_cast<uint32_t>(morv_file_read(handle->file, ring.write_position, kMorvRingBlock));
  ring.held += got;
  ring.write_position += got;
  // A block that begins at an odd place can end past base + size. end_of_data records where the
  // data stops, so the reader takes all of it before it wraps.
  if (ring.write_position >= ring.base + ring.size) {
    ring.end_of_data = ring.write_position;
    ring.write_position = ring.base;
  }
  handle->peak_ring_fill = std::max(handle->peak_ring_fill, ring.held);
  handle->bytes_read_ahead += got;
  morv_wait_read_speed(handle, start, got);
  handle->read_ahead_time += TOVTimerRead() - start;
  return got;
}

// Makes the data of frame_index current without parsing it; MorvParseFrame does that. The offset
// is summed from the lengths of all earlier frames, so the cost grows with the index.
void MorvSeekData(MorvHandle *handle) {
  const uint32_t index = handle->frame_index;
  if (index == 0) {
    // The first frame starts from a black palette, so colours from the end of the last pass do not
    // carry over.
    std::memset(handle->palette, 0, sizeof handle->palette);
    if (handle->timing_track >= 0) morv_restart_sound_tracks(handle);
  }
  uint64_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) offset += morv_frame_length(handle, i);
  // With the whole file in memory, seeking is just a matter of pointing into the buffer.
  if ((handle->flags & kMorvOpenReadAll) != 0) {
    handle->frame_data = handle->frame_buffer + offset;
    handle->frame_size = morv_frame_length(handle, index);
    return;
  }
  MorvRing &ring = handle->ring;
  const uint64_t target = handle->first_frame_offset + offset;
  // The upper limit counts as inside: with all held bytes skipped, the file already stands at the
  // target and no seek is needed.
  if (ring.next_file_position <= target && target <= ring.next_file_position + ring.held) {
    // Skip to the frame inside the ring.
    uint64_t skip = target - ring.next_file_position;
    // Takes two steps when the skip crosses end_of_data, the second one from the base.
    while (skip > 0) {
      const auto step =
          static_cast<uint32_t>(std::min<uint64_t>(skip, static_cast<uint64_t>(ring.end_of_data - ring.read_position)));
      ring.read_position += step;
      ring.held -= step;
      ring.next_file_position += step;
      skip -= step;
      wrap_read_position(ring);
    }
  } else {
    empty_ring(ring);
    if (!morv_file_seek(handle->file, target)) {
      handle->read_error = 1;
      return;
    }
    ring.next_file_position = target;
    morv_align_ring(handle, target);
  }
  morv_read_frame(handle, index);
}

// Wraps the frame index if it ran past the end, then splits the frame's data into chunks. Lengths
// come from the file, so each is checked against what is left before a pointer is kept.
void MorvParseFrame(MorvHandle *handle) {
  handle->wait_mark = 0;
  const uint32_t frame_count = handle->header.frame_count;
  if (handle->frame_index >= frame_count) {
    if ((handle->header.flags & kMorvHeaderRingFrame) == 0) {
      handle->frame_index = 0;
      MorvSeekData(handle);
    } else if (handle->frame_index > frame_count) {
      // The ring frame takes the place of frame 0, so the next pass starts at 1. With 10 frames
      // the index runs 9, 10, then 11, which becomes 1; without a ring frame, 10 becomes 0.
      handle->frame_index = 1;
      MorvSeekData(handle);
    }
    // On the ring frame itself, whoever made it current has read it already.
  }

  // Walk the chunks: palette, the sound of tracks 0 to 6, then the video data.
  handle->frame_damaged = 0;
  handle->palette_changed = 0;
  std::fill(std::begin(handle->sound_chunks), std::end(handle->sound_chunks), nullptr);
  uint8_t *const start = handle->frame_data;
  const uint32_t size = handle->frame_size;
  handle->frame_start = start;
  handle->video_data = nullptr;
  const uint8_t type = handle->frame_types[handle->frame_index];
  uint32_t at = 0;
  if ((type & kMorvFramePalette) != 0) {
    // The first byte counts units of four bytes, itself included: 6 means a chunk of 24 bytes.
    const uint32_t length = size > 0 ? 4u * start[0] : 0;
    if (length == 0 || length > size) {
      damage_frame(handle);
      return;
    }
    uint8_t previous[sizeof handle->palette];
    // The chunk is applied against a copy, so entries already written cannot affect those taken
    // from the old palette.
    std::memcpy(previous, handle->palette, sizeof previous);
    morv_apply_palette_chunk(std::span<const uint8_t>(start, length), previous, handle->palette);
    // When palette_frame already names this frame, parsing it again does not report a new palette.
    if (handle->palette_frame != static_cast<int32_t>(handle->frame_index)) {
      handle->palette_changed = 1;
      handle->palette_dirty = 1;
    }
    at = length;
  }
  for (int track = 0; track < kMorvTrackCount; ++track) {
    // Track 0 has bit 2, track 6 has bit 128; the chunks follow one another in track order.
    if ((type & (2u << track)) == 0) continue;
    const uint32_t least = (handle->header.tracks[track] & kMorvTrackCompressed) != 0 ? 8 : 4;
    const uint32_t length = size - at >= 4 ? morv_load_u32(start + at) : 0;
    // The length includes its own four bytes. Because at stays within size, the subtraction cannot
    // wrap: with size 100 and at 24, a length of 80 exceeds the 76 left and damages the frame.
    if (length < least || length > size - at) {
      damage_frame(handle);
      return;
    }
    handle->sound_chunks[track] = start + at;
    at += length;
  }
  handle->video_data = start + at;
  handle->video_offset = at;
}

// Frames count from 1 here and from 0 inside, and 0 is taken as 1. A frame out of range, or the
// current one, changes nothing.
void MorvSeekFrame(MorvHandle *handle, uint32_t frame) {
  if (handle == nullptr || handle->read_error != 0) return;
  const uint32_t index = frame == 0 ? 0 : frame - 1;
  if (index >= handle->frame_total || index == handle->frame_index) return;
  handle->frame_index = index;
  MorvSeekData(handle);
  if (handle->read_error == 0) MorvParseFrame(handle);
}

// Tallies the times, steps the index, gets the next frame's data and parses it, serving the sound
// driver before and after. After a read error just the index moves on.
void MorvAdvanceFrame(MorvHandle *handle) {
  if (handle == nullptr) return;
  if (handle->read_error != 0) {
    ++handle->frame_index;
    return;
  }
  if (morv_open_track_count() > 0) morv_serve_sound_driver();
  // Has to come before the index is stepped, because the times are recorded under frame_index.
  MorvTallyFrameTimes(handle);
  const uint32_t current = handle->frame_index;
  ++handle->frame_index;
  if ((handle->flags & kMorvOpenReadAll) != 0) {
    // Moves past the frame just shown, hence the length of current and not of the new index.
    handle->frame_data += morv_frame_length(handle, current);
    if (handle->frame_index < handle->frame_total) handle->frame_size = morv_frame_length(handle, handle->frame_index);
  } else if (handle->frame_index < handle->frame_total) {
    // The next frame, or the ring frame after the last one.
    morv_read_frame(handle, handle->frame_index);
  }
  MorvParseFrame(handle);
  if (morv_open_track_count() > 0) morv_serve_sound_driver();
}

// Closes the running timers; a start time of 0 means not running. Returns the video interval if
// that timer ran, else the current time if another one did, else -1.
int32_t MorvTallyFrameTimes(MorvHandle *handle) {
  bool have_time = false;
  uint32_t now = 0;
  if (handle->frame_start_time != 0) {
    now = TOVTimerRead();
    have_time = true;
    const uint32_t interval = now - handle->frame_start_time;
    if (interval > handle->slowest_frame) {
      // The old record moves to second place unless it belongs to this same frame, which would
      // then hold both places. With 40 ms for frame 3 on record, 50 ms for frame 7 makes 7 the
      // slowest and 3 the second.
      if (handle->slowest_frame_index != handle->frame_index) {
        handle->second_slowest = handle->slowest_frame;
        handle->second_slowest_index = handle->slowest_frame_index;
      }
      handle->slowest_frame = interval;
      handle->slowest_frame_index = handle->frame_index;
    } else if (interval > handle->second_slowest && handle->slowest_frame_index != handle->frame_index) {
      handle->second_slowest = interval;
      handle->second_slowest_index = handle->frame_index;
    }
    handle->frame_start_time = 0;
  }
  if (handle->blit_start_time != 0) {
    now = TOVTimerRead();
    have_time = true;
    handle->blit_time += now - handle->blit_start_time;
    handle->blit_start_time = 0;
  }
  if (handle->video_start_time != 0) {
    now = TOVTimerRead();
    const uint32_t interval = now - handle->video_start_time;
    handle->video_time += interval;
    handle->video_start_time = 0;
    return static_cast<int32_t>(interval);
  }
  return have_time ? static_cast<int32_t>(now) : -1;
}

}  // namespace tov
