// Player-side extensions of the Morvel decoder: sound on and off, frame waits, driver
// service, palette matching, the sound drivers' ring reader and the per-handle state.
#include "player/morvel_playback.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "morvel/morvel_sound_driver.h"
#include "morvel/morvel_sound_hooks.h"
#include "player/morvel_playback_state.h"
#include "player/player_blitter.h"
#include "tov_memory.h"

namespace tov {
namespace {

// The decoder's handle has no room for the player's state, so it lives here, keyed by
// the handle and stamped into the handle's first player word: a zero-filled new handle
// never matches a stamp.
struct StateEntry {
  uint32_t stamp;
  std::unique_ptr<MorvPlaybackState> state;
};
// Each state has its own allocation, so a reference from morv_playback_state() survives growth of
// the map; it ends when the handle is released or gets a new stamp.
std::unordered_map<const MorvHandle *, StateEntry> g_states;
uint32_t g_last_stamp = 0;

// Signed 16-bit samples rest at zero, unsigned 8-bit samples at their midpoint, 0x80.
uint8_t silence_of(const MorvSoundTrack *track) { return track->sixteen_bit != 0 ? 0x00 : 0x80; }

// Writes count bytes of silence into a track's ring from `from`, wrapping at its end.
void ring_silence(MorvSoundTrack *track, uint8_t *from, uint32_t count) {
  // The count must not exceed the ring size, as the part after the wrap is written in one piece
  // from ring_start.
  const auto first = std::min<size_t>(count, static_cast<size_t>(track->ring_end - from));
  std::memset(from, silence_of(track), first);
  std::memset(track->ring_start, silence_of(track), count - first);
}

void sound_off(MorvHandle *handle, const MorvSoundDriver *driver) {
  handle->sound_off = 1;
  // Remembered so that switching the sound on again within this frame can keep the audio already
  // in the ring.
  morv_playback_state(handle).sound_off_frame = handle->frame_index;
  for (MorvSoundTrack *track : handle->sound_tracks) {
    if (track == nullptr) continue;
    driver->off(track);
    // The driver is off by now, so the unread bytes can be dropped by moving the read position up
    // to the write position.
    track->read_position = track->write_position;
    const uint32_t dropped = track->bytes_buffered.exchange(0);
    // Takes the dropped bytes out of the running total; the minimum keeps the unsigned total from
    // wrapping below zero.
    track->bytes_written -= std::min(dropped, track->bytes_written);
  }
}

// Puts a track back one pre-fill target behind the decoder's write position, silent
// unless the sound comes back in the frame where it went off, and rebases its timing.
void resume_track(MorvHandle *handle, MorvSoundTrack *track, uint32_t played, bool same_frame) {
  // Before the first frame has advanced, the ring keeps its contents and only the timing starts
  // afresh.
  if (handle->frame_index == 0) {
    track->late_threshold -= track->expected_fraction;
    track->expected_fraction = 0;
    track->expected_base = 0;
    handle->late_latch = 0;
    return;
  }
  const uint32_t before = track->bytes_buffered.exchange(0);
  const uint32_t prefill = std::min(track->prefill_target, track->ring_size);
  const auto behind = static_cast<uint32_t>(track->write_position - track->ring_start);
  // With a ring of 1000 bytes, a pre-fill of 300 and the write position at offset 100, reading
  // starts at 100 + 700 = 800: 200 bytes to the end and 100 from the start make up the 300.
  track->read_position = behind >= prefill ? track->write_position - prefill
                                           : track->write_position + (track->ring_size - prefill);
  if (!same_frame) ring_silence(track, track->read_position, prefill);
  track->expected_base = played;
  // Lowering the threshold by the fraction about to be cleared keeps the distance between the two:
  // 5000 against 4000 becomes 1000 against 0.
  track->late_threshold -= track->expected_fraction;
  track->expected_fraction = 0;
  // Stored after the read position and the silence, so a thread that acquires this count also sees
  // both.
  track->bytes_buffered.store(prefill, std::memory_order_release);
  // Unsigned wrap-around gives the right total even when before is larger than prefill.
  track->bytes_written += prefill - before;
}

uint32_t squared_distance(const uint8_t *a, const uint8_t *b) {
  uint32_t d = 0;
  for (int k = 0; k < 3; ++k) {
    const int diff = a[k] - b[k];
    d += static_cast<uint32_t>(diff * diff);
  }
  return d;
}

// The display entry for one colour: its own slot when that agrees in the top six bits
// of every component, else the nearest entry searched from that slot on.
uint8_t match_colour(const uint8_t colour[3], const uint8_t (*display)[3], uint32_t count, uint32_t own) {
  const uint8_t *slot = display[own];
  // Compares without the low two bits: 0x47 matches 0x44, but not 0x48, although that is only one
  // step away.
  if (((colour[0] ^ slot[0]) & 0xFC) == 0 && ((colour[1] ^ slot[1]) & 0xFC) == 0 && ((colour[2] ^ slot[2]) & 0xFC) == 0) {
    return static_cast<uint8_t>(own);
  }
  uint32_t choice = own;
  uint32_t best = squared_distance(colour, slot);
  // Visits the other entries once, wrapping at count, and stops at an exact match. On equal
  // distances the entry met first stays, because only a smaller one replaces it.
  for (uint32_t k = 1; k < count && best != 0; ++k) {
    const uint32_t e = (own + k) % count;
    const uint32_t d = squared_distance(colour, display[e]);
    if (d < best) {
      best = d;
      choice = e;
    }
  }
  return static_cast<uint8_t>(choice);
}

}  // namespace

// The count must be from 1 to 256: it bounds the local table and divides the index. With 16
// entries, colour 35 starts its search at slot 35 % 16 = 3. The excluded index maps to itself.
void morv_match_colours(const uint8_t *palette, const uint8_t *entries, uint32_t count, uint32_t layout,
                        uint32_t excluded, uint8_t map[256]) {
  uint8_t display[256][3];
  for (uint32_t i = 0; i < count; ++i) palette_entry_rgb(entries, layout, i, display[i]);
  for (uint32_t i = 0; i < 256; ++i) {
    map[i] = i == excluded ? static_cast<uint8_t>(i) : match_colour(palette + 3 * i, display, count, i % count);
  }
}

// Returns the handle's state, making a new one when the stamp is zero or differs from the entry's.
// A new handle at a reused address therefore does not inherit the old state.
MorvPlaybackState &morv_playback_state(MorvHandle *handle) {
  StateEntry &entry = g_states[handle];
  if (entry.state == nullptr || handle->player_ext0[0] == 0 || handle->player_ext0[0] != entry.stamp) {
    // Zero is skipped when the counter wraps, since it marks a handle without a state.
    if (++g_last_stamp == 0) g_last_stamp = 1;
    entry.stamp = g_last_stamp;
    entry.state = std::make_unique<MorvPlaybackState>();
    handle->player_ext0[0] = entry.stamp;
  }
  return *entry.state;
}

// Uses the pointer only as a key; a handle without an entry is ignored.
void MorvReleasePlayback(const MorvHandle *handle) { g_states.erase(handle); }

void MorvPollSound() { morv_serve_sound_driver(); }

// Switches all tracks together and does nothing when they are already as asked. Returns 1 also
// when there is no timing track or driver; 0 means a null handle or a track the driver could not
// switch on.
int MorvSetSoundActive(MorvHandle *handle, int on) {
  if (handle == nullptr) return 0;
  const int timing = handle->timing_track;
  const MorvSoundDriver *driver = morv_sound_driver();
  if (timing < 0 || timing >= kMorvTrackCount || driver == nullptr) return 1;
  if (on == 0) {
    if (handle->sound_off == 0) sound_off(handle, driver);
  } else if (handle->sound_off != 0) {
    const bool same_frame = morv_playback_state(handle).sound_off_frame == handle->frame_index;
    for (MorvSoundTrack *track : handle->sound_tracks) {
      if (track == nullptr) continue;
      resume_track(handle, track, driver->played_position(track), same_frame);
      // Leaves sound_off set, so the next request to switch on goes through the tracks again.
      if (!driver->on(track)) return 0;
      morv_serve_sound_driver();
      track->ran_dry.store(0);
    }
    handle->sound_off = 0;
  }
  morv_serve_sound_driver();
  return 1;
}

// Returns 1 while the frame must still wait, using that time to read ahead, and 0 once it may be
// shown. The timing track's played position sets the pace when there is one, else the timer does.
int MorvFrameWait(MorvHandle *handle) {
  if (handle == nullptr || handle->read_error != 0) return 0;
  morv_serve_sound_driver();
  const int timing = handle->timing_track;
  if (timing >= 0 && timing < kMorvTrackCount) {
    MorvSoundTrack *track = handle->sound_tracks[timing];
    const MorvSoundDriver *driver = morv_sound_driver();
    if (handle->late_latch == 0 || handle->sound_off != 0 || track == nullptr || driver == nullptr) return 0;
    const uint64_t expected = uint64_t{track->expected_base} + track->expected_fraction / 1024;
    // With base 1000 and fraction 51200 the target is 1000 + 50 = 1050, and the wait lasts while
    // the played position is below 1042. The 64-bit sums cannot wrap.
    if (uint64_t{driver->played_position(track)} + 8 < expected) {
      MorvReadAheadBlock(handle);
      return 1;
    }
    // Clears the latch, so further calls for this frame return at once.
    handle->late_latch = 0;
    return 0;
  }
  if (handle->wait_mark != 0) return 0;
  MorvPlaybackState &state = morv_playback_state(handle);
  const int64_t now = int64_t{TOVTimerRead()} * 100;
  const int64_t frame_time = handle->frame_time;
  // The first call has no due time yet: it sets one a frame period ahead and waits.
  if (state.next_frame_time == -1 || now < state.next_frame_time) {
    if (state.next_frame_time == -1) state.next_frame_time = now + frame_time;
    MorvReadAheadBlock(handle);
    return 1;
  }
  // Adding to the due time rather than to now keeps small delays from piling up. With a period of
  // 7100 and a due time of 107100, a call at 108000 makes the next one 114200; a call at 130000 is
  // 15800 past that, so it becomes 137100.
  state.next_frame_time += frame_time;
  // More than a frame behind: count the next frame from now.
  if (now - state.next_frame_time > frame_time) state.next_frame_time = now + frame_time;
  if (frame_time != 0) handle->wait_mark = 1;
  return 0;
}

// Fits the video's colours to the display's palette by rewriting the colours in its trees. The
// sound driver is served between the stages, so that the work does not hold it up in one stretch.
void MorvMatchPalette(MorvHandle *handle, const uint8_t *entries, uint32_t count, uint32_t layout, uint32_t excluded) {
  if (handle == nullptr) return;
  morv_serve_sound_driver();
  count = std::min<uint32_t>(count, 256);
  if (entries == nullptr || count == 0) return;
  uint8_t map[256];
  morv_match_colours(handle->palette, entries, count, layout, excluded, map);
  morv_serve_sound_driver();
  MorvPlaybackState &state = morv_playback_state(handle);
  // The used colours are collected once, before the first remap changes the trees, and kept for
  // later palettes.
  if (!state.used_known) {
    MorvMarkTreeColors(handle->trees, state.used);
    state.used_known = true;
  }
  morv_serve_sound_driver();
  bool moved = false;
  for (uint32_t c = 0; c < 256; ++c) moved = moved || (state.used[c] != 0 && map[c] != c);
  // A map that moves no used colour is still applied after one that did, because the trees hold
  // the earlier result.
  if (moved || state.remapped) {
    MorvRemapTreeColors(handle->trees, map);
    state.remapped = moved;
  }
  morv_serve_sound_driver();
}

// Copies up to one ring's worth of bytes and returns the new read position. Bounds that do not fit
// together copy nothing and return the position unchanged.
uint8_t *MorvRingRead(uint8_t *destination, uint8_t *read_position, uint8_t *ring_start, uint8_t *ring_end,
                      uint32_t count) {
  if (ring_end <= ring_start || read_position < ring_start || read_position > ring_end) return read_position;
  count = static_cast<uint32_t>(std::min<size_t>(count, static_cast<size_t>(ring_end - ring_start)));
  const auto to_end = static_cast<size_t>(ring_end - read_position);
  // Equality wraps too, so the result is ring_start rather than ring_end. In a ring of 100 bytes,
  // reading 30 from offset 90 copies 10, then 20, and returns offset 20.
  if (count >= to_end) {
    if (to_end != 0) std::memcpy(destination, read_position, to_end);
    destination += to_end;
    count -= static_cast<uint32_t>(to_end);
    read_position = ring_start;
  }
  if (count != 0) std::memcpy(destination, read_position, count);
  return read_position + count;
}

}  // namespace tov
