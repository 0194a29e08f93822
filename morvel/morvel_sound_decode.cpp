// Moves each frame's sound into the tracks' rings and keeps the expected play position.
#include <algorithm>
#include <cstring>

#include "morvel/morvel_sound.h"
#include "morvel/morvel_sound_hooks.h"
#include "morvel/morvel_sound_internal.h"
#include "vemo/audio_decoder.h"

namespace tov {

namespace {

constexpr uint32_t kFractionStep = 0xFA00000;  // 256000 bytes x 1024
constexpr uint32_t kBaseStep = 256000;
constexpr uint32_t kThresholdFloor = 0x2000000;

// The position n bytes after at in the track's ring.
uint8_t *ring_advance(const MorvSoundTrack *track, uint8_t *at, uint32_t n) {
  const uint64_t offset = (static_cast<uint64_t>(at - track->ring_start) + n) % track->ring_size;
  return track->ring_start + offset;
}

// Copies n bytes into the ring at at, wrapping at its end; returns the position after.
uint8_t *ring_copy(const MorvSoundTrack *track, uint8_t *at, const uint8_t *source, uint32_t n) {
  while (n > 0) {
    const auto part = static_cast<uint32_t>(std::min<uint64_t>(n, static_cast<uint64_t>(track->ring_end - at)));
    std::memcpy(at, source, part);
    source += part;
    n -= part;
    at += part;
    if (at == track->ring_end) at = track->ring_start;
  }
  return at;
}

// Writes n bytes of the track's silence at at, wrapping; returns the position after.
uint8_t *ring_silence(const MorvSoundTrack *track, uint8_t *at, uint32_t n) {
  const uint8_t silence = track->sixteen_bit != 0 ? 0 : 0x80;
  while (n > 0) {
    const auto part = static_cast<uint32_t>(std::min<uint64_t>(n, static_cast<uint64_t>(track->ring_end - at)));
    std::memset(at, silence, part);
    n -= part;
    at += part;
    if (at == track->ring_end) at = track->ring_start;
  }
  return at;
}

// Decodes a Vemo-coded chunk's packets one after another until they stand for the
// chunk's decoded length or the chunk ends, copying their output into the ring as far
// as room allows. Returns the bytes copied; *cut is set when output did not fit.
uint32_t move_vemo_chunk(MorvSoundTrack *track, std::span<const uint8_t> chunk, uint32_t room, uint32_t frame_bytes,
                         bool *cut) {
  uint32_t copied = 0;
  morv_decode_vemo_chunk(track->vemo_decoder, chunk, [&](const uint8_t *samples, uint32_t bytes) {
    uint32_t take = std::min(bytes, room - copied);
    take -= take % frame_bytes;
    if (take < bytes) *cut = true;
    track->write_position = ring_copy(track, track->write_position, samples, take);
    copied += take;
  });
  return copied;
}

}  // namespace

uint32_t morv_sample_frame_bytes(uint32_t track_word) {
  return ((track_word & kMorvTrackStereo) != 0 ? 2 : 1) * ((track_word & kMorvTrack16Bit) != 0 ? 2 : 1);
}

std::span<const uint8_t> morv_sound_chunk(const MorvHandle *handle, int track) {
  const uint8_t *chunk = handle->sound_chunks[track];
  const uint8_t *frame = handle->frame_start;
  if (chunk == nullptr || frame == nullptr || chunk < frame) return {};
  const auto offset = static_cast<uint64_t>(chunk - frame);
  if (offset + 4 > handle->frame_size) return {};
  const uint32_t length = morv_load_u32(chunk);
  const uint32_t least = (handle->header.tracks[track] & kMorvTrackCompressed) != 0 ? 8 : 4;
  if (length < least || length > handle->frame_size - offset) return {};
  return {chunk, length};
}

void MorvDecodeSound(MorvHandle *handle) {
  if (handle->frame_time != 0) handle->late_latch = 1;
  const int timing = handle->timing_track;
  if (timing < 0 || timing >= kMorvTrackCount || handle->sound_off != 0) return;
  MorvSoundTrack *const timing_track = handle->sound_tracks[timing];
  if (timing_track == nullptr) return;

  // The expected position moves on by one frame; whole bytes go into its base.
  timing_track->expected_fraction += timing_track->bytes_per_frame;
  timing_track->late_threshold += timing_track->bytes_per_frame;
  while (timing_track->expected_fraction > kFractionStep && timing_track->late_threshold > kThresholdFloor) {
    timing_track->expected_fraction -= kFractionStep;
    timing_track->late_threshold -= kFractionStep;
    timing_track->expected_base += kBaseStep;
  }

  for (int n = timing; n < kMorvTrackCount; ++n) {
    MorvSoundTrack *track = handle->sound_tracks[n];
    if (track == nullptr) continue;
    const uint32_t word = handle->header.tracks[n];
    const bool compressed = (word & kMorvTrackCompressed) != 0;
    const std::span<const uint8_t> chunk = morv_sound_chunk(handle, n);
    uint32_t count = 0;
    if (!chunk.empty()) count = compressed ? morv_load_u32(chunk.data() + 4) : static_cast<uint32_t>(chunk.size() - 4);
    const uint32_t frame_bytes = morv_sample_frame_bytes(word);
    count -= count % frame_bytes;

    // Without the timing track's sound, no track's sound of this frame is moved.
    if (n == timing) {
      track->no_data = count == 0 ? 1 : 0;
      if (track->no_data != 0) break;
    }
    morv_serve_sound_driver();

    const uint32_t buffered = track->bytes_buffered.load(std::memory_order_acquire);
    uint32_t room = track->ring_size > buffered ? track->ring_size - buffered : 0;
    room -= room % frame_bytes;
    bool overflowed = false;
    if (count > room) {
      count = room;
      overflowed = true;
    }

    // The driver ran dry: pad with silence so that it has sound ahead of it again.
    uint32_t fill = 0;
    if (track->ran_dry_seen != 0) {
      track->ran_dry_seen = 0;
      track->ran_dry.store(0);
    }
    if (track->ran_dry.load() != 0) {
      track->ran_dry_seen = 1;
      if (count < track->prefill_target && track->bytes_written != 0) {
        fill = std::min(track->prefill_target - count, room - count);
        fill -= fill % frame_bytes;
      }
      if (fill != 0) {
        ++track->silence_fills;
        track->write_position = ring_silence(track, track->write_position, fill);
        track->expected_base += fill;
      }
    }
    room -= fill;

    if (count != 0) {
      if (!compressed) {
        track->write_position = ring_copy(track, track->write_position, chunk.data() + 4, count);
      } else if (track->vemo_decoder != nullptr) {
        bool cut = false;
        count = move_vemo_chunk(track, chunk, room, frame_bytes, &cut);
        overflowed = overflowed || cut;
      } else {
        uint32_t decoded = 0;
        {
          const MorvSoundScratch scratch;
          if (scratch.data() != nullptr) {
            decoded = MorvDecodeSoundPacket(chunk.subspan(8), count, scratch.data(), track->ring_start, track->ring_end,
                                            track->write_position);
          }
        }
        // A packet that holds no sound plays as silence for its length, never as
        // whatever the ring held before.
        ring_silence(track, ring_advance(track, track->write_position, decoded), count - decoded);
        track->write_position = ring_advance(track, track->write_position, count);
      }
    }
    if (overflowed) ++track->overflows;
    track->bytes_written += fill + count;
    track->bytes_buffered.fetch_add(fill + count, std::memory_order_release);
  }

  // Resynchronise: the expected position never runs ahead of the sound written.
  if (uint64_t{timing_track->expected_base} + timing_track->expected_fraction / 1024 > timing_track->bytes_written) {
    timing_track->late_threshold -= timing_track->expected_fraction;
    timing_track->expected_fraction = 0;
    timing_track->expected_base = timing_track->bytes_written;
  }
}

}  // namespace tov
