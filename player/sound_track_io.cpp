// Helpers that both sound drivers share.
#include "player/sound_track_io.h"

#include "morvel/morvel_trace.h"

namespace tov::player {

// Derives what a sound driver needs from a track's record (PCM format, silence byte, page-rounded
// buffer size) and keeps a driver's list of tracks linked through the records themselves, so
// listing a track allocates nothing.
platform::SoundFormat track_format(const MorvSoundTrack *track) {
  return platform::SoundFormat{track->playback_rate, static_cast<uint16_t>(track->stereo != 0 ? 2 : 1),
                               static_cast<uint16_t>(track->sixteen_bit != 0 ? 16 : 8)};
}

uint8_t track_silence(const MorvSoundTrack *track) { return track->sixteen_bit != 0 ? 0 : 0x80; }

uint32_t rounded_output_size(uint32_t bytes_per_second, uint32_t divisor) {
  // Rounds the whole-number quotient up: 22050 / 4 gives 5512, which becomes 8192; a quotient of 0
  // stays 0.
  return (bytes_per_second / divisor + 4095) / 4096 * 4096;
}

void list_push(MorvSoundTrack *&head, MorvSoundTrack *track) {
  track->driver_link = head;
  head = track;
}

void list_remove(MorvSoundTrack *&head, MorvSoundTrack *track) {
  // Walking the links rather than the tracks lets the head be removed like any other; an unlisted
  // track changes nothing.
  for (MorvSoundTrack **link = &head; *link != nullptr; link = &(*link)->driver_link) {
    if (*link == track) {
      *link = track->driver_link;
      track->driver_link = nullptr;
      return;
    }
  }
}

void sound_trace(const char *text) { morv_trace(text); }
void sound_trace_number(const char *prefix, long long number) { morv_trace_number(prefix, number); }

}  // namespace tov::player
