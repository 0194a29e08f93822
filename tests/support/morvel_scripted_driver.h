// Test-only sound driver: records the decoder's calls and plays tracks' rings on request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "morvel/morvel_sound_driver.h"

namespace tov::test {

// A driver the test scripts by hand. The first call to instance() installs its table
// for the whole test program; every test starts with reset().
class ScriptedSoundDriver {
 public:
  struct Event {
    std::string operation;  // "open", "close", "restart", "off", "on", "volume"
    const MorvSoundTrack *track;
  };

  // The one driver of the process; false from installed() when another driver was
  // installed before it.
  static ScriptedSoundDriver &instance();
  bool installed() const { return installed_; }

  // Forgets the calls and tracks and accepts opens again.
  void reset();

  // Plays up to count bytes of a track (no more than it holds) as a device would: from
  // the read position, wrapping at the ring end, taking them off bytes buffered; sets
  // ran_dry when the ring is empty afterwards. Returns the bytes played.
  std::vector<uint8_t> play(MorvSoundTrack *track, uint32_t count);
  // Plays everything the track holds.
  std::vector<uint8_t> play_all(MorvSoundTrack *track) { return play(track, track->bytes_buffered.load()); }

  // Makes the played position of a track report this value (until the next restart).
  void set_played(const MorvSoundTrack *track, uint32_t position) { played_[track] = position; }
  uint32_t played(const MorvSoundTrack *track) const;

  bool refuse_open = true;  // until reset(): tests that do not script the driver see tracks dropped
  uint32_t service_calls = 0;
  std::function<void()> on_service;  // run at every service call, until reset()
  std::vector<Event> events;
  std::vector<uint32_t> open_flags;  // the flags of each open, in order

  // Operations named op that the driver saw for a track.
  size_t count(const std::string &op, const MorvSoundTrack *track) const;

 private:
  ScriptedSoundDriver();
  bool installed_ = false;
  std::map<const MorvSoundTrack *, uint32_t> played_;
};

}  // namespace tov::test
