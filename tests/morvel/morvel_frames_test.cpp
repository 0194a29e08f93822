// Tests of Morvel frame decoding: every output form against the per-pixel reference,
// both bit readers, the band map, refused buffers, short streams and the late test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "morvel_files.h"
#include "morvel_reference.h"
#include "morvel_video_files.h"

namespace tov::test {
namespace {

constexpr uint8_t kFill = 0xE7;

// Restores the reader choice a test changed.
class ReaderChoice {
 public:
  explicit ReaderChoice(bool wide) : before_(MorvSwitchMMX(2)) { MorvSwitchMMX(wide ? 1 : 0); }
  ~ReaderChoice() { MorvSwitchMMX(before_); }

 private:
  int before_;
};

struct FormCase {
  const char *name;
  uint32_t flags;
};
constexpr FormCase kForms[] = {{"8-bit", 0}, {"555", kMorvOutput555}, {"565", kMorvOutput565}};

// Layouts: from the file's header, or forced by open flags over it.
struct LayoutCase {
  const char *name;
  uint32_t header_flags;
  uint32_t open_flags;
  bool interlaced;
  bool doubled;
};
constexpr LayoutCase kLayouts[] = {
    {"plain", 0, 0, false, false},
    {"interlaced", 2, 0, true, false},
    {"doubled", 4, 0, false, true},
    {"neither (6)", 6, 0, false, false},
    {"forced interlaced", 0, kMorvOpenInterlaced, true, false},
    {"forced doubled", 2, kMorvOpenDoubled, false, true},
    {"forced neither", 4, kMorvOpenLayoutMask, false, false},
};

BufferForm buffer_form(const VideoFixture &fixture, uint32_t flags, bool displayed_twice) {
  BufferForm form;
  form.bytes_per_pixel = (flags & kMorvOutputDepthMask) != 0 ? 2 : 1;
  form.bottom_up = (flags & kMorvOutputBottomUp) != 0;
  form.flags = flags;
  form.left = 3;
  form.top = 2;
  form.pitch = static_cast<int32_t>((form.left + fixture.file.width + 5) * form.bytes_per_pixel + 1);
  form.rows = form.top + fixture.file.height * (displayed_twice ? 2 : 1) + 3;
  return form;
}

// Decodes every frame of an open file into a guarded buffer and checks the buffer and
// the band map against the reference after each frame. Returns the last buffer.
std::vector<uint8_t> check_frames(const VideoFixture &fixture, MorvHandle *h, const BufferForm &form, bool interlaced,
                                  bool doubled, const std::string &what) {
  std::vector<uint8_t> buffer(form.bytes(), kFill);
  std::vector<uint8_t> expected = buffer;
  MorvSetOutputBuffer(h, form.left, form.top, form.pitch, form.rows, buffer.data() + form.guard, form.flags);
  EXPECT_NE(h->output, nullptr) << what;
  if (h->output == nullptr) return buffer;
  ReferencePicture picture(fixture.per_row, fixture.rows);
  const bool is565 = (form.flags & kMorvOutputDepthMask) == kMorvOutput565;
  for (size_t f = 0; f < fixture.plans.size(); ++f) {
    EXPECT_EQ(MorvDecodeFrame(h), 0);
    reference_draw(fixture.plans[f], fixture.version4, picture);
    reference_paint(expected, form, interlaced, doubled, picture, reference_words(fixture.palettes[f], is565));
    EXPECT_EQ(buffer, expected) << what << ", frame " << f;
    if (buffer != expected) return buffer;
    const std::vector<uint8_t> bands(h->output->band_map, h->output->band_map + picture.bands.size());
    EXPECT_EQ(bands, picture.bands) << what << ", frame " << f;
    MorvAdvanceFrame(h);
  }
  return buffer;
}

TEST(MorvelFrames, EveryFormLayoutAndReaderMatchesTheReference) {
  for (bool version4 : {false, true}) {
    for (const LayoutCase &layout : kLayouts) {
      // 40 pixels: 10 blocks a row, so bands span row ends; 60 blocks, a partial last band.
      const VideoFixture fixture = make_video_fixture(version4, 42, 24, layout.header_flags, version4 ? 7 : 8);
      for (const FormCase &depth : kForms) {
        for (uint32_t bottom_up : {0u, 1u}) {
          for (OpenForm open : {OpenForm::kMemory, OpenForm::kName, OpenForm::kDescriptorAtOffset}) {
            std::vector<uint8_t> results[2];
            for (bool wide : {false, true}) {
              ReaderChoice choice(wide);
              const std::string what = std::string(version4 ? "MRV4 " : "MRV2 ") + layout.name + " " + depth.name +
                                       (bottom_up != 0 ? " bottom-up " : " top-down ") + form_name(open) +
                                       (wide ? " wide" : " plain");
              OpenedFile file(fixture.bytes, open, layout.open_flags, 0);
              ASSERT_NE(file.handle, nullptr) << what;
              const BufferForm form = buffer_form(fixture, depth.flags | bottom_up, layout.interlaced || layout.doubled);
              results[wide] = check_frames(fixture, file.handle, form, layout.interlaced, layout.doubled, what);
            }
            EXPECT_EQ(results[0], results[1]);
          }
        }
      }
    }
  }
}

// Large random clips through the ring (frame data well past what is read whole),
// both readers byte for byte, with deep codes from skewed symbol counts.
TEST(MorvelFrames, LargeRandomClipsDecodeAlikeOnBothReaders) {
#ifdef NDEBUG
  const uint32_t frames = 8;
#else
  const uint32_t frames = 3;
#endif
  TestRandom random(99);
  VideoFixture fixture;
  fixture.per_row = 160 / 4;
  fixture.rows = 120 / 4;
  fixture.file.width = 160;
  fixture.file.height = 120;
  std::vector<std::vector<PaletteCommand>> palettes(frames);
  palettes[0] = full_palette(random);
  Picture previous = random_picture(random, 160, 120, nullptr, 100);
  fixture.plans.push_back(plan_from_pictures(nullptr, previous, true));
  for (uint32_t f = 1; f < frames; ++f) {
    Picture next = random_picture(random, 160, 120, &previous, f % 2 == 0 ? 90 : 10);
    fixture.plans.push_back(plan_from_pictures(&previous, next, true, f % 3 == 0));
    previous = next;
  }
  finish_fixture(fixture, palettes);
  for (const FormCase &depth : kForms) {
    std::vector<uint8_t> results[2];
    for (bool wide : {false, true}) {
      ReaderChoice choice(wide);
      OpenedFile file(fixture.bytes, OpenForm::kName, 0, 0);
      ASSERT_NE(file.handle, nullptr);
      ASSERT_EQ(file.handle->flags & kMorvOpenReadAll, 0u) << "the clip should be read through the ring";
      results[wide] = check_frames(fixture, file.handle, buffer_form(fixture, depth.flags, false), false, false,
                                   std::string(depth.name) + (wide ? " wide" : " plain"));
    }
    EXPECT_EQ(results[0], results[1]) << depth.name;
  }
}

// A full tree with codes of up to 40 bits, longer than either reader's buffer holds
// after a symbol's top-up: both readers reload while they walk.
TEST(MorvelFrames, CodesLongerThanTheBufferDecode) {
  std::vector<std::pair<uint32_t, unsigned>> lengths;
  for (unsigned i = 1; i <= 40; ++i) lengths.push_back({0x100 + i, i});
  lengths.push_back({0x200, 40});
  VideoFixture fixture;
  fixture.file.width = 16;
  fixture.file.height = 8;
  fixture.per_row = 4;
  fixture.rows = 2;
  VideoPlan plan;
  PlanRun full = plan_run(BlockType::kFull, 8);
  for (uint32_t k = 0; k < 8; ++k) {
    std::vector<uint16_t> block;
    for (uint32_t i = 0; i < 8; ++i) block.push_back(static_cast<uint16_t>(0x100 + 33 + (k + i) % 8));
    block[k % 8] = 0x200;
    full.blocks.push_back(block);
  }
  plan.runs.push_back(full);
  fixture.plans.push_back(plan);
  fixture.file.trees = plan_trees(fixture.plans);
  fixture.file.trees[2] = make_tree16(tree_from_lengths(lengths), {0x7777, 0x7777, 0x7777});
  TestRandom random(5);
  const std::vector<PaletteCommand> commands = full_palette(random);
  Frame frame;
  frame.palette = palette_chunk(commands);
  frame.video = write_video(plan, fixture.file.trees, true);
  fixture.file.frames.push_back(frame);
  fixture.bytes = write_morvel(fixture.file);
  fixture.palettes.push_back(apply_palette_commands({}, commands));
  for (bool wide : {false, true}) {
    ReaderChoice choice(wide);
    OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
    ASSERT_NE(file.handle, nullptr);
    check_frames(fixture, file.handle, buffer_form(fixture, 0, false), false, false, wide ? "wide" : "plain");
  }
}

// Recent values: a run value equal to slot 0 changes nothing, one from slot 1 moves to
// slot 0 (and slot 2 then equals slot 0).
TEST(MorvelFrames, RecentValueEscapesYieldTheSlots) {
  const uint16_t red = 3 | 0 << 2 | 5 << 8;   // one solid block of colour 5
  const uint16_t skip = 2;                     // one skipped block
  const uint16_t blue = 3 | 0 << 2 | 9 << 8;  // one solid block of colour 9
  VideoFixture fixture;
  fixture.file.width = 32;
  fixture.file.height = 4;
  fixture.per_row = 8;
  fixture.rows = 1;
  VideoPlan plan;
  auto run = [](uint16_t value, std::optional<uint16_t> coded) {
    PlanRun r;
    r.type = static_cast<BlockType>(value & 3);
    r.length = 1;
    r.colour = static_cast<uint8_t>(value >> 8);
    r.coded_as = coded;
    return r;
  };
  // Slots after each: [red 0 0] [red 0 0] [skip red 0] [red skip red] [blue red skip]
  // [skip blue red] [red skip blue] [skip red blue].
  plan.runs = {run(red, red),   run(red, 0x7770),  run(skip, skip),   run(red, 0x7771),
               run(blue, blue), run(skip, 0x7772), run(red, 0x7772), run(skip, 0x7771)};
  fixture.plans.push_back(plan);
  fixture.file.trees = plan_trees(fixture.plans);
  fixture.file.trees[3] = make_tree16(
      tree_from_codes({{red, "00"}, {skip, "01"}, {blue, "10"}, {0x7770, "110"}, {0x7771, "1110"}, {0x7772, "1111"}}),
      {0x7770, 0x7771, 0x7772});
  Frame frame;
  frame.video = write_video(plan, fixture.file.trees, true);
  fixture.file.frames.push_back(frame);
  fixture.bytes = write_morvel(fixture.file);
  fixture.palettes.push_back({});
  for (bool wide : {false, true}) {
    ReaderChoice choice(wide);
    OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
    ASSERT_NE(file.handle, nullptr);
    const std::vector<uint8_t> buffer =
        check_frames(fixture, file.handle, buffer_form(fixture, 0, false), false, false, wide ? "wide" : "plain");
    // Row 0 of the picture, after the guard and the offset.
    const BufferForm form = buffer_form(fixture, 0, false);
    const uint8_t *row = buffer.data() + form.guard + size_t(form.pitch) * form.top + form.left;
    const uint8_t colours[8] = {5, 5, kFill, 5, 9, kFill, 5, kFill};
    for (int b = 0; b < 8; ++b) EXPECT_EQ(row[4 * b], colours[b]) << "block " << b;
  }
}

// A stream that stops short (truncated video, the file image exactly that long) reads
// nothing past the frame and still completes the picture with zero bits.
TEST(MorvelFrames, ShortStreamsStayInsideTheFrame) {
  const VideoFixture fixture = make_video_fixture(true, 40, 24, 0, 3);
  MorvelFile cut = fixture.file;
  for (Frame &frame : cut.frames) frame.video.resize(frame.video.size() / 3);
  const std::vector<uint8_t> bytes = write_morvel(cut);
  for (bool wide : {false, true}) {
    ReaderChoice choice(wide);
    // An exact-size heap copy, so any read past the image's end is an overflow.
    auto image = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(image.get(), bytes.data(), bytes.size());
    MorvHandle *h = MorvOpen(MorvSource::memory(image.get(), bytes.size()), 0, 0);
    ASSERT_NE(h, nullptr);
    const BufferForm form = buffer_form(fixture, kMorvOutput565, false);
    std::vector<uint8_t> buffer(form.bytes(), kFill);
    MorvSetOutputBuffer(h, form.left, form.top, form.pitch, form.rows, buffer.data() + form.guard, form.flags);
    for (size_t f = 0; f < cut.frames.size(); ++f) {
      MorvDecodeFrame(h);
      MorvAdvanceFrame(h);
    }
    for (size_t i = 0; i < form.guard; ++i) {
      ASSERT_EQ(buffer[i], kFill);
      ASSERT_EQ(buffer[buffer.size() - 1 - i], kFill);
    }
    MorvClose(h);
  }
}

// Pictures without a whole block draw nothing and read nothing.
TEST(MorvelFrames, PicturesWithoutAWholeBlockDrawNothing) {
  for (auto [width, height] : {std::pair{3u, 40u}, std::pair{40u, 3u}, std::pair{0u, 0u}}) {
    MorvelFile file;
    file.width = width;
    file.height = height;
    Frame frame;
    frame.video = {0xFF, 0xFF, 0xFF, 0xFF};
    file.frames.push_back(frame);
    const std::vector<uint8_t> bytes = write_morvel(file);
    OpenedFile opened(bytes, OpenForm::kMemory, 0, 0);
    ASSERT_NE(opened.handle, nullptr);
    std::vector<uint8_t> buffer(64 * 64, kFill);
    MorvSetOutputBuffer(opened.handle, 0, 0, 64, 64, buffer.data(), 0);
    ASSERT_NE(opened.handle->output, nullptr);
    EXPECT_EQ(MorvDecodeFrame(opened.handle), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64 * 64, kFill));
    EXPECT_EQ(opened.handle->output->band_map[0], 0);
    MorvRect rect{};
    EXPECT_EQ(MorvNextChangedRect(opened.handle->output, &rect), 0);
  }
}

// Buffers the picture does not fit, and unknown flag bits, leave no descriptor: the
// frame then decodes sound only and the buffer stays as it was.
TEST(MorvelFrames, BuffersThePictureDoesNotFitAreRefused) {
  const VideoFixture fixture = make_video_fixture(true, 40, 24, 0, 4);  // 40 x 24
  struct Case {
    const char *name;
    uint32_t left, top;
    int32_t pitch;
    uint32_t rows, flags;
    bool accepted;
  } cases[] = {
      {"exact fit", 0, 0, 40, 24, 0, true},
      {"exact fit at an offset", 2, 3, 42, 27, 0, true},
      {"exact fit 16-bit bottom-up", 1, 1, 82, 25, kMorvOutput565 | 1, true},
      {"pitch one short", 0, 0, 39, 24, 0, false},
      {"16-bit pitch one short", 0, 0, 79, 24, kMorvOutput555, false},
      {"left pushes past the row", 1, 0, 40, 24, 0, false},
      {"one row short", 0, 0, 40, 23, 0, false},
      {"top pushes past the bottom", 0, 1, 40, 24, 0, false},
      {"bottom-up, top pushes past", 0, 1, 40, 24, 1, false},
      {"left wrapped from a negative centre", 0xFFFFFFF0u, 0, 40, 24, 0, false},
      {"top wrapped from a negative centre", 0, 0xFFFFFFF0u, 40, 24, 0, false},
      {"zero pitch", 0, 0, 0, 24, 0, false},
      {"negative pitch", 0, 0, -40, 24, 0, false},
      {"undefined flag bit 1", 0, 0, 40, 24, 2, false},
      {"undefined flag bit 24", 0, 0, 40, 24, 0x01000000, false},
      {"16-bit size without a colour format", 0, 0, 80, 24, 0x40000000, false},
  };
  for (const Case &c : cases) {
    OpenedFile file(fixture.bytes, OpenForm::kMemory, 0, 0);
    ASSERT_NE(file.handle, nullptr);
    const size_t bytes = c.pitch > 0 ? size_t(c.pitch) * c.rows : 64;
    std::vector<uint8_t> buffer(bytes + 128, kFill);
    // A descriptor from an earlier good buffer is dropped by a refused one too.
    std::vector<uint8_t> earlier(40 * 24);
    MorvSetOutputBuffer(file.handle, 0, 0, 40, 24, earlier.data(), 0);
    MorvSetOutputBuffer(file.handle, c.left, c.top, c.pitch, c.rows, buffer.data() + 64, c.flags);
    EXPECT_EQ(file.handle->output != nullptr, c.accepted) << c.name;
    MorvDecodeFrame(file.handle);
    for (size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(buffer[i], kFill) << c.name;
      ASSERT_EQ(buffer[buffer.size() - 1 - i], kFill) << c.name;
    }
    if (!c.accepted) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kFill)) << c.name;
    }
  }
}

// The late test against a stand-in for the sound driver.
struct FakeTiming {
  static inline bool had_sound = true;
  static inline uint64_t played = 0;
  static inline uint64_t threshold = 1000;
  static inline int sound_calls = 0;
  static void decode_sound(MorvHandle *h) {
    ++sound_calls;
    if (h->frame_time != 0) h->late_latch = 1;
  }
  static bool positions(const MorvHandle *, int, uint64_t *p, uint64_t *t) {
    *p = played;
    *t = threshold;
    return had_sound;
  }
};

TEST(MorvelFrames, LateFramesSkipThePictureUnlessAskedNotTo) {
  const MorvFrameSoundHooks hooks{FakeTiming::decode_sound, FakeTiming::positions};
  morv_set_frame_sound_hooks(&hooks);
  const VideoFixture fixture = make_video_fixture(true, 40, 24, 0, 5);
  struct Case {
    const char *name;
    uint32_t open_flags;
    int32_t timing_track;
    uint32_t sound_off;
    bool had_sound;
    uint64_t played;
    bool frame_time;
    int late;
    bool drawn;
  } cases[] = {
      {"on time", 0, 0, 0, true, 999, true, 0, true},
      {"late at the threshold", 0, 0, 0, true, 1000, true, 1, false},
      {"late, never skip", kMorvOpenNeverSkip, 0, 0, true, 5000, true, 1, true},
      {"no timing track", 0, -1, 0, true, 5000, true, 0, true},
      {"sound off", 0, 0, 1, true, 5000, true, 0, true},
      {"no sound this frame", 0, 0, 0, false, 5000, true, 0, true},
      {"no frame time", 0, 0, 0, true, 5000, false, 0, true},
  };
  for (const Case &c : cases) {
    MorvelFile file = fixture.file;
    file.frame_time = c.frame_time ? 40 : 0;
    OpenedFile opened(write_morvel(file), OpenForm::kMemory, c.open_flags, 0);
    MorvHandle *h = opened.handle;
    ASSERT_NE(h, nullptr);
    h->timing_track = c.timing_track;
    h->sound_off = c.sound_off;
    FakeTiming::had_sound = c.had_sound;
    FakeTiming::played = c.played;
    std::vector<uint8_t> buffer(40 * 24, kFill);
    MorvSetOutputBuffer(h, 0, 0, 40, 24, buffer.data(), 0);
    FakeTiming::sound_calls = 0;
    EXPECT_EQ(MorvDecodeFrame(h), c.late) << c.name;
    EXPECT_EQ(FakeTiming::sound_calls, 1) << c.name;
    EXPECT_EQ(buffer != std::vector<uint8_t>(buffer.size(), kFill), c.drawn) << c.name;
    EXPECT_EQ(h->frames_skipped, c.drawn ? 0u : 1u) << c.name;
    EXPECT_EQ(h->update_state, c.drawn ? 1u : 0u) << c.name;
    EXPECT_EQ(h->late_latch, c.frame_time && c.late == 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(h->frames_decoded, 1u) << c.name;
  }
  morv_set_frame_sound_hooks(nullptr);
}

}  // namespace
}  // namespace tov::test
