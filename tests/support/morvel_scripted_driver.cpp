// Test-only sound driver that records the decoder's calls and plays rings on request.
#include "morvel_scripted_driver.h"

#include <algorithm>

namespace tov::test {

namespace {

ScriptedSoundDriver &driver() { return ScriptedSoundDriver::instance(); }

void service() {
  // Counted before the hook runs, so a hook that reads service_calls sees its own call included.
  ++driver().service_calls;
  if (driver().on_service) driver().on_service();
}

// The attempt and its flags are recorded even when the open is refused, so a test can count
// refused opens too.
bool open(MorvSoundTrack *track, uint32_t flags) {
  driver().events.push_back({"open", track});
  driver().open_flags.push_back(flags);
  return !driver().refuse_open;
}

void close(MorvSoundTrack *track) { driver().events.push_back({"close", track}); }

// Reports the scripted position, which play advances and set_played overrides; no clock is
// involved.
uint32_t played_position(MorvSoundTrack *track) { return driver().played(track); }

void restart(MorvSoundTrack *track) {
  driver().events.push_back({"restart", track});
  driver().set_played(track, 0);
}

void off(MorvSoundTrack *track) { driver().events.push_back({"off", track}); }

bool on(MorvSoundTrack *track) {
  driver().events.push_back({"on", track});
  return true;
}

void volume_pan(MorvSoundTrack *track, int32_t, int32_t) { driver().events.push_back({"volume", track}); }

// Filled by position, so the order must follow the members of MorvSoundDriver. The table has
// static lifetime, so the installed pointer stays valid.
constexpr MorvSoundDriver kTable = {service, open, close, played_position, restart, off, on, volume_pan};

}  // namespace

// The result is kept because installing can fail, and tests can ask for it through installed().
ScriptedSoundDriver::ScriptedSoundDriver() { installed_ = MorvInstallSoundDriver(&kTable); }

ScriptedSoundDriver &ScriptedSoundDriver::instance() {
  static ScriptedSoundDriver the_driver;
  return the_driver;
}

// Leaves the installed table and the tracks' own rings alone; only the script and the records are
// cleared.
void ScriptedSoundDriver::reset() {
  refuse_open = false;
  service_calls = 0;
  on_service = nullptr;
  events.clear();
  open_flags.clear();
  played_.clear();
}

// A track not yet played reports 0, and the lookup adds no entry for it.
uint32_t ScriptedSoundDriver::played(const MorvSoundTrack *track) const {
  const auto found = played_.find(track);
  return found == played_.end() ? 0 : found->second;
}

size_t ScriptedSoundDriver::count(const std::string &op, const MorvSoundTrack *track) const {
  return static_cast<size_t>(
      std::count_if(events.begin(), events.end(), [&](const Event &e) { return e.operation == op && e.track == track; }));
}

std::vector<uint8_t> ScriptedSoundDriver::play(MorvSoundTrack *track, uint32_t count) {
  // The count is read before the ring, and lowered only after the bytes are copied out, so their
  // space is not reported as free while it is still being read.
  const uint32_t n = std::min(count, track->bytes_buffered.load(std::memory_order_acquire));
  std::vector<uint8_t> out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    out.push_back(*track->read_position++);
    // ring_end is one past the last byte, so the pointer wraps as soon as it gets there and is
    // valid for the next read.
    if (track->read_position == track->ring_end) track->read_position = track->ring_start;
  }
  track->bytes_buffered.fetch_sub(n, std::memory_order_acq_rel);
  played_[track] += n;
  // Also set when nothing was played from a ring that was already empty. It is never cleared here.
  if (track->bytes_buffered.load() == 0) track->ran_dry.store(1);
  return out;
}

}  // namespace tov::test
