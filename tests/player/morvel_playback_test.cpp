// Tests of the player-side decoder extensions: update rectangles, palette matching, the
// frame wait on a fake clock, switching sound off and on through a scripted driver, and
// the sound drivers' ring reader.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "morvel/morvel_sound_driver.h"
#include "player/morvel_playback.h"
#include "player/morvel_playback_state.h"
#include "player/player_blitter.h"
#include "support/morvel_scripted_driver.h"
#include "support/morvel_writer.h"
#include "tov_memory.h"

namespace tov::test {
namespace {

// A bare handle: no file, no ring, no tracks.
struct BareHandle {
  MorvHandle h{};
  BareHandle() {
    h.file = -1;
    // Zero would not do for "none": it is a valid track index, the one SoundTest uses.
    h.timing_track = -1;
    h.player_ext2 = -1;
  }
  // No MorvClose runs for a bare handle, so the playback state attached to it is released here,
  // while h still exists.
  ~BareHandle() { MorvReleasePlayback(&h); }
};

using Rects = std::vector<std::array<uint32_t, 4>>;  // x, y, width, height

// One band stands for 16 successive 4 x 4 blocks, counted through the picture without stopping at
// row ends. In a picture 208 wide a row has 52 blocks, so band 6 starts at block 96, which is
// block 44 of the second row: x = 176, y = 4. Only 8 blocks are left in that row, hence a width of
// 32.
TEST(MorvUpdateRects, BandMapsBecomeMergedAlignedRectangles) {
  struct Case {
    const char *name;
    uint32_t width, rows;        // the picture: pixels per row, decoded rows
    std::vector<uint8_t> bands;  // terminator included
    int kind;
    uint32_t left, top, flags, palette_changed;
    Rects rects;
  } cases[] = {
      {"rows merge within the waste budget", 64, 8, {1, 1, 0}, kUpdateRectList, 0, 0, 0, 0, {{0, 0, 64, 8}}},
      {"a gap costs more than a quarter", 256, 4, {1, 1, 0, 1, 0}, kUpdateRectList, 0, 0, 0, 0,
       {{0, 0, 128, 4}, {192, 0, 64, 4}}},
      {"bounding kind: one rectangle", 256, 4, {1, 1, 0, 1, 0}, kUpdateRectBounding, 0, 0, 0, 0, {{0, 0, 256, 4}}},
      {"no kind: nothing", 256, 4, {1, 1, 0, 1, 0}, kUpdateRectNone, 0, 0, 0, 0, {}},
      {"nothing changed", 64, 8, {0, 0, 0}, kUpdateRectList, 0, 0, 0, 0, {}},
      {"only the palette changed", 64, 8, {0, 0, 0}, kUpdateRectList, 0, 0, 0, 1, {{0, 0, 0, 0}}},
      {"only the palette, bounding kind", 64, 8, {0, 0, 0}, kUpdateRectBounding, 8, 8, 0, 1, {{0, 0, 0, 0}}},
      {"left edge moves down to 8 and the width up", 256, 4, {0, 1, 0, 0, 0}, kUpdateRectList, 4, 0, 0, 0,
       {{64, 0, 72, 4}}},
      {"never left of the picture", 256, 4, {1, 0, 0, 0, 0}, kUpdateRectList, 3, 0, 0, 0, {{3, 0, 64, 4}}},
      {"the width stays inside the picture", 208, 8, {0, 0, 0, 0, 0, 0, 1, 0}, kUpdateRectList, 4, 10, 0, 0,
       {{176, 14, 36, 4}}},
      {"doubled rows", 208, 8, {0, 0, 0, 0, 0, 0, 1, 0}, kUpdateRectList, 0, 10, kMorvOpenDoubled, 0,
       {{176, 18, 32, 8}}},
      {"interlaced rows", 64, 8, {1, 1, 0}, kUpdateRectList, 0, 1, kMorvOpenInterlaced, 0, {{0, 1, 64, 16}}},
  };
  FakeClock clock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // With left = 4 that same band covers x 180 to 212. The left edge goes down to 176 and the
    // width of 36 would round up to 40, but the picture ends at 4 + 208 = 212, so 36 stays.
    BareHandle bare;
    MorvHandle &h = bare.h;
    std::vector<uint8_t> bands = c.bands;
    MorvOutputDescriptor d{};
    d.band_map = bands.data();
    d.band_map_bytes = static_cast<uint32_t>(bands.size());
    d.rect.width = c.width;
    d.rect.height = c.rows;
    h.output = &d;
    h.header.width = c.width;
    h.left = c.left;
    h.top = c.top;
    h.flags = c.flags;
    // A palette change with no changed band still yields one rectangle, of size zero and without
    // the left and top offsets, so that a caller looping over rectangles gets one turn.
    h.palette_changed = c.palette_changed;
    for (int picture = 0; picture < 2; ++picture) {  // the state starts over with every picture
      // These two steps together start the scan of a new picture. Without them the second round
      // would get nothing, since a finished scan keeps answering 0, as the last check of the round
      // shows.
      morv_reset_changed_rects(&d);
      h.update_state = 1;
      Rects got;
      MorvRect rect{};
      // The limit of 20 ends the loop with a failed comparison if the scan never reports its end.
      while (got.size() < 20 && MorvNextUpdateRect(&h, c.kind, &rect) == 1) {
        got.push_back({rect.x, rect.y, rect.width, rect.height});
      }
      EXPECT_EQ(got, c.rects);
      EXPECT_EQ(MorvNextUpdateRect(&h, c.kind, &rect), 0);
    }
  }
}

// A row has 512 / 64 = 8 bands, so the set ones lie at x = 0, 128, 256 and 384 in both rows. Bands
// 0 and 8 share a full edge, yet the rectangles are expected one by one, the upper row first.
TEST(MorvUpdateRects, MoreThanFourRectanglesComeOutInOrder) {
  FakeClock clock;
  BareHandle bare;
  MorvHandle &h = bare.h;
  // Every other band of a 512-pixel row, over two rows: 8 separate rectangles.
  std::vector<uint8_t> bands = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
  MorvOutputDescriptor d{};
  d.band_map = bands.data();
  d.band_map_bytes = static_cast<uint32_t>(bands.size());
  d.rect.width = 512;
  d.rect.height = 8;
  h.output = &d;
  h.header.width = 512;
  morv_reset_changed_rects(&d);
  h.update_state = 1;
  std::vector<MorvRect> got;
  MorvRect rect{};
  while (got.size() < 20 && MorvNextUpdateRect(&h, kUpdateRectList, &rect) == 1) got.push_back(rect);
  ASSERT_EQ(got.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    // For i = 5 this gives x = 1 * 128 and y = 1 * 4, the second rectangle of the lower row.
    EXPECT_EQ(got[i].x, i % 4 * 128);
    EXPECT_EQ(got[i].y, i / 4 * 4);
  }
}

TEST(MorvUpdateRects, DecodingIntervalEndsAndBlitIntervalBegins) {
  FakeClock clock;
  BareHandle bare;
  MorvHandle &h = bare.h;
  h.video_start_time = 100;
  h.video_time = 7;
  clock.set(130);
  // The handle has no output to scan, so there is no rectangle to give, but the call still
  // switches the timing from decoding to blitting.
  EXPECT_EQ(MorvNextUpdateRect(&h, kUpdateRectList, nullptr), 0);
  // The 7 ms already tallied plus 130 - 100 = 30 ms for the interval that ends here; the start
  // time goes to 0 to mark it closed, so a second call adds nothing.
  EXPECT_EQ(h.video_time, 37u);
  EXPECT_EQ(h.video_start_time, 0u);
  EXPECT_EQ(h.blit_start_time, 130u);
  clock.set(150);
  MorvNextUpdateRect(&h, kUpdateRectList, nullptr);
  EXPECT_EQ(h.blit_start_time, 130u) << "the blit interval is open until the frame's times are tallied";
  EXPECT_EQ(MorvNextUpdateRect(nullptr, kUpdateRectList, nullptr), 0);
}

// Two rectangles join only when they share a whole edge, so that the union covers no extra pixels.
// After a join the result is tried again: in the chain case {64, 0, 128, 4} joins {0, 0, 64, 4},
// and only the resulting {0, 0, 128, 4} is wide enough to join {0, 4, 128, 8}.
TEST(MorvUpdateRects, NeighboursWithACommonEdgeAreJoined) {
  struct Case {
    const char *name;
    std::vector<MorvEdges> pending;  // the last one is the newest
    std::vector<MorvEdges> merged;
  } cases[] = {
      {"side by side", {{0, 0, 64, 8}, {64, 0, 128, 8}}, {{0, 0, 128, 8}}},
      {"side by side, newest on the left", {{64, 0, 128, 8}, {0, 0, 64, 8}}, {{0, 0, 128, 8}}},
      {"stacked", {{0, 0, 64, 4}, {0, 4, 64, 8}}, {{0, 0, 64, 8}}},
      {"stacked, newest above", {{0, 4, 64, 8}, {0, 0, 64, 4}}, {{0, 0, 64, 8}}},
      {"a partial edge is not enough", {{0, 0, 64, 4}, {0, 4, 72, 8}}, {{0, 0, 64, 4}, {0, 4, 72, 8}}},
      {"touching corners are not enough", {{0, 0, 64, 4}, {64, 4, 128, 8}}, {{0, 0, 64, 4}, {64, 4, 128, 8}}},
      {"the first neighbour found takes it", {{0, 0, 64, 4}, {64, 4, 128, 8}, {64, 0, 128, 4}},
       {{0, 0, 128, 4}, {64, 4, 128, 8}}},
      {"a chain collapses", {{0, 4, 128, 8}, {0, 0, 64, 4}, {64, 0, 128, 4}}, {{0, 0, 128, 8}}},
  };
  for (const Case &c : cases) {
    MorvPlaybackState s;
    s.pending_count = static_cast<uint32_t>(c.pending.size());
    std::copy(c.pending.begin(), c.pending.end(), s.pending);
    // The order of the list matters when the newest rectangle has two neighbours. {64, 0, 128, 4}
    // fits both the one to its left and the one below; the left one comes first in the list, and
    // the joined rectangle no longer matches the lower one's edge.
    MorvMergeUpdateRect(s);
    // Rects serves here as plain groups of four numbers: these are edges, not a position and a
    // size.
    Rects got, want;
    for (uint32_t i = 0; i < s.pending_count; ++i) {
      got.push_back({s.pending[i].left, s.pending[i].top, s.pending[i].right, s.pending[i].bottom});
    }
    for (const MorvEdges &e : c.merged) want.push_back({e.left, e.top, e.right, e.bottom});
    EXPECT_EQ(got, want) << c.name;
  }
}

// Display entries in the player's layout (blue, green, red, reserved) from RGB triples.
std::vector<uint8_t> display(const std::vector<std::array<uint8_t, 3>> &colours) {
  std::vector<uint8_t> out;
  for (const auto &c : colours) out.insert(out.end(), {c[2], c[1], c[0], 0});
  return out;
}

TEST(MorvMatchPalette, ColoursTryTheirOwnSlotThenTheNearestFromThere) {
  uint8_t palette[768] = {};
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * i] = r;
    palette[3 * i + 1] = g;
    palette[3 * i + 2] = b;
  };
  set(1, 100, 100, 100);  // own slot agrees but for the two low bits
  set(2, 10, 200, 30);    // nearest is entry 0
  set(5, 50, 50, 50);     // entries 0 and 2 equally near; the search starts at 1
  set(6, 255, 0, 0);
  const std::vector<uint8_t> entries = display({{52, 50, 50}, {103, 101, 102}, {48, 50, 50}, {200, 200, 200}});
  uint8_t map[256];
  // The 6 is the excluded colour. It lies beyond the 4 display entries and still maps to itself,
  // because it is not matched at all.
  morv_match_colours(palette, entries.data(), 4, kPaletteLayoutBgrx, 6, map);
  EXPECT_EQ(map[1], 1) << "no search when the own slot agrees in the top six bits";
  // 5 mod 4 is 1, so the order is 1, 2, 3, 0. Entries 2 and 0 both differ by 2 in red alone; 2 is
  // met first and only a strictly nearer entry would replace it.
  EXPECT_EQ(map[5], 2) << "ties keep the earlier entry in search order, from i mod count";
  EXPECT_EQ(map[6], 6) << "the excluded colour keeps its index";
  EXPECT_EQ(map[0], 2) << "black: 0 tried first, then the strictly nearer 2";

  // With the video's own palette on display every colour keeps its index.
  std::vector<std::array<uint8_t, 3>> same(256);
  for (int i = 0; i < 256; ++i) same[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  const std::vector<uint8_t> identical = display(same);
  // 1000 is no colour index, so nothing is excluded. Many of these colours are the same black, and
  // they keep their own index only because the own slot is tried before any search.
  morv_match_colours(palette, identical.data(), 256, kPaletteLayoutBgrx, 1000, map);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], i);
}

// The colour the trees now draw for the file's colour 0 (what a frame starts from).
uint32_t drawn_for_zero(const MorvHandle *h) { return h->trees->recent[kMorvColourTree].reset_value >> 16 & 0xFF; }

TEST(MorvMatchPalette, TreesAreRemappedWhenUsedColoursMoveAndBackWhenTheyReturn) {
  MorvelFile file;
  for (int i = 0; i < 2; ++i) {
    Frame frame;
    frame.video = pattern_bytes(16, 1);
    file.frames.push_back(frame);
  }
  const std::vector<uint8_t> bytes = write_morvel(file);
  MorvHandle *h = MorvOpen(MorvSource::memory(bytes.data(), bytes.size()), 0, 0);
  ASSERT_NE(h, nullptr);
  // Every colour differs from the others in the top six bits of some component.
  std::vector<std::array<uint8_t, 3>> colours(256);
  for (int i = 0; i < 256; ++i) {
    // Red wraps after 64 colours, and green then tells the groups apart: colour 1 is (4, 0, 0) and
    // colour 65 is (4, 64, 0). Without such distinct colours a match could settle on another
    // index.
    colours[i] = {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(i / 64 * 64), 0};
    std::memcpy(h->palette + 3 * i, colours[i].data(), 3);
  }
  uint8_t used[256] = {};
  MorvMarkTreeColors(h->trees, used);
  // A precondition for the checks below: they watch colour 0 alone, and a remap concerns the
  // colours the trees use.
  ASSERT_EQ(used[0], 1) << "the sample trees use colour 0";

  const std::vector<uint8_t> same = display(colours);
  // Every used colour c finds itself one entry further on.
  std::vector<std::array<uint8_t, 3>> shifted(256);
  // Colour 0 now sits in entry 1, while entry 0 holds colour 255, (252, 192, 0), so the own slot
  // fails and the search has to move.
  for (int i = 0; i < 256; ++i) shifted[(i + 1) % 256] = colours[i];
  const std::vector<uint8_t> moved = display(shifted);

  MorvMatchPalette(h, same.data(), 256, kPaletteLayoutBgrx, 1000);
  EXPECT_EQ(drawn_for_zero(h), 0u) << "nothing moves, nothing is remapped";
  // The count is larger than the 256 entries the buffer holds, so it has to be capped before
  // anything is read.
  MorvMatchPalette(h, moved.data(), 300, kPaletteLayoutBgrx, 1000);
  EXPECT_EQ(drawn_for_zero(h), 1u);
  // The match has to start from the file's colours, not from the trees as last remapped, or the
  // way back to 0 would be lost.
  MorvMatchPalette(h, same.data(), 256, kPaletteLayoutBgrx, 1000);
  EXPECT_EQ(drawn_for_zero(h), 0u) << "back to the file's colours";

  MorvMatchPalette(h, moved.data(), 0, kPaletteLayoutBgrx, 1000);  // no entries: nothing happens
  MorvMatchPalette(h, nullptr, 256, kPaletteLayoutBgrx, 1000);
  EXPECT_EQ(drawn_for_zero(h), 0u);
  MorvMatchPalette(nullptr, same.data(), 256, kPaletteLayoutBgrx, 1000);
  // The playback state is found through the handle, so it goes first, while the handle is still
  // open.
  MorvReleasePlayback(h);
  MorvClose(h);
}

// Due times advance by frame_time from the previous due time, not from the moment of the call, so
// small delays do not add up. At 1500 the frame due at 1120 is long past; counting on from there
// would rush many frames, so the schedule restarts at 1500.
TEST(MorvFrameWait, WithoutSoundTheClockAndFrameTimeDecide) {
  FakeClock clock;
  BareHandle bare;
  MorvHandle &h = bare.h;
  h.frame_time = 4000;  // 40 ms
  struct Step {
    uint64_t ms;
    bool clear_mark;  // a frame was parsed before this call
    int wait;
  } steps[] = {
      {1000, false, 1},  // the first call starts the clock: due at 1040
      {1039, false, 1},
      {1040, false, 0},  // due; the next at 1080
      {1041, false, 0},  // the wait mark holds until the next frame is parsed
      {1041, true, 1},
      {1080, false, 0},
      {1500, true, 0},   // far behind: the next frame counts from now, due at 1540
      {1539, true, 1},
      {1540, false, 0},
      // Hours later the 10 us clock passes 2^31 without going wrong.
      {7ull * 3600 * 1000, true, 0},
      {7ull * 3600 * 1000 + 39, true, 1},
      {7ull * 3600 * 1000 + 40, true, 0},
  };
  for (const Step &s : steps) {
    clock.set(s.ms);
    // Clearing the mark stands in for parsing a frame. While it is set the call answers 0 at once
    // and does not move the due time again.
    if (s.clear_mark) h.wait_mark = 0;
    EXPECT_EQ(MorvFrameWait(&h), s.wait) << "at " << s.ms;
  }
  h.read_error = 1;
  // With the mark cleared and the next frame due only 40 ms later, the call would otherwise wait,
  // so the 0 can come only from the read error.
  h.wait_mark = 0;
  EXPECT_EQ(MorvFrameWait(&h), 0) << "a read error never waits";
  EXPECT_EQ(MorvFrameWait(nullptr), 0);
}

// The ring starts out consistent: 20 bytes lie between the read position at 10 and the write
// position at 30, and bytes_buffered says the same. The tests change the state by
// MorvSetSoundActive and work out their numbers from these values.
class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.installed());
    driver.reset();
    // The filler differs from the silence value 0x80, so each byte overwritten with silence can be
    // told from one left alone.
    ring.assign(100, 0x11);
    track.ring_start = ring.data();
    track.ring_end = ring.data() + ring.size();
    track.ring_size = 100;
    track.read_position = ring.data() + 10;
    track.write_position = ring.data() + 30;
    track.bytes_buffered.store(20);
    track.bytes_written = 500;
    track.prefill_target = 40;
    track.expected_base = 300;
    track.expected_fraction = 2048;
    track.late_threshold = 10000;
    h.timing_track = 0;
    h.sound_tracks[0] = &track;
    // Not 0, because turning the sound on at frame 0 takes a path of its own.
    h.frame_index = 5;
  }
  void TearDown() override {
    driver.refuse_open = true;
    // The handle points at track, and track into ring, so the release comes here, before the
    // fixture's members are destroyed.
    MorvReleasePlayback(&h);
  }

  ScriptedSoundDriver &driver = ScriptedSoundDriver::instance();
  std::vector<uint8_t> ring;
  MorvSoundTrack track{};
  MorvHandle h{};
};

TEST_F(SoundTest, OffDropsTheBufferedSound) {
  EXPECT_EQ(MorvSetSoundActive(&h, 0), 1);
  EXPECT_EQ(h.sound_off, 1u);
  EXPECT_EQ(driver.count("off", &track), 1u);
  EXPECT_EQ(track.read_position, track.write_position);
  EXPECT_EQ(track.bytes_buffered.load(), 0u);
  // The 20 dropped bytes are taken back from the total, 500 - 20, as if they had never been
  // written.
  EXPECT_EQ(track.bytes_written, 480u);
  EXPECT_EQ(MorvSetSoundActive(&h, 0), 1);
  EXPECT_EQ(driver.count("off", &track), 1u) << "already off";
}

TEST_F(SoundTest, OnInALaterFrameRestartsOnePrefillOfSilenceAhead) {
  MorvSetSoundActive(&h, 0);
  // Sound went off in frame 5. A different frame number on return means the bytes in the ring are
  // stale and must be overwritten with silence.
  h.frame_index = 7;
  driver.set_played(&track, 1234);
  track.ran_dry.store(1);
  EXPECT_EQ(MorvSetSoundActive(&h, 1), 1);
  EXPECT_EQ(h.sound_off, 0u);
  EXPECT_EQ(driver.count("on", &track), 1u);
  // 40 bytes behind the write position at 30: wrapped back to 90.
  EXPECT_EQ(track.read_position, ring.data() + 90);
  for (size_t i = 0; i < ring.size(); ++i) EXPECT_EQ(ring[i], (i >= 90 || i < 30) ? 0x80 : 0x11) << i;
  EXPECT_EQ(track.bytes_buffered.load(), 40u);
  // Off left 480, and the 40 bytes of silence count as written.
  EXPECT_EQ(track.bytes_written, 520u);
  // Timing restarts from what the driver has played so far, so the silent stretch does not count
  // as delay.
  EXPECT_EQ(track.expected_base, 1234u);
  EXPECT_EQ(track.expected_fraction, 0u);
  // The old expected_fraction is taken off the threshold before it is cleared, which keeps the
  // threshold in step with the new zero point.
  EXPECT_EQ(track.late_threshold, 10000u - 2048u);
  EXPECT_EQ(track.ran_dry.load(), 0u);
  EXPECT_EQ(MorvSetSoundActive(&h, 1), 1);
  EXPECT_EQ(driver.count("on", &track), 1u) << "already on";
}

TEST_F(SoundTest, OnInTheSameFrameKeepsTheSound) {
  track.sixteen_bit = 1;
  MorvSetSoundActive(&h, 0);
  EXPECT_EQ(MorvSetSoundActive(&h, 1), 1);
  EXPECT_EQ(track.read_position, ring.data() + 90);
  EXPECT_EQ(ring, std::vector<uint8_t>(100, 0x11)) << "no silence written";
  // A whole prefill is reclaimed, not just the 20 bytes that were buffered before: the read
  // position is 90, not the earlier 10.
  EXPECT_EQ(track.bytes_buffered.load(), 40u);
}

TEST_F(SoundTest, OnAtTheFirstFrameOnlyResetsTheTiming) {
  MorvSetSoundActive(&h, 0);
  h.frame_index = 0;
  h.late_latch = 1;
  uint8_t *read = track.read_position;
  EXPECT_EQ(MorvSetSoundActive(&h, 1), 1);
  // Still at 30, where switching off left it: at frame 0 no prefill is made behind the write
  // position.
  EXPECT_EQ(track.read_position, read);
  EXPECT_EQ(track.expected_base, 0u);
  EXPECT_EQ(track.expected_fraction, 0u);
  EXPECT_EQ(h.late_latch, 0u);
}

TEST_F(SoundTest, WithoutATimingTrackOrHandle) {
  h.timing_track = -1;
  EXPECT_EQ(MorvSetSoundActive(&h, 0), 1);
  // The call reports success but records nothing, since there is no track to silence.
  EXPECT_EQ(h.sound_off, 0u);
  EXPECT_EQ(MorvSetSoundActive(nullptr, 1), 0);
}

TEST_F(SoundTest, FrameWaitFollowsThePlayedSound) {
  FakeClock clock;
  track.expected_base = 1000;
  // The fraction counts in 1/1024, so the expected position is 1000 + 4 = 1004. A frame waits
  // while the played position plus 8 is below that: 995 gives 1003 and waits, 996 gives 1004 and
  // is due.
  track.expected_fraction = 4 * 1024;
  struct Case {
    uint32_t played;
    uint32_t latch, off;
    int wait;
    uint32_t latch_after;
  } cases[] = {
      {995, 1, 0, 1, 1},  // 995 + 8 < 1004
      {996, 1, 0, 0, 0},  // due: the latch is cleared
      {0, 0, 0, 0, 0},    // no latch: not waiting
      {0, 1, 1, 0, 1},    // sound off: not waiting
  };
  for (const Case &c : cases) {
    driver.set_played(&track, c.played);
    h.late_latch = c.latch;
    h.sound_off = c.off;
    EXPECT_EQ(MorvFrameWait(&h), c.wait) << "played " << c.played;
    // The latch is cleared only when the frame falls due by the sound; with the sound off it stays
    // set.
    EXPECT_EQ(h.late_latch, c.latch_after) << "played " << c.played;
  }
}

TEST(MorvRingRead, CopiesAcrossTheWrap) {
  std::vector<uint8_t> ring(10);
  for (int i = 0; i < 10; ++i) ring[i] = static_cast<uint8_t>(i);
  uint8_t *start = ring.data(), *end = ring.data() + 10;
  struct Case {
    size_t read;
    uint32_t count;
    std::vector<uint8_t> bytes;
    size_t after;
  } cases[] = {
      {2, 3, {2, 3, 4}, 5},
      {7, 3, {7, 8, 9}, 0},  // reaching the end exactly wraps
      {7, 5, {7, 8, 9, 0, 1}, 2},
      {10, 2, {0, 1}, 2},    // at the end: starts over
      {4, 0, {}, 4},
      {3, 25, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}, 3},  // never more than the ring holds
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> out(12, 0xFF);
    // The count is cut to the ring's 10 bytes, which also keeps a request for 25 inside the 12
    // bytes of out. A full turn from 3 ends at 3 again.
    uint8_t *after = MorvRingRead(out.data(), start + c.read, start, end, c.count);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(c.bytes.size())), c.bytes)
        << "read " << c.read << " count " << c.count;
    EXPECT_EQ(after, start + c.after) << "read " << c.read << " count " << c.count;
  }
  uint8_t out[4];
  // A read position past the end comes back unchanged, unlike one exactly at the end, which is
  // taken as the start.
  EXPECT_EQ(MorvRingRead(out, end + 1, start, end, 2), end + 1) << "outside the ring: nothing";
}

}  // namespace
}  // namespace tov::test
