// What both sound drivers share: the track's output format, the driver's per-track
// state in the record and the trace.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "morvel/morvel_sound_driver.h"
#include "platform/sound/sound_output.h"

namespace tov::player {

// The PCM format of a track: playback rate, 8 or 16 bits, mono or stereo.
platform::SoundFormat track_format(const MorvSoundTrack *track);
// The byte of silence of the track (0x80 for 8-bit, 0 for 16-bit).
uint8_t track_silence(const MorvSoundTrack *track);

// (bytes per second / divisor + 4095), rounded down to a multiple of 4096.
uint32_t rounded_output_size(uint32_t bytes_per_second, uint32_t divisor);

// The driver's state kept in the track's driver area.
template <typename State>
State &driver_state(MorvSoundTrack *track) {
  static_assert(sizeof(State) <= sizeof(MorvSoundTrack::driver_area) && std::is_trivially_destructible_v<State>);
  return *std::launder(reinterpret_cast<State *>(track->driver_area));
}
template <typename State>
State &new_driver_state(MorvSoundTrack *track) {
  return *new (track->driver_area) State{};
}

// The newest-first list of a driver's tracks, linked through driver_link.
void list_push(MorvSoundTrack *&head, MorvSoundTrack *track);
void list_remove(MorvSoundTrack *&head, MorvSoundTrack *track);

// A trace line of the drivers ("Debug" of profile section "Morvel"); number is decimal.
void sound_trace(const char *text);
void sound_trace_number(const char *prefix, long long number);

}  // namespace tov::player
