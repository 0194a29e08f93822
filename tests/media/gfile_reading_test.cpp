// GFile reading across its limits: the widest still, lists whose members convert their
// rate (with both a forced and an output rate, and with a skip into a member), and the
// palette of 8-bit AVI frames, which changes only where the file changes it.
#include <gtest/gtest.h>

#include <fstream>

#include "gfile_fixtures.h"
#include "tov_gfile.h"

namespace tov {
namespace {

using test::record_message;

class GFileReadingTest : public test::GFileTest {
 protected:
  // Opens name for true-colour output with the rates F and A and the range S to E.
  GFile *open(const std::string &name, uint32_t flags, int32_t f, int32_t a, int32_t s) const {
    return GFileOpen(path(name).c_str(), flags, f, f != 0 ? 1 : 0, a, a != 0 ? 1 : 0, 0, 0, 0, 0, 0, 0, s, 0, 0, 0, 256,
                     0, 0, 0, nullptr, nullptr, record_message);
  }
  // Delivers every output frame of file and keeps what seen tells of each (empty when a
  // frame is not delivered).
  static std::vector<uint32_t> deliver_all(GFile *file, uint32_t (*seen)(const GFile &)) {
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < file->output_frames; ++k) {
      if (GFileGet(file, 0, 0, 0, 100, 1.0f, 0) != 1) return {};
      values.push_back(seen(*file));
    }
    return values;
  }
  void write_list(const std::string &name, const std::vector<std::string> &members) const {
    std::ofstream out(path(name), std::ios::binary);
    for (const std::string &member : members) out << path(member) << "\r\n";
  }
};

TEST_F(GFileReadingTest, StillAsWideAsTheLimitIsDelivered) {
  test::write_still(path("wide.jpg"), ImageFormat::kJpeg, 16384, 2, 24);
  GFile *file = open("wide.jpg", 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->output_width, 16384u);
  test::messages.clear();
  EXPECT_EQ(GFileGet(file, 0, 0, 0, 100, 1.0f, 0), 1);
  EXPECT_TRUE(test::messages.empty() || test::messages.back().first != TOV_MESSAGE_ERROR);
  GFileClose(file);
}

// Every output frame comes from the member the open counted it in: an 8-wide still gives
// two frames at 60 frames per second (forced to 30), then a 4-wide one two more.
TEST_F(GFileReadingTest, ListWithForcedAndOutputRatesDeliversEveryMember) {
  test::write_still(path("wide.bmp"), ImageFormat::kBmp, 8, 8, 24);
  test::write_still(path("narrow.bmp"), ImageFormat::kBmp, 4, 4, 24);
  write_list("two.lst", {"wide.bmp", "narrow.bmp"});
  GFile *file = open("two.lst", 0, 30, 60, 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->output_frames, 4u);
  const auto width = [](const GFile &f) { return f.copied_width; };
  EXPECT_EQ(deliver_all(file, width), (std::vector<uint32_t>{8, 8, 4, 4}));
  GFileClose(file);
}

// A list's first frame inside a member that doubles its rate: the skip of two output
// frames is one source frame. Frames of the clip are grey levels 0, 40, 80 and 120.
TEST_F(GFileReadingTest, ListSkipIntoAMemberCountsItsOutputFrames) {
  write("clip.avi", test::avi_bytes(4, 2, 4, 15, 1));
  write_list("clip.lst", {"clip.avi"});
  GFile *file = open("clip.lst", 0, 0, 30, 3);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->output_frames, 6u);
  const auto grey = [](const GFile &f) { return uint32_t{f.output_buffer[0]}; };
  EXPECT_EQ(deliver_all(file, grey), (std::vector<uint32_t>{40, 40, 80, 80, 120, 120}));
  GFileClose(file);
}

// Palettes computed from an 8-bit AVI (8-bit mode 2) cover the frames up to the next
// palette the file sets: all three frames without one, two when the third frame brings
// a new palette.
TEST_F(GFileReadingTest, EightBitAviPaletteChangesOnlyWhereTheFileChangesIt) {
  const std::vector<uint8_t> pixels(8, 9);
  test::Bytes change;
  change.u8(9).u8(1).le16(0).u8(0x11).u8(0x22).u8(0x33).u8(0);
  struct Case {
    bool with_change;
    int32_t countdown;  // frames the first palette covers, minus one; 65535: the whole input
  } const cases[] = {{false, 65535}, {true, 1}};
  for (const Case &c : cases) {
    std::vector<test::AviChunkSpec> chunks = {{"00db", pixels}, {"00db", pixels}};
    if (c.with_change) chunks.push_back({"00pc", change.data});
    chunks.push_back({"00db", pixels});
    write("eight.avi", test::build_avi({{"vids", test::bitmap_format(4, 2, 8, 0, 256)}}, chunks));
    GFile *file = GFileOpen(path("eight.avi").c_str(), 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 2,
                            nullptr, nullptr, record_message);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(GFileGet(file, 0, 0, 0, 100, 1.0f, 0), 1);
    EXPECT_EQ(file->palette_countdown, c.countdown) << c.with_change;
    GFileClose(file);
  }
}

}  // namespace
}  // namespace tov
