// Fuzz target: opens a Morvel file from memory with every sound track under a driver that
// plays and runs dry, decodes each frame's sound into the rings, extracts every track
// into a bounded buffer, and decodes the input itself as one sound packet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_sound.h"

namespace {

volatile uint32_t g_sink;
uint32_t g_step;  // varies how much the driver plays

// Plays part of a track's ring the way a device would, and runs dry now and then.
uint32_t play(tov::MorvSoundTrack *track) {
  const uint32_t held = track->bytes_buffered.load();
  const uint32_t n = (g_step++ % 3 == 0) ? held : held / 2;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    sum += *track->read_position++;
    if (track->read_position == track->ring_end) track->read_position = track->ring_start;
  }
  track->bytes_buffered.fetch_sub(n);
  if (track->bytes_buffered.load() == 0) track->ran_dry.store(1);
  g_sink = sum;
  return n;
}

std::vector<tov::MorvSoundTrack *> g_tracks;
uint32_t g_played = 0;

void service() {
  for (tov::MorvSoundTrack *track : g_tracks) g_played += play(track);
}
bool open(tov::MorvSoundTrack *track, uint32_t) {
  g_tracks.push_back(track);
  return true;
}
void close(tov::MorvSoundTrack *track) { std::erase(g_tracks, track); }
uint32_t played_position(tov::MorvSoundTrack *) { return g_played; }
void restart(tov::MorvSoundTrack *) { g_played = 0; }
void off(tov::MorvSoundTrack *) {}
bool on(tov::MorvSoundTrack *) { return true; }
void volume_pan(tov::MorvSoundTrack *, int32_t, int32_t) {}

constexpr tov::MorvSoundDriver kDriver = {service, open, close, played_position, restart, off, on, volume_pan};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool installed = tov::MorvInstallSoundDriver(&kDriver);
  (void)installed;

  // The input as one packet, into a small ring that it wraps around.
  {
    std::vector<uint32_t> scratch(tov::kMorvSoundScratchSize / 4);
    std::vector<uint8_t> ring(1000);
    const uint32_t count = size > 0 ? 4000u + data[0] : 0;
    g_sink = tov::MorvDecodeSoundPacket(std::span<const uint8_t>(data, size), count,
                                        reinterpret_cast<uint8_t *>(scratch.data()), ring.data(), ring.data() + ring.size(),
                                        ring.data() + 999);
  }

  tov::MorvHandle *h = tov::MorvOpen(tov::MorvSource::memory(data, size), tov::kMorvOpenTrackMask, 0);
  if (h == nullptr) return 0;
  std::vector<uint8_t> out(64 * 1024 + 3);
  const uint32_t steps = h->frame_total < 100 ? 2 * h->frame_total + 2 : 200;
  for (uint32_t i = 0; i < steps; ++i) {
    tov::MorvDecodeSound(h);
    g_sink = tov::morv_sound_frame_late(h) ? 1 : 0;
    for (int n = 0; n < tov::kMorvTrackCount; ++n) {
      const uint32_t capacity = i % 2 == 0 ? static_cast<uint32_t>(out.size()) : 777;
      const uint32_t got = tov::MorvExtractTrackAudio(h, out.data(), capacity, tov::kMorvOpenTrack0 << n);
      if (got != 0xFFFFFFFF) g_sink = got > 0 && got <= capacity ? out[got - 1] : 0;
    }
    tov::MorvAdvanceFrame(h);
  }
  tov::MorvClose(h);
  return 0;
}
