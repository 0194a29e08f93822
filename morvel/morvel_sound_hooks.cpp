// Sound tracks of a Morvel handle: set-up at open, driver service, restart on rewind, close.
#include "morvel/morvel_sound_hooks.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_internal.h"
#include "morvel/morvel_sound.h"
#include "morvel/morvel_sound_internal.h"
#include "morvel/morvel_trace.h"
#include "tov_memory.h"
#include "vemo/audio_decoder.h"

namespace tov {

namespace {

std::atomic<uint32_t> g_open_tracks{0};
std::mutex g_scratch_mutex;
uint8_t *g_scratch = nullptr;  // guarded by g_scratch_mutex

constexpr uint64_t kUnitsPerSecond = 100000;  // frame times are in 10 us units
// The expected position keeps whole bytes in its base once its fraction passes
// 256000 bytes (x 1024); the fraction plus half a second and one frame of sound must
// stay inside 32 bits.
constexpr uint64_t kFractionStep = 0xFA00000;
constexpr uint64_t kFractionRoom = (uint64_t{1} << 32) - kFractionStep;

uint64_t round_up4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

// Frees a track's decoder, ring and record.
void free_track(MorvHandle *handle, MorvSoundTrack *track) {
  VemoFreeAudioCodec(track->vemo_decoder);
  morv_release(handle, track->ring_start, track->ring_size);
  track->~MorvSoundTrack();
  morv_release(handle, track, sizeof(MorvSoundTrack));
}

// The smallest of the whole file's sound, one frame plus one second, and the ring.
uint32_t prefill_target(uint64_t per_second, uint32_t frame_time, uint32_t frame_count, uint32_t ring_size) {
  const uint64_t per_frame_units = per_second * frame_time;  // below 2^58
  uint64_t target = ring_size;
  if (frame_count == 0 || per_frame_units <= UINT64_MAX / frame_count) {
    target = std::min(target, round_up4(per_frame_units * frame_count / kUnitsPerSecond));
  }
  target = std::min(target, round_up4(per_frame_units / kUnitsPerSecond + per_second));
  return static_cast<uint32_t>(target);
}

}  // namespace

MorvSoundScratch::MorvSoundScratch() : lock_(g_scratch_mutex) {
  if (g_scratch == nullptr) g_scratch = static_cast<uint8_t *>(tovmalloc(kMorvSoundScratchSize));
  data_ = g_scratch;
}

void morv_release_sound_scratch_if_unused() {
  const std::lock_guard<std::mutex> lock(g_scratch_mutex);
  if (g_open_tracks.load() != 0) return;
  tovfree(g_scratch);
  g_scratch = nullptr;
}

bool morv_open_sound_track(MorvHandle *handle, int track_number) {
  const MorvSoundDriver *driver = morv_sound_driver();
  if (driver == nullptr) return false;  // no driver takes the track
  const uint32_t word = handle->header.tracks[track_number];
  const uint32_t rate = word & kMorvTrackRateMask;
  if ((word & (kMorvTrackVemoTransform | kMorvTrackPresent)) == 0 || rate == 0) return false;
  const bool stereo = (word & kMorvTrackStereo) != 0;
  const bool sixteen = (word & kMorvTrack16Bit) != 0;
  const uint32_t channels = stereo ? 2 : 1;
  const uint64_t per_second = uint64_t{rate} * channels * (sixteen ? 2 : 1);  // below 2^26
  const uint32_t f = handle->frame_time;
  const uint32_t f0 = handle->stored_frame_time;

  // Bytes per frame x 1024, exactly, without the product overflowing 64 bits.
  const uint64_t units = per_second * f;
  const uint64_t per_frame = units / kUnitsPerSecond * 1024 + units % kUnitsPerSecond * 1024 / kUnitsPerSecond;
  if (per_frame + per_second * 512 >= kFractionRoom) {
    morv_trace_number("Sound track too fast for its frame time: ", track_number);
    return false;
  }
  const uint32_t ring_size = static_cast<uint32_t>(
      std::max<uint64_t>((per_frame / 512 + per_second + 4095) & ~uint64_t{4095}, 8192));

  void *memory = morv_allocate(handle, sizeof(MorvSoundTrack));
  if (memory == nullptr) return false;
  auto *track = new (memory) MorvSoundTrack{};
  if ((word & (kMorvTrackVemoTransform | kMorvTrackVemo)) != 0) {
    track->vemo_decoder = VemoOpenAudioDecoder(rate, channels, (word & kMorvTrackVemoTransform) != 0 ? 1 : 0);
    if (track->vemo_decoder == nullptr) {
      free_track(handle, track);
      return false;
    }
  } else if (MorvSoundScratch().data() == nullptr) {
    free_track(handle, track);
    return false;
  }
  track->bytes_per_frame = static_cast<uint32_t>(per_frame);
  track->late_threshold = static_cast<uint32_t>(per_second * 512);
  track->ring_size = ring_size;
  track->ring_start = static_cast<uint8_t *>(morv_allocate(handle, ring_size));
  if (track->ring_start == nullptr) {
    track->ring_size = 0;
    free_track(handle, track);
    return false;
  }
  track->ring_end = track->ring_start + ring_size;
  track->read_position = track->write_position = track->ring_start;
  track->bytes_per_second = static_cast<uint32_t>(per_second);
  track->stereo = stereo ? 1 : 0;
  track->sixteen_bit = sixteen ? 1 : 0;
  // A frame-rate override speeds the sound up or down with the video.
  const uint64_t playback = f0 != 0 && f != 0 ? uint64_t{rate} * f0 / f : rate;
  track->playback_rate = static_cast<uint32_t>(std::min<uint64_t>(playback, UINT32_MAX));
  if (!driver->open(track, handle->flags)) {
    morv_trace_number("Sound driver refused track: ", track_number);
    free_track(handle, track);
    return false;
  }
  track->prefill_target = prefill_target(per_second, f, handle->header.frame_count, ring_size);
  handle->sound_tracks[track_number] = track;
  g_open_tracks.fetch_add(1);
  return true;
}

void morv_serve_sound_driver() {
  const MorvSoundDriver *driver = morv_sound_driver();
  if (driver != nullptr && g_open_tracks.load() != 0) driver->service();
}

void morv_restart_sound_tracks(MorvHandle *handle) {
  const int timing = handle->timing_track;
  if (timing < 0 || timing >= kMorvTrackCount || handle->sound_tracks[timing] == nullptr) return;
  // Nothing to restart before the timing track has received any sound.
  if (handle->sound_tracks[timing]->bytes_written == 0) return;
  const MorvSoundDriver *driver = morv_sound_driver();
  for (MorvSoundTrack *track : handle->sound_tracks) {
    if (track == nullptr) continue;
    if (driver != nullptr) driver->restart(track);
    track->read_position = track->write_position;
    track->bytes_buffered.store(0);
    track->bytes_written = 0;
    track->expected_base = 0;
    track->late_threshold -= track->expected_fraction;
    track->expected_fraction = 0;
  }
}

void morv_close_sound_tracks(MorvHandle *handle) {
  if (handle->timing_track >= 0) {
    const MorvSoundDriver *driver = morv_sound_driver();
    for (MorvSoundTrack *&track : handle->sound_tracks) {
      if (track == nullptr) continue;
      if (driver != nullptr) driver->close(track);
      free_track(handle, track);
      track = nullptr;
      g_open_tracks.fetch_sub(1);
    }
    handle->timing_track = -1;
  }
  for (VemoAudioDecoder *&decoder : handle->extraction_decoders) {
    VemoFreeAudioCodec(decoder);
    decoder = nullptr;
  }
  morv_release_sound_scratch_if_unused();
}

uint32_t morv_open_track_count() { return g_open_tracks.load(); }

}  // namespace tov
