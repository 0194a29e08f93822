// Where frame reading meets the sound tracks: set-up, driver service, restart, close.
#pragma once

#include <cstdint>

namespace tov {

struct MorvHandle;

// Sets up track n of a handle being opened; true when the track was opened. This
// build has no sound driver, so every requested track is dropped as one whose driver
// refuses it.
bool morv_open_sound_track(MorvHandle *handle, int track);

// Serves the sound driver when any track of the process is open.
void morv_serve_sound_driver();

// Restarts every open track of a handle when playback rewinds to the first frame.
void morv_restart_sound_tracks(MorvHandle *handle);

// Closes and frees the handle's tracks and extraction decoders; frees the shared
// sound scratch when no track of the process stays open.
void morv_close_sound_tracks(MorvHandle *handle);

// Open tracks over all handles of the process.
uint32_t morv_open_track_count();

}  // namespace tov
