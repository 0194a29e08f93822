// The SFile record as callers read it: its leading fields sit where the record's layout
// puts them, and an open that leaves rate, bits or channels to the source tells in its
// output format what the reads will deliver.
#include <gtest/gtest.h>

#include <cstddef>

#include "sound_test_util.h"
#include "tov_sound.h"

namespace {

using tov::test::sound_fixture;

TEST(SFileRecord, LeadingFieldsInTheirPlaces) {
  struct Field {
    const char *name;
    size_t offset, expected;
  } const fields[] = {
      {"name", offsetof(SFile, name), 0},
      {"type", offsetof(SFile, type), 128},
      {"end flag", offsetof(SFile, end_flag), 256},
      {"output rate", offsetof(SFile, out.rate), 260},
      {"output bits", offsetof(SFile, out.bits), 264},
      {"output channels", offsetof(SFile, out.channels), 268},
      {"output frame bytes", offsetof(SFile, out.frame_bytes), 272},
      {"output frames", offsetof(SFile, out_frames), 280},
      {"source rate", offsetof(SFile, src.rate), 288},
      {"source frame bytes", offsetof(SFile, src.frame_bytes), 300},
  };
  for (const Field &f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

TEST(SFileRecord, OutputFormatTellsWhatTheSourceGives) {
  struct Case {
    uint32_t rate, bits, channels;  // as asked (0: the source's)
    SFileFormat expected;
  } const cases[] = {
      {0, 0, 0, {22050, 16, 1, 2}},
      {11025, 0, 0, {11025, 16, 1, 2}},
      {0, 8, 2, {22050, 8, 2, 2}},
      {0, 12, 3, {22050, 16, 1, 2}},  // widths and counts it cannot give keep the source's
  };
  for (const Case &c : cases) {
    SFile *s = SFileOpen(sound_fixture("w22050_16m.wav").c_str(), c.rate, c.bits, c.channels, 0, 0, 0, 0, 0, 0,
                         nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->type, "Wave");
    EXPECT_EQ(s->end_flag, 0u);
    EXPECT_EQ(s->out.rate, c.expected.rate) << c.rate;
    EXPECT_EQ(s->out.bits, c.expected.bits) << c.bits;
    EXPECT_EQ(s->out.channels, c.expected.channels) << c.channels;
    EXPECT_EQ(s->out.frame_bytes, c.expected.frame_bytes);
    EXPECT_EQ(s->src.rate, 22050u);
    EXPECT_EQ(s->src.bits, 16u);
    EXPECT_EQ(s->src.channels, 1u);
    SFileClose(s);
  }
}

}  // namespace
