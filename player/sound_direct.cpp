// The looping-buffer sound driver: each track plays through a half-second loop voice
// that a service pass refills from the track's ring, every 75 ms on a timer thread and
// whenever the decoder asks.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "player/morvel_playback.h"
#include "player/sound_drivers.h"
#include "player/sound_track_io.h"

namespace tov::player {
namespace {

using platform::sound_backend;

constexpr uint32_t kServicePeriodMs = 75;
constexpr uint32_t kMinPassGapMs = 10;
constexpr uint32_t kCursorJitter = 1024;
constexpr int64_t kNoSilence = -1;

struct DirectTrack {
  platform::SoundVoice *buffer;
  uint32_t buffer_size;
  uint32_t write_offset;
  uint32_t stopped;
  uint32_t bytes_written;  // sound data only
  uint32_t free;
  uint32_t last_play;
  int64_t silence_start;
  uint32_t silence_end;
  uint32_t last_reported;
  uint32_t last_reported_time;
  uint32_t highest_reported;
};

// Process-wide state. g_busy is the re-entrancy counter: a service pass runs only when it
// raised it from 0, and every other operation keeps it raised while it works, so a timer
// pass that starts meanwhile does nothing. g_lock makes an operation wait for a pass
// that is already running before it changes a track's buffer.
std::atomic<int> g_busy{0};
std::mutex g_lock;
MorvSoundTrack *g_tracks = nullptr;
bool g_object = false;  // the sound system was made available
uint32_t g_buffers = 0;
bool g_timer_running = false;
uint32_t g_next_pass = 0;
bool g_pass_done = false;
std::vector<uint8_t> g_copy;

DirectTrack &state(MorvSoundTrack *track) { return driver_state<DirectTrack>(track); }

// Holds the counter raised and waits out a running pass.
class OperationGuard {
 public:
  OperationGuard() : lock_(g_lock) { g_busy.fetch_add(1); }
  ~OperationGuard() { g_busy.fetch_sub(1); }
  OperationGuard(const OperationGuard &) = delete;
  OperationGuard &operator=(const OperationGuard &) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

bool make_object() {
  if (!g_object) {
    if (!sound_backend().init()) {
      sound_trace_number("Unable to create DirectSound object - error #: ", 1);
      return false;
    }
    g_object = true;
  }
  return true;
}

void release_object_when_unused() {
  if (g_buffers == 0) g_object = false;
}

bool create_buffer(MorvSoundTrack *track) {
  DirectTrack &s = state(track);
  s.buffer = platform::voice_open(track_format(track), s.buffer_size);
  if (s.buffer == nullptr) {
    sound_trace_number("Unable to create sound buffer - Error #: ", 1);
    return false;
  }
  sound_trace_number("Created sound buffer #:", static_cast<long long>(reinterpret_cast<uintptr_t>(s.buffer)));
  ++g_buffers;
  s.stopped = 1;
  s.silence_start = kNoSilence;
  s.last_reported = 0;
  s.highest_reported = 0;
  return true;
}

void release_buffer(DirectTrack &s) {
  if (s.buffer == nullptr) return;
  platform::voice_close(s.buffer);
  s.buffer = nullptr;
  --g_buffers;
}

void stop_at_start(DirectTrack &s) {
  platform::voice_loop_play(s.buffer, false);
  platform::voice_loop_set_cursor(s.buffer, 0);
}

uint32_t ring_distance(uint32_t from, uint32_t to, uint32_t size) { return to >= from ? to - from : size - from + to; }

// Reads the cursors until two readings in a row agree within the jitter.
uint32_t steady_play_cursor(const DirectTrack &s) {
  uint32_t play[2];
  uint32_t write[2];
  for (;;) {
    platform::voice_loop_cursors(s.buffer, &play[0], &write[0]);
    platform::voice_loop_cursors(s.buffer, &play[1], &write[1]);
    platform::voice_loop_cursors(s.buffer, &play[1], &write[1]);
    if (play[1] - play[0] < kCursorJitter && play[0] - play[1] < kCursorJitter && write[1] - write[0] < kCursorJitter &&
        write[0] - write[1] < kCursorJitter) {
      return play[1];
    }
  }
}

bool inside_silence(const DirectTrack &s, uint32_t play) {
  const auto start = static_cast<uint32_t>(s.silence_start);
  if (start <= s.silence_end) return start <= play && play < s.silence_end;
  return play >= start || play < s.silence_end;  // the region wraps at the buffer end
}

void run_dry(MorvSoundTrack *track, DirectTrack &s) {
  track->ran_dry.store(1);
  stop_at_start(s);
  s.stopped = 1;
  s.free = s.buffer_size;
  s.write_offset = 0;
  s.silence_start = kNoSilence;
}

// How much of the buffer has played since the last pass; stops a track that ran dry.
void account_play(MorvSoundTrack *track, DirectTrack &s) {
  if (s.stopped != 0) {
    s.free = s.buffer_size;
    s.write_offset = 0;
    s.silence_start = kNoSilence;
    return;
  }
  const uint32_t play = steady_play_cursor(s);
  bool dry = s.silence_start != kNoSilence && inside_silence(s, play);
  if (!dry) {
    s.free += ring_distance(s.last_play, play, s.buffer_size);
    s.last_play = play;
    dry = s.free >= s.buffer_size;
  }
  if (dry) run_dry(track, s);
}

void write_at(DirectTrack &s, const uint8_t *data, uint32_t bytes) {
  platform::voice_loop_write(s.buffer, s.write_offset, data, bytes);
  s.write_offset = (s.write_offset + bytes) % s.buffer_size;
}

// Refills the free part of the buffer; true when real sound was written.
bool fill(MorvSoundTrack *track, DirectTrack &s) {
  if (s.free <= s.buffer_size / 4 || s.silence_start != kNoSilence) return false;
  const uint32_t buffered = track->bytes_buffered.load(std::memory_order_acquire);
  if (buffered > 3) {
    const uint32_t n = std::min(s.free, buffered) & ~3u;
    g_copy.resize(std::max<size_t>(g_copy.size(), n));
    track->read_position = MorvRingRead(g_copy.data(), track->read_position, track->ring_start, track->ring_end, n);
    track->bytes_buffered.fetch_sub(n, std::memory_order_acq_rel);
    write_at(s, g_copy.data(), n);
    s.bytes_written += n;
    s.free -= n;
    return n > 0;
  }
  if (s.stopped != 0 || s.free <= s.buffer_size / 5 * 4) return false;
  // Running dry: what is left and a quarter buffer of silence, which stops the buffer
  // when the play cursor reaches it.
  const uint32_t silence = s.buffer_size / 4 & ~3u;
  g_copy.assign(size_t{buffered} + silence, track_silence(track));
  track->read_position = MorvRingRead(g_copy.data(), track->read_position, track->ring_start, track->ring_end, buffered);
  track->bytes_buffered.fetch_sub(buffered, std::memory_order_acq_rel);
  platform::voice_loop_write(s.buffer, s.write_offset, g_copy.data(), buffered + silence);
  s.silence_start = (s.write_offset + buffered) % s.buffer_size;
  s.silence_end = static_cast<uint32_t>((s.silence_start + silence) % s.buffer_size);
  s.write_offset = s.silence_end;
  s.bytes_written += buffered;
  s.free -= buffered;
  track->ran_dry.store(1);
  return false;
}

void service_track(MorvSoundTrack *track) {
  DirectTrack &s = state(track);
  if (s.buffer == nullptr) return;
  account_play(track, s);
  if (fill(track, s) && s.stopped != 0) {
    s.stopped = 0;
    platform::voice_loop_play(s.buffer, true);
    s.last_play = 0;
  }
}

void service() {
  if (g_busy.fetch_add(1) != 0) {
    g_busy.fetch_sub(1);
    return;
  }
  {
    std::lock_guard lock(g_lock);
    const uint32_t now = sound_backend().now_ms();
    // At most one pass every 10 ms.
    if (!g_pass_done || static_cast<int32_t>(now - g_next_pass) >= 0) {
      g_pass_done = true;
      g_next_pass = now + kMinPassGapMs;
      for (MorvSoundTrack *track = g_tracks; track != nullptr; track = track->driver_link) service_track(track);
    }
  }
  g_busy.fetch_sub(1);
}

bool open(MorvSoundTrack *track, uint32_t) {
  if (track->bytes_per_second == 0) return false;
  OperationGuard guard;
  DirectTrack &s = new_driver_state<DirectTrack>(track);
  s.buffer_size = rounded_output_size(track->bytes_per_second, 2);
  s.silence_start = kNoSilence;
  sound_trace("Using DirectSound");
  if (!make_object()) return false;
  if (!create_buffer(track)) {
    release_object_when_unused();
    return false;
  }
  if (g_tracks == nullptr) g_timer_running = sound_backend().start_timer(kServicePeriodMs, service);
  list_push(g_tracks, track);
  return true;
}

uint32_t played_position(MorvSoundTrack *track) {
  service();
  OperationGuard guard;
  DirectTrack &s = state(track);
  int64_t position = s.bytes_written;
  if (s.buffer != nullptr) position -= int64_t{s.buffer_size} - s.free;
  auto result = static_cast<uint32_t>(std::max<int64_t>(position, 0));
  const uint32_t now = sound_backend().now_ms();
  if (result == s.last_reported && s.last_reported != 0) {
    // The cursors have not moved: go on with the clock, never beyond what was written.
    const uint64_t guess = s.last_reported + uint64_t{now - s.last_reported_time} * track->bytes_per_second / 1000;
    result = static_cast<uint32_t>(std::min<uint64_t>(guess, s.bytes_written));
  } else {
    s.last_reported = result;
    s.last_reported_time = now;
  }
  s.highest_reported = std::max(s.highest_reported, result);
  return s.highest_reported;
}

void restart(MorvSoundTrack *track) {
  OperationGuard guard;
  DirectTrack &s = state(track);
  if (s.buffer != nullptr) stop_at_start(s);
  s.stopped = 1;
  s.silence_start = kNoSilence;
  s.last_reported = 0;
  s.highest_reported = 0;
  s.bytes_written = 0;
}

void off(MorvSoundTrack *track) {
  OperationGuard guard;
  release_buffer(state(track));
  release_object_when_unused();
}

bool on(MorvSoundTrack *track) {
  OperationGuard guard;
  if (state(track).buffer != nullptr) return true;
  if (g_buffers == 0 && !make_object()) return false;
  if (create_buffer(track)) return true;
  release_object_when_unused();
  return false;
}

void close(MorvSoundTrack *track) {
  bool stop_timer = false;
  {
    OperationGuard guard;
    list_remove(g_tracks, track);
    stop_timer = g_tracks == nullptr && g_timer_running;
    g_timer_running = g_timer_running && !stop_timer;
  }
  // Outside the guard: a timer pass that is waiting for the lock must be able to end.
  // The track is out of the list, so a pass meanwhile no longer touches it.
  if (stop_timer) sound_backend().stop_timer();
  OperationGuard guard;
  release_buffer(state(track));
  if (g_tracks == nullptr) release_object_when_unused();
}

void volume_pan(MorvSoundTrack *, int32_t, int32_t) {}

constexpr MorvSoundDriver kDirectSoundDriver{service, open, close, played_position, restart, off, on, volume_pan};

}  // namespace

const MorvSoundDriver &direct_sound_driver() { return kDirectSoundDriver; }

bool MorvInstallDirectSoundDriver(void *) {
  MorvInstallSoundDriver(&kDirectSoundDriver);
  return morv_sound_driver() == &kDirectSoundDriver;
}

uint32_t direct_sound_buffer_size(const MorvSoundTrack *track) {
  return driver_state<DirectTrack>(const_cast<MorvSoundTrack *>(track)).buffer_size;
}

}  // namespace tov::player
