// Tests of the Morvel output descriptor: its fields per form, changed rectangles from
// band maps, colour words, tree colour remapping and the wide-reader switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "morvel_files.h"
#include "morvel_reference.h"
#include "morvel_test_util.h"
#include "morvel_video_files.h"
#include "support/failing_memory.h"

namespace tov::test {
namespace {

// Turns a list of rectangles into one line of text, so that a failed comparison prints both lists
// in readable form. An empty list gives an empty string.
std::string describe(const std::vector<MorvRect> &rects) {
  std::string text;
  for (const MorvRect &r : rects) {
    text += "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
            std::to_string(r.height) + "} ";
  }
  return text;
}

// A band is 16 blocks, 64 pixels by 4 rows, counted across row ends. At width 208 a row has 52
// blocks, so band 3 holds blocks 48 to 63: four end row 0 (x 192, width 16) and twelve start row 1
// (width 48). With band 5 marked too, row 1's rectangle runs on through unmarked band 4 to x 176.
// Two runs in one row otherwise stay separate, as in the 256-wide case.
TEST(MorvelOutput, ChangedRectanglesFromBandMaps) {
  struct Case {
    const char *name;
    uint32_t width, height;
    std::vector<uint8_t> bands;  // terminator included
    std::vector<MorvRect> rects;
  } cases[] = {
      {"nothing changed", 64, 8, {0, 0, 0}, {}},
      {"every band", 64, 8, {1, 1, 0}, {{0, 0, 64, 4}, {0, 4, 64, 4}}},
      {"two runs in a row", 256, 4, {1, 1, 0, 1, 0}, {{0, 0, 128, 4}, {192, 0, 64, 4}}},
      {"band across a row end", 208, 8, {0, 0, 0, 1, 0, 0, 0, 0}, {{192, 0, 16, 4}, {0, 4, 48, 4}}},
      {"marked band after an unmarked one joins it", 208, 8, {0, 0, 0, 1, 0, 1, 0, 0},
       {{192, 0, 16, 4}, {0, 4, 176, 4}}},
      {"continuing into a marked band", 208, 8, {0, 0, 0, 1, 1, 0, 0, 0}, {{192, 0, 16, 4}, {0, 4, 112, 4}}},
      {"last band", 208, 8, {0, 0, 0, 0, 0, 0, 1, 0}, {{176, 4, 32, 4}}},
      {"band over two narrow rows", 32, 12, {1, 0, 0}, {{0, 0, 32, 4}, {0, 4, 32, 4}}},
      {"band over two narrow rows, then the third", 32, 12, {1, 1, 0}, {{0, 0, 32, 4}, {0, 4, 32, 4}, {0, 8, 32, 4}}},
  };
  for (const Case &c : cases) {
    MorvOutputDescriptor d{};
    std::vector<uint8_t> bands = c.bands;
    d.band_map = bands.data();
    // The size counts the terminator byte, which the case lists carry as their last entry.
    d.band_map_bytes = static_cast<uint32_t>(bands.size());
    d.rect.width = c.width;
    d.rect.height = c.height;
    for (int pass = 0; pass < 2; ++pass) {  // a new picture starts the walk over
      morv_reset_changed_rects(&d);
      // The cap of 20 rectangles makes a walk that never returns 0 fail the comparison below
      // instead of looping forever.
      std::vector<MorvRect> got;
      MorvRect rect{};
      while (got.size() < 20 && MorvNextChangedRect(&d, &rect) == 1) got.push_back(rect);
      EXPECT_EQ(describe(got), describe(c.rects)) << c.name;
      EXPECT_EQ(MorvNextChangedRect(&d, &rect), 0) << c.name << ": the walk stays done";
    }
  }
}

// The rectangles of a decoded picture cover every drawn pixel.
// The rectangles of a decoded picture cover every drawn pixel. On a picture whose width
// and height are not multiples of 4 the walk covers the whole blocks only, as the band map
// does: the remainder columns and rows are never drawn, so they are never reported.
TEST(MorvelOutput, DecodedPicturesReportTheirChangedAreas) {
  for (const auto &[width, height] : {std::pair{208u, 20u}, {211u, 23u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    // Integer division drops the remainder: 211 x 23 gives 208 x 20, the same walked area as the
    // first size.
    const uint32_t walked_width = width / 4 * 4, walked_height = height / 4 * 4;
    const VideoFixture fixture = make_video_fixture(true, width, height, 0, 11);
    OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
    ASSERT_NE(file.handle, nullptr);
    std::vector<uint8_t> buffer(size_t{width} * height);
    MorvSetOutputBuffer(file.handle, 0, 0, static_cast<int32_t>(width), height, buffer.data(), 0);
    ASSERT_NE(file.handle->output, nullptr);
    EXPECT_EQ(file.handle->output->rect.width, walked_width);
    EXPECT_EQ(file.handle->output->rect.height, walked_height);
    MorvRect rect{};
    EXPECT_EQ(MorvNextChangedRect(file.handle->output, &rect), 0) << "nothing decoded yet";
    ReferencePicture picture(width / 4, height / 4);
    for (size_t f = 0; f < fixture.plans.size(); ++f) {
      MorvDecodeFrame(file.handle);
      reference_draw(fixture.plans[f], true, picture);
      // Starts empty for each frame, so rectangles reported for an earlier frame can't hide a
      // missing one.
      std::vector<uint8_t> covered(picture.drawn.size(), 0);
      while (MorvNextChangedRect(file.handle->output, &rect) == 1) {
        // These bounds are asserted before the marking loops because covered is only walked_width
        // by walked_height bytes; a rectangle past them would index outside it.
        ASSERT_LE(rect.x + rect.width, walked_width);
        ASSERT_LE(rect.y + rect.height, walked_height);
        for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
          for (uint32_t x = rect.x; x < rect.x + rect.width; ++x) covered[size_t{y} * walked_width + x] = 1;
        }
      }
      for (size_t i = 0; i < covered.size(); ++i) {
        // The check goes one way only: a drawn pixel must be covered, but a covered one need not
        // be drawn, since a band is reported whole even if just one of its 16 blocks changed.
        ASSERT_TRUE(picture.drawn[i] == 0 || covered[i] != 0) << "frame " << f << " pixel " << i;
      }
      // Skipped blocks mark no band, so a frame made of skips alone must report no rectangle at
      // all, not merely harmless ones.
      if (f == 3) {
        EXPECT_EQ(covered, std::vector<uint8_t>(covered.size(), 0)) << "the skip-only frame";
      }
      MorvAdvanceFrame(file.handle);
    }
  }
}

// Memory running out for the output descriptor: the handle is left without one, with
// the trace line, and a later call with memory sets it up.
TEST(MorvelOutput, DescriptorAllocationFailure) {
  const VideoFixture fixture = make_video_fixture(true, 64, 16, 0, 3);
  OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
  ASSERT_NE(file.handle, nullptr);
  // Two bytes per pixel, so the same buffer also serves the 16-bit call below with its pitch of
  // 128.
  std::vector<uint8_t> buffer(64 * 16 * 2);
  ::testing::internal::CaptureStderr();
  {
    // The inner scope confines the failing allocator to this one call; the retry further down runs
    // after it is gone.
    const FailingMemory memory(0);
    MorvSetOutputBuffer(file.handle, 0, 0, 64, 16, buffer.data(), 0);
  }
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(file.handle->output, nullptr);
  EXPECT_NE(trace.find("MorvSetOutputBuffer: couldn't allocate the output descriptor"), std::string::npos) << trace;
  MorvDecodeFrame(file.handle);  // draws nowhere
  MorvSetOutputBuffer(file.handle, 0, 0, 64, 16, buffer.data(), 0);
  ASSERT_NE(file.handle->output, nullptr);
  // Switching to 16-bit output: a new descriptor, whose allocation may fail in turn.
  {
    // The 8-bit descriptor set up above is in place when this allocation fails. The handle must
    // end with no output rather than keep the old descriptor for a buffer of another format.
    const FailingMemory memory(0);
    MorvSetOutputBuffer(file.handle, 0, 0, 128, 16, buffer.data(), kMorvOutput565);
  }
  EXPECT_EQ(file.handle->output, nullptr);
}

TEST(MorvelOutput, DescriptorFieldsPerForm) {
  // Both sizes equal the whole bands plus 32: 640 x 480 is 160 x 120 = 19200 blocks, 1200 bands,
  // so 1232; 208 x 200 is 52 x 50 = 2600 blocks, 162 whole bands, so 194.
  EXPECT_EQ(MorvBandMapSize(640, 480), 1232u);
  EXPECT_EQ(MorvBandMapSize(208, 200), 194u);

  struct Case {
    const char *name;
    const char *signature;
    uint32_t width, height, header_flags, open_flags, flags;
    int32_t pitch;
    uint32_t rows, top, left;
    // The shown height doubles for doubled and interlaced files while block_rows still follows the
    // stored height: 320 x 200 doubled shows 400 lines but has 200 / 4 = 50 block rows.
    uint32_t shown_height, block_rows;
    // Steps in bytes, negative for bottom-up output. Doubled 320 x 200 at pitch 320: a block spans
    // 8 lines, so the advance to the next block row is 8 * 320 less the 320 bytes already walked.
    // Going from a block's last line to the top of its right neighbour takes 7 lines back and 4
    // bytes forward, hence 7 * 320 - 4. At 16 bits those 4 pixels are 8 bytes, and interlacing
    // doubles the stride to skip every other line.
    ptrdiff_t stride, advance, fill_back, block_back;
    size_t destination;  // offset into the buffer
    uint8_t form_byte, y_doubling;
  } cases[] = {
      {"doubled 320x200", "MRV2", 320, 200, 4, 0, 0, 320, 400, 0, 0, 400, 50, 320, 8 * 320 - 320, 7 * 320, 7 * 320 - 4, 0,
       0, 1},
      {"bottom-up 640x480", "MRV4", 640, 480, 0, 0, 1, 640, 480, 0, 0, 480, 120, -640, 4 * -640 - 640, 3 * -640,
       3 * -640 - 4, 640 * 479, 2, 0},
      {"interlaced 565 at an offset", "MRV4", 64, 16, 2, 0, kMorvOutput565, 200, 40, 3, 5, 32, 4, 400,
       4 * 400 - 2 * 64, 3 * 400, 3 * 400 - 8, 3 * 200 + 10, 0xC2, 0},
      {"forced doubled 555 bottom-up", "MRV2", 64, 16, 0, kMorvOpenDoubled, kMorvOutput555 | 1, 128, 40, 2, 0, 32, 4,
       -128, 8 * -128 - 128, 7 * -128, 7 * -128 - 8, 128 * 37, 0x80, 1},
  };
  for (const Case &c : cases) {
    MorvelFile file;
    file.signature = c.signature;
    file.width = c.width;
    file.height = c.height;
    file.flags = c.header_flags;
    file.frames.resize(1);
    file.frames[0].video = {0, 0, 0, 0};
    OpenedFile opened(write_morvel(file), OpenForm::kMemory, c.open_flags, 0);
    MorvHandle *h = opened.handle;
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(h->header.height, c.shown_height) << c.name;
    std::vector<uint8_t> buffer(size_t(c.pitch) * c.rows);
    // Taken before the descriptor exists, so the checks below can show that it is charged in full
    // and given back in full.
    const uint32_t allocated_before = h->bytes_allocated;
    MorvSetOutputBuffer(h, c.left, c.top, c.pitch, c.rows, buffer.data(), c.flags);
    const MorvOutputDescriptor *d = h->output;
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->form_kind, 1) << c.name;
    EXPECT_EQ(d->form_byte, c.form_byte) << c.name;
    EXPECT_EQ(d->y_doubling, c.y_doubling) << c.name;
    EXPECT_EQ(d->blocks_per_row, c.width / 4) << c.name;
    EXPECT_EQ(d->block_rows, c.block_rows) << c.name;
    EXPECT_EQ(d->row_stride, c.stride) << c.name;
    EXPECT_EQ(d->row_advance, c.advance) << c.name;
    EXPECT_EQ(d->fill_step_back, c.fill_back) << c.name;
    EXPECT_EQ(d->block_step_back, c.block_back) << c.name;
    EXPECT_EQ(d->destination - buffer.data(), static_cast<ptrdiff_t>(c.destination)) << c.name;
    EXPECT_EQ(h->left, c.left) << c.name;
    EXPECT_EQ(h->top, c.top) << c.name;
    EXPECT_EQ(h->palette16 != nullptr, (c.flags & kMorvOutputDepthMask) != 0) << c.name;
    EXPECT_EQ(h->bytes_allocated, allocated_before + h->output_size) << c.name;
    // A null buffer drops the descriptor, and the allocation count must return to its value before
    // the first call.
    MorvSetOutputBuffer(h, 0, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(h->output, nullptr) << c.name;
    EXPECT_EQ(h->bytes_allocated, allocated_before) << c.name;
  }
}

// A later buffer reuses a large enough descriptor and keeps its colour words; a move
// to a new descriptor takes them along.
TEST(MorvelOutput, NewBuffersKeepTheColourWords) {
  const VideoFixture fixture = make_video_fixture(true, 40, 24, 0, 12);
  OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
  MorvHandle *h = file.handle;
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> first(80 * 24), second(90 * 30);
  // 40 pixels of 2 bytes make the pitch of 80.
  MorvSetOutputBuffer(h, 0, 0, 80, 24, first.data(), kMorvOutput565);
  MorvDecodeFrame(h);
  const std::array<uint16_t, 256> words = reference_words(fixture.palettes[0], true);
  // Decoding the first frame has filled the colour words from its palette; 256 words of 2 bytes
  // are 512 bytes.
  ASSERT_EQ(std::memcmp(h->palette16, words.data(), 512), 0);
  const MorvOutputDescriptor *before = h->output;
  MorvSetOutputBuffer(h, 5, 6, 90, 30, second.data(), kMorvOutput565 | 1);
  EXPECT_EQ(h->output, before) << "reused";
  EXPECT_EQ(std::memcmp(h->palette16, words.data(), 512), 0);
  EXPECT_EQ(h->output->destination, second.data() + 90 * (30 - 6 - 1) + 10);
}

// Each field keeps the top bits of its component. 0x12, 0x34, 0x56 gives 2, 6, 10 in 555 (0x08CA),
// but green keeps six bits in 565 and becomes 13 (0x11AA). The last two cases sit on either side
// of the cut: 7, 3, 7 vanishes, while green 4 shows up only in 565.
TEST(MorvelOutput, PaletteToColourWords) {
  struct Case {
    uint8_t r, g, b;
    uint16_t w555, w565;
  } cases[] = {
      {0, 0, 0, 0x0000, 0x0000},   {255, 255, 255, 0x7FFF, 0xFFFF}, {0x12, 0x34, 0x56, 0x08CA, 0x11AA},
      {255, 0, 0, 0x7C00, 0xF800}, {0, 255, 0, 0x03E0, 0x07E0},     {0, 0, 255, 0x001F, 0x001F},
      {7, 3, 7, 0x0000, 0x0000},   {8, 4, 8, 0x0401, 0x0821},
  };
  // The converters fill all 256 words, so entries past the cases stay black and are not compared.
  uint8_t palette[768] = {};
  for (size_t i = 0; i < std::size(cases); ++i) {
    palette[3 * i] = cases[i].r;
    palette[3 * i + 1] = cases[i].g;
    palette[3 * i + 2] = cases[i].b;
  }
  uint16_t w555[256], w565[256];
  MorvPaletteTo555(w555, palette);
  MorvPaletteTo565(w565, palette);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(w555[i], cases[i].w555) << i;
    EXPECT_EQ(w565[i], cases[i].w565) << i;
  }
}

// Remapping twice applies the second map to the file's colours: mono colours, full
// pixels and solid colours all change, mono masks do not.
TEST(MorvelOutput, RemappedTreesDrawMappedColours) {
  const VideoFixture fixture = make_video_fixture(true, 40, 24, 0, 13);
  uint8_t first[256], second[256];
  for (int i = 0; i < 256; ++i) {
    first[i] = static_cast<uint8_t>(255 - i);
    // The factor 7 is odd, so no two colours share a result and a mix-up shows. Colour 10 must
    // become 73; mapping the already mapped 245 would give 182 instead.
    second[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  }
  for (bool wide : {false, true}) {
    // The switch takes no handle and so is shared by the whole process; it is set before the file
    // is opened, and both readers must draw the same pixels.
    MorvSwitchMMX(wide ? 1 : 0);
    OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
    MorvHandle *h = file.handle;
    ASSERT_NE(h, nullptr);
    MorvRemapTreeColors(h->trees, first);
    MorvRemapTreeColors(h->trees, second);
    std::vector<uint8_t> buffer(40 * 24, 0);
    MorvSetOutputBuffer(h, 0, 0, 40, 24, buffer.data(), 0);
    ReferencePicture picture(10, 6);
    for (size_t f = 0; f < fixture.plans.size(); ++f) {
      MorvDecodeFrame(h);
      reference_draw(fixture.plans[f], true, picture);
      // Compares the whole buffer, so the first frame has to draw every block: an untouched pixel
      // stays 0, whereas second[0] is 3.
      for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], second[picture.pixels[i]]) << "frame " << f;
      MorvAdvanceFrame(h);
    }
  }
  // Turns the shared switch back on for the tests that follow.
  MorvSwitchMMX(1);
}

TEST(MorvelOutput, MarkTreeColoursFindsEveryColourTheTreesCanDraw) {
  // The first tree holds mono masks, so 0x0F and 0x33 must not be reported. Both bytes count in
  // the next two trees. In the last, the type tree, the high byte is a colour only when the low
  // two bits are 3: 0x0503 gives 5, while 0x0602 and 0x0701 add neither 6 nor 7.
  std::array<Tree16, 4> trees = {make_tree16(tree_from_lengths({{0x0F0F, 1}, {0x3333, 1}})),
                                 make_tree16(tree_from_lengths({{0x0201, 1}, {0x0403, 1}})),
                                 make_tree16(tree_from_lengths({{0x1111, 1}, {0x2A22, 1}})),
                                 make_tree16(tree_from_lengths({{0x0503, 1}, {0x0602, 2}, {0x0701, 2}}))};
  BuiltTrees built = build_trees(trees);
  ASSERT_TRUE(built.ok);
  uint8_t used[256] = {};
  MorvMarkTreeColors(&built.block(), used);
  std::vector<int> colours;
  for (int i = 0; i < 256; ++i) {
    if (used[i] != 0) colours.push_back(i);
  }
  // 0 comes from the reserved recent-value positions, which hold value 0 until a frame uses them.
  EXPECT_EQ(colours, (std::vector<int>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x11, 0x22, 0x2A}));
}

TEST(MorvelOutput, SwitchTurnsTheWideReaderOffAndOn) {
  // Asking for the wide reader returns 1 only where it can be used, so the rest of the test adapts
  // to the machine.
  const bool available = MorvSwitchMMX(1) == 1;
  EXPECT_EQ(MorvDetectMMX(), available ? 2 : 1);
  EXPECT_EQ(MorvSwitchMMX(0), 0);
  EXPECT_EQ(MorvDetectMMX(), 1);
  EXPECT_EQ(morv_use_wide_reader(), false);
  // A value other than 0 and 1 changes nothing and returns the current state, which is off here.
  EXPECT_EQ(MorvSwitchMMX(7), 0) << "only asks";
  EXPECT_EQ(MorvSwitchMMX(1), available ? 1 : 0);
  EXPECT_EQ(morv_use_wide_reader(), available);
}

}  // namespace
}  // namespace tov::test
