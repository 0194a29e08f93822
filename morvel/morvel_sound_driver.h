// The sound-track record that the Morvel decoder fills and the driver table that plays it.
#pragma once

#include <atomic>
#include <cstdint>

#include "morvel/morvel_handle.h"

namespace tov {

struct VemoAudioDecoder;

// One opened sound track: a ring of PCM that the decoder fills frame by frame and the
// sound driver plays from. The decoder's fields come first, with the driver's words in
// between where the driver keeps them. The record is made zero-filled by the decoder
// and owned by its MorvHandle.
//
// Sharing with the driver's thread: bytes_buffered is added to by the decoder and taken
// from by the driver, only through atomic additions and subtractions (the decoder adds
// with release order after writing the PCM, so a driver that loads it with acquire
// order may read that many bytes from the read position). The read position is written
// only by the driver (and by a restart, while the driver is told to restart), the write
// position only by the decoder; ran_dry is set by the driver and cleared by the decoder.
struct MorvSoundTrack {
  uint8_t *ring_start;
  uint8_t *ring_end;
  uint8_t *read_position;   // where the driver plays next
  uint8_t *write_position;  // where the decoder writes next
  std::atomic<uint32_t> bytes_buffered;  // PCM bytes in the ring not yet played
  uint32_t bytes_per_second;             // rate x channels x bytes per sample
  uint32_t ring_size;
  uint32_t bytes_per_frame;    // PCM bytes of one frame's time, x 1024
  uint32_t expected_fraction;  // bytes that should have played beyond expected_base, x 1024
  uint32_t expected_base;      // whole bytes of the expected play position
  uint32_t late_threshold;     // expected_fraction plus half a second of sound, x 1024
  uint32_t bytes_written;      // bytes written since the open or the last restart, silence included
  uint32_t overflows;          // frames whose sound was cut because the ring was full
  uint32_t silence_fills;      // times silence was inserted after the driver ran dry
  uint32_t prefill_target;     // bytes the track should hold ahead of the driver after running dry
  MorvSoundTrack *driver_link;  // the driver's: next track of the same driver
  VemoAudioDecoder *vemo_decoder;  // tracks coded with the Vemo audio codec, else null
  uintptr_t driver_words[2];       // the driver's
  uint32_t playback_rate;          // the sample rate to play at
  uint32_t no_data;                // the track had no sound in the current frame
  uint32_t sixteen_bit;
  uint32_t stereo;
  std::atomic<uint32_t> ran_dry;  // set by the driver when it caught up with the write position
  uint32_t ran_dry_seen;          // the decoder has answered ran_dry
  // The rest of the driver's per-track state (device handles, blocks, cursors).
  alignas(8) uint8_t driver_area[128];
};

// The operations of a sound driver, in slot order. The table is process-wide; the
// decoder calls it for every track it opens.
struct MorvSoundDriver {
  // Moves decoded sound from the rings of all open tracks into the output device.
  void (*service)();
  // Prepares output for a track (format: playback_rate, sixteen_bit, stereo) with the
  // handle's open flags; false when the device cannot be had (the track is dropped).
  bool (*open)(MorvSoundTrack *track, uint32_t open_flags);
  // Stops and frees everything the driver holds for the track.
  void (*close)(MorvSoundTrack *track);
  // Bytes of the track played since the open or the last restart; never decreasing
  // between restarts.
  uint32_t (*played_position)(MorvSoundTrack *track);
  // Stops output and forgets what was queued; the played position starts again at 0.
  void (*restart)(MorvSoundTrack *track);
  // Stops output and gives the device up.
  void (*off)(MorvSoundTrack *track);
  // Takes the device again after off; false when it cannot be had.
  bool (*on)(MorvSoundTrack *track);
  // Volume and pan of a track.
  void (*volume_pan)(MorvSoundTrack *track, int32_t volume, int32_t pan);
};

namespace morv_sound_driver_detail {
inline std::atomic<const MorvSoundDriver *> installed{nullptr};
}  // namespace morv_sound_driver_detail

// Installs a driver table for the rest of the run (the table must outlive the process's
// use of it). True when it was installed, false when a driver was installed before:
// the first one stays.
inline bool MorvInstallSoundDriver(const MorvSoundDriver *driver) {
  const MorvSoundDriver *none = nullptr;
  return driver != nullptr && morv_sound_driver_detail::installed.compare_exchange_strong(none, driver);
}

// The installed driver table, or null before any was installed.
inline const MorvSoundDriver *morv_sound_driver() {
  return morv_sound_driver_detail::installed.load(std::memory_order_acquire);
}

// Whether the late test applies to the current frame: the handle has a frame time and a
// timing track, and its sound is on.
inline bool morv_late_test_applies(const MorvHandle *handle) {
  return handle->frame_time != 0 && handle->timing_track >= 0 && handle->timing_track < kMorvTrackCount &&
         handle->sound_off == 0;
}

// The driver's played position of a track and the position from which the frame counts
// as late (the expected position plus half a second). False when the track had no sound
// in the current frame or no driver is installed.
inline bool morv_sound_timing_positions(const MorvHandle *handle, int timing_track, uint64_t *played,
                                        uint64_t *late_at) {
  MorvSoundTrack *track = handle->sound_tracks[timing_track];
  const MorvSoundDriver *driver = morv_sound_driver();
  if (track == nullptr || track->no_data != 0 || driver == nullptr) return false;
  *late_at = uint64_t{track->expected_base} + track->late_threshold / 1024;
  *played = driver->played_position(track);
  return true;
}

// The late test of frame decoding with the installed driver. Call it once per decoded
// frame, after the frame's sound was decoded.
inline bool morv_sound_frame_late(const MorvHandle *handle) {
  uint64_t played = 0;
  uint64_t late_at = 0;
  return morv_late_test_applies(handle) &&
         morv_sound_timing_positions(handle, handle->timing_track, &played, &late_at) && played >= late_at;
}

}  // namespace tov
