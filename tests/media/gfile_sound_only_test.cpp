// GFile over inputs that only the sound reader takes: wave files made by sox, movies
// without pictures, and the wave files the sound reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "tov_gfile.h"

namespace tov {
namespace {

using test::messages;
using test::record_message;

std::string sound(const std::string &name) { return test::data_path("sound/" + name); }

GFile *open(const std::string &name, uint32_t flags = 0) {
  messages.clear();
  return GFileOpen(name.c_str(), flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2, nullptr, nullptr,
                   record_message);
}

class GFileSoundOnlyTest : public test::GFileTest {};

TEST_F(GFileSoundOnlyTest, SoundBecomesABlackPictureAsLongAsTheSound) {
  // A movie holding sound only: 1,600 stereo 16-bit samples at 8,000 Hz (0.2 s).
  write("voice.avi", test::build_avi({{"auds", test::pcm_format(2, 8000, 16), 1, 8000}},
                                     {{"00wb", std::vector<uint8_t>(6400, 0)}}));
  struct Case {
    std::string given;   // the name handed to GFileOpen
    std::string opened;  // the name the record keeps
    uint32_t frames;     // 15 a second, one more than the whole frames of sound
  } const cases[] = {
      {sound("w22050_16m.wav"), sound("w22050_16m.wav"), 47},  // 3.1 s
      {sound("w11025_8m.wav"), sound("w11025_8m.wav"), 4},     // 0.25 s
      {sound("w44100_16s.wav"), sound("w44100_16s.wav"), 4},   // 0.25 s
      {sound("w22050_16m"), sound("w22050_16m.wav"), 47},      // ".wav" added
      {test::data_path("quicktime/gst_s16le.mov"), test::data_path("quicktime/gst_s16le.mov"), 4},  // 0.2 s
      {path("voice.avi"), path("voice.avi"), 4},
  };
  for (const Case &c : cases) {
    GFile *file = open(c.given);
    ASSERT_NE(file, nullptr) << c.given;
    EXPECT_EQ(file->type_code, GFILE_SOUND_ONLY) << c.given;
    EXPECT_STREQ(file->type_text, "Sound-only");
    EXPECT_EQ(file->name, c.opened);
    EXPECT_EQ(file->frames, c.frames) << c.given;
    EXPECT_EQ(file->output_frames, c.frames) << c.given;
    EXPECT_EQ(file->source_width, 4u);
    EXPECT_EQ(file->source_height, 4u);
    EXPECT_EQ(file->depth, 8u);
    EXPECT_EQ(file->has_sound, 1u);
    EXPECT_EQ(file->has_alpha, 0u);
    EXPECT_EQ(file->source_rate_numerator, 15u);
    EXPECT_EQ(file->source_rate_denominator, 1u);
    EXPECT_EQ(file->output_frame_time, -6666);
    EXPECT_GT(file->file_size, 0u);
    EXPECT_TRUE(messages.empty());
    GFileClose(file);
  }
}

TEST_F(GFileSoundOnlyTest, FramesAreBlackInBothOutputs) {
  for (uint32_t flags : {0u, 1u, 2u}) {
    GFile *file = GFileOpen(sound("w11025_8m.wav").c_str(), flags, 0, 0, 30, 1, 12, 8, 0, 0, 0, 0, 0, 0,
                            0, 0, 256, 0, 2, 2, nullptr, nullptr, record_message);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->output_frames, 8u);  // 4 frames at 15 a second, given at 30
    EXPECT_EQ(file->scaled_width, 12u);
    for (uint32_t k = 0; k <= file->output_frames; ++k) {
      ASSERT_EQ(GFileGet(file, 0, 0, 0, 100, 1.0f, 0), 1) << flags << " " << k;
      const uint32_t bytes = file->output_pitch * file->output_height;
      for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(file->output_buffer[i], 0) << flags << " byte " << i;
      if (flags != 0) {
        const uint8_t *colour = file->output_palette + file->output_buffer[0] * 3;
        EXPECT_EQ(colour[0] | colour[1] | colour[2], 0) << flags;
      }
    }
    EXPECT_EQ(file->end_reached, 1u);
    GFileClose(file);
  }
}

TEST_F(GFileSoundOnlyTest, WavesTheSoundReaderRefusesAreOpenErrors) {
  // A rate of 0 would give no length; the sound reader refuses it, and so does GFile.
  std::vector<uint8_t> wave = test::read_file(sound("w11025_8m.wav"));
  std::fill_n(wave.begin() + 24, 4, 0);  // the sample rate
  write("rate0.wav", wave);
  wave = test::read_file(sound("w11025_8m.wav"));
  wave[22] = 3;  // channels
  write("three.wav", wave);
  write("alaw.wav", test::read_file(sound("alaw.wav")));
  for (const char *name : {"rate0.wav", "alaw.wav", "three.wav"}) {
    EXPECT_EQ(open(path(name)), nullptr) << name;
    ASSERT_EQ(messages.size(), 1u) << name;
    EXPECT_EQ(messages[0], std::make_pair(TOV_MESSAGE_ERROR, "Error opening: " + path(name)));
  }
}

}  // namespace
}  // namespace tov
