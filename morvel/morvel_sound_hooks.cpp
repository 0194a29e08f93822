// Sound-track hooks of frame reading, for a build without a sound driver.
#include "morvel/morvel_sound_hooks.h"

#include <atomic>

#include "morvel/morvel_handle.h"

namespace tov {

namespace {

std::atomic<uint32_t> g_open_tracks{0};

}  // namespace

bool morv_open_sound_track(MorvHandle * /*handle*/, int /*track*/) { return false; }

void morv_serve_sound_driver() {}

void morv_restart_sound_tracks(MorvHandle * /*handle*/) {}

void morv_close_sound_tracks(MorvHandle *handle) {
  // No track is ever opened without a driver: only the timing track mark is reset.
  handle->timing_track = -1;
}

uint32_t morv_open_track_count() { return g_open_tracks.load(); }

}  // namespace tov
