// The blocks sound driver: each track plays through a queue voice fed with two
// alternating blocks of a quarter second each; the played position follows the clock
// from the moment each block was written.
#include <cstdlib>
#include <cstring>

#include "player/morvel_playback.h"
#include "player/sound_drivers.h"
#include "player/sound_track_io.h"

namespace tov::player {
namespace {

using platform::sound_backend;

constexpr uint32_t kStuckDeviceMs = 1000;
constexpr uint32_t kStartBlockBytes = 4;

struct WaveOutTrack {
  platform::SoundVoice *voice;
  uint32_t block_size;
  uint32_t finished_bytes;   // bytes of the blocks whose time has passed
  uint8_t *blocks;           // two blocks of block_size bytes
  uint64_t block_end[2];     // the voice's queued total after each block
  bool block_done[2];
  bool current;              // a block's time is being counted
  uint32_t current_start;    // ms
  uint32_t current_duration; // ms
  uint32_t current_bytes;
  uint32_t open_flags;
};

MorvSoundTrack *g_tracks = nullptr;  // used on the main thread only

WaveOutTrack &state(MorvSoundTrack *track) { return driver_state<WaveOutTrack>(track); }

bool block_done(WaveOutTrack &s, int block) {
  if (!s.block_done[block] && s.voice != nullptr && platform::voice_consumed(s.voice) >= s.block_end[block]) {
    s.block_done[block] = true;
  }
  return s.block_done[block];
}

void write_block(WaveOutTrack &s, int block, const uint8_t *data, uint32_t bytes) {
  s.block_done[block] = false;
  s.block_end[block] = platform::voice_queue(s.voice, data, bytes);
}

void close_device(WaveOutTrack &s) {
  platform::voice_close(s.voice);
  s.voice = nullptr;
  s.block_done[0] = s.block_done[1] = true;
}

// Opens the voice and plays a 4-byte silent block; a device that does not finish it within
// a second is judged broken and given up.
bool open_device(MorvSoundTrack *track) {
  WaveOutTrack &s = state(track);
  sound_trace("Using standard waveOut");
  s.voice = platform::voice_open(track_format(track), 0);
  if (s.voice == nullptr) {
    sound_trace_number("WaveOut open failed - error #: ", 1);
    return false;
  }
  s.block_done[1] = true;
  std::memset(s.blocks, track_silence(track), kStartBlockBytes);
  write_block(s, 0, s.blocks, kStartBlockBytes);
  const uint32_t start = sound_backend().now_ms();
  while (!block_done(s, 0)) {
    if (sound_backend().now_ms() - start >= kStuckDeviceMs) {
      close_device(s);
      return false;
    }
    sound_backend().sleep_ms(1);
  }
  return true;
}

void service() {
  for (MorvSoundTrack *track = g_tracks; track != nullptr; track = track->driver_link) {
    WaveOutTrack &s = state(track);
    if (s.voice == nullptr) continue;
    const bool done_0 = block_done(s, 0);
    const bool done_1 = block_done(s, 1);
    if (done_0 && done_1) track->ran_dry.store(1);
    const uint32_t buffered = track->bytes_buffered.load(std::memory_order_acquire);
    if (buffered <= 3 || !(done_0 || done_1)) continue;
    const int block = done_0 ? 0 : 1;
    const uint32_t n = buffered < s.block_size ? buffered : s.block_size;
    uint8_t *data = s.blocks + size_t{s.block_size} * static_cast<size_t>(block);
    track->read_position = MorvRingRead(data, track->read_position, track->ring_start, track->ring_end, n);
    track->bytes_buffered.fetch_sub(n, std::memory_order_acq_rel);
    write_block(s, block, data, n);
    const uint32_t now = sound_backend().now_ms();
    if (!s.current) {
      s.current = true;
      s.current_start = now;
      s.current_bytes = n;
    } else if (now - s.current_start >= s.current_duration) {
      s.finished_bytes += s.current_bytes;
      s.current_start = now;
      s.current_bytes = n;
    } else {
      s.current_bytes += n;
    }
    s.current_duration = static_cast<uint32_t>(uint64_t{s.current_bytes} * 1000 / track->bytes_per_second);
  }
}

bool open(MorvSoundTrack *track, uint32_t open_flags) {
  if (track->bytes_per_second == 0) return false;
  WaveOutTrack &s = new_driver_state<WaveOutTrack>(track);
  s.block_size = rounded_output_size(track->bytes_per_second, 4);
  s.blocks = static_cast<uint8_t *>(std::malloc(size_t{s.block_size} * 2));
  if (s.blocks == nullptr) return false;
  s.open_flags = open_flags;
  if (!open_device(track)) {
    std::free(s.blocks);
    s.blocks = nullptr;
    return false;
  }
  list_push(g_tracks, track);
  return true;
}

uint32_t played_position(MorvSoundTrack *track) {
  service();
  const WaveOutTrack &s = state(track);
  if (!s.current) return 0;
  const uint32_t elapsed = sound_backend().now_ms() - s.current_start;
  // The duration has passed (a duration of 0 always has): the whole block counts.
  if (elapsed >= s.current_duration) return s.finished_bytes + s.current_bytes;
  return s.finished_bytes + static_cast<uint32_t>(uint64_t{elapsed} * s.current_bytes / s.current_duration);
}

void restart(MorvSoundTrack *track) {
  WaveOutTrack &s = state(track);
  if (s.voice != nullptr) {
    platform::voice_reset(s.voice);
    s.block_done[0] = s.block_done[1] = true;
  }
  s.finished_bytes = 0;
  s.current = false;
  s.current_start = 0;
  s.current_duration = 0;
  s.current_bytes = 0;
}

void off(MorvSoundTrack *track) {
  WaveOutTrack &s = state(track);
  if (s.voice != nullptr) close_device(s);
}

bool on(MorvSoundTrack *track) { return state(track).voice != nullptr || open_device(track); }

void close(MorvSoundTrack *track) {
  if (g_tracks == nullptr) return;
  WaveOutTrack &s = state(track);
  if (s.voice != nullptr) close_device(s);
  std::free(s.blocks);
  s.blocks = nullptr;
  list_remove(g_tracks, track);
}

void volume_pan(MorvSoundTrack *, int32_t, int32_t) {}

constexpr MorvSoundDriver kWaveOutDriver{service, open, close, played_position, restart, off, on, volume_pan};

}  // namespace

const MorvSoundDriver &wave_out_driver() { return kWaveOutDriver; }

bool MorvInstallWaveOutDriver() { return MorvInstallSoundDriver(&kWaveOutDriver); }

uint32_t wave_out_block_size(const MorvSoundTrack *track) {
  return driver_state<WaveOutTrack>(const_cast<MorvSoundTrack *>(track)).block_size;
}

}  // namespace tov::player
