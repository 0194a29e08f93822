// Writes the seed corpus of the Morvel sound fuzz target when TOV_MORVEL_SOUND_CORPUS_DIR
// names a folder; otherwise skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "morvel_files.h"
#include "support/morvel_sound_writer.h"

namespace tov::test {
namespace {

TEST(MorvSoundCorpus, WriteSeeds) {
  const char *folder = std::getenv("TOV_MORVEL_SOUND_CORPUS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set TOV_MORVEL_SOUND_CORPUS_DIR to write the seed corpus";
  auto save = [folder](const std::string &name, const std::vector<uint8_t> &bytes) { save_seed(folder, name, bytes); };
  // Every kind of track over a few short frames; frame 1 lacks the timing track's chunk.
  MorvelFile file;
  file.frame_time = -2000;
  file.tracks = {track_word(8000, false, false),
                 track_word(11025, true, true),
                 track_word(8000, true, false, kTrackPresent | kTrackCompressed),
                 track_word(8000, false, true, kTrackPresent | kTrackCompressed),
                 track_word(8000, true, true, kTrackPresent | kTrackCompressed),
                 track_word(8000, true, true, kTrackCompressed | kTrackVemoTransform),
                 track_word(8000, false, true, kTrackCompressed | kTrackVemo | kTrackPresent)};
  VemoChunkWriter vemo5(8000, 2, 1, test_tone(3000, true, true, 1));
  VemoChunkWriter vemo6(8000, 1, 0, test_tone(3000, false, true, 2));
  for (uint32_t i = 0; i < 4; ++i) {
    Frame frame;
    const uint32_t frames = i == 2 ? 1 : 160;
    if (i != 1) frame.sound[0] = raw_sound_chunk(test_tone(frames, false, false, i));
    frame.sound[1] = raw_sound_chunk(test_tone(frames, true, true, i));
    for (int n = 2; n < 5; ++n) {
      const bool stereo = (file.tracks[n] & kTrackStereo) != 0;
      const bool sixteen = (file.tracks[n] & kTrack16Bit) != 0;
      frame.sound[n] = packet_sound_chunk(test_tone(frames, stereo, sixteen, 10 * i + n), {stereo, sixteen, i == 2});
    }
    frame.sound[5] = vemo5.chunk(4 * frames);
    frame.sound[6] = vemo6.chunk(2 * frames);
    frame.video = pattern_bytes(8, i);
    file.frames.push_back(frame);
  }
  save("all_tracks", write_morvel(file));
  // A packet on its own: the target also decodes its whole input as one packet.
  save("packet_16_stereo", sound_packet(test_tone(300, true, true, 7), {true, true}));
}

}  // namespace
}  // namespace tov::test
