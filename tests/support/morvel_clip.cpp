// Test-only maker of whole playable Morvel clips.
#include "morvel_clip.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "morvel_block_writer.h"
#include "morvel_sound_writer.h"
#include "morvel_writer.h"

namespace tov::test {
namespace {

// A picture of bands that scroll with the frame and a square that crosses the screen.
Picture clip_picture(const ClipSpec &spec, uint32_t frame) {
  Picture picture{spec.width, spec.height, std::vector<uint8_t>(size_t{spec.width} * spec.height)};
  const uint32_t box = spec.height / 3 + 4;
  // The square moves 4 pixels a frame and starts again at the left: in a 64x32 clip it is 14 wide,
  // so frame 13 puts it at 52 % 50 = 2. A picture no wider than the square keeps it at 0, which
  // also avoids a remainder by zero.
  const uint32_t box_x = spec.width > box ? frame * 4 % (spec.width - box) : 0;
  const uint32_t box_y = spec.height / 3;
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      // Bands use colours 16 to 205 and the square 1 to 8, so the two never merge. Band colours
      // depend on position and seed alone, so blocks outside the square in two successive frames
      // become skips.
      uint8_t colour = static_cast<uint8_t>(16 + ((x / 8 + y / 16 + spec.seed) % 64) * 3);
      if (x >= box_x && x < box_x + box && y >= box_y && y < box_y + box) colour = static_cast<uint8_t>(1 + frame % 8);
      picture.pixels[size_t{y} * spec.width + x] = colour;
    }
  }
  return picture;
}

// The phase comes from the sample's place in the whole track, not in the chunk, so successive
// chunks join without a click. Values stay between 88 and 168.
std::vector<uint8_t> tone(uint32_t rate, uint32_t first, uint32_t count) {
  std::vector<uint8_t> pcm(count);
  for (uint32_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(first + i) / rate;
    pcm[i] = static_cast<uint8_t>(128 + 40 * std::sin(2 * 3.14159265358979 * 440 * t));
  }
  return pcm;
}

}  // namespace

std::vector<uint8_t> clip_palette() {
  std::vector<uint8_t> rgb(768);
  for (uint32_t i = 0; i < 256; ++i) {
    // The remainders keep each component within 6 bits.
    rgb[i * 3] = static_cast<uint8_t>(i * 7 % 64);
    rgb[i * 3 + 1] = static_cast<uint8_t>(i % 64);
    rgb[i * 3 + 2] = static_cast<uint8_t>((255 - i) % 64);
  }
  // Only blue needs clearing: red and green are 0 already, while (255 - 0) % 64 is 63.
  rgb[2] = 0;  // colour 0, the colour of a cleared buffer, is black
  return rgb;
}

// Works in two passes, because the trees are shared by the whole file: all frames are planned
// first, then the trees are built from those plans, and only then is video data written.
std::vector<uint8_t> make_clip(const ClipSpec &spec) {
  MorvelFile file;
  file.width = spec.width;
  file.height = spec.height;
  file.frame_time = spec.frame_time;
  if (spec.sound_rate != 0) file.tracks[0] = track_word(spec.sound_rate, false, false);
  std::vector<VideoPlan> plans;
  Picture previous;
  for (uint32_t f = 0; f < spec.frames; ++f) {
    const Picture next = clip_picture(spec, f);
    plans.push_back(plan_from_pictures(f == 0 ? nullptr : &previous, next, true));
    previous = next;
  }
  // previous holds the last picture here. The ring's plan has to be added before the trees are
  // made, or its symbols might have no code.
  if (spec.ring) plans.push_back(plan_from_pictures(&previous, clip_picture(spec, 0), true));
  file.trees = plan_trees(plans);
  std::vector<PaletteCommand> palette;
  const std::vector<uint8_t> rgb = clip_palette();
  for (uint32_t i = 0; i < 256; ++i) palette.push_back(PaletteCommand::rgb(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
  // Either form becomes milliseconds: 40 stays 40, and -4000 units of 10 us is also 40.
  const double ms = spec.frame_time > 0 ? spec.frame_time : -spec.frame_time / 100.0;
  // The sound runs ahead of the picture by three quarters of a second (at least the
  // driver's pre-fill), as the compressor lays it out.
  const auto total = static_cast<uint32_t>(std::llround(spec.frames * ms * spec.sound_rate / 1000.0));
  // In samples: at 22050 per second the lead is 16537. With 40 ms frames the first frame then
  // carries 17419 samples and later ones 882, until the total is reached.
  const auto lead = spec.sound_rate * 3 / 4;
  uint32_t sample = 0;
  for (uint32_t f = 0; f < spec.frames; ++f) {
    Frame frame;
    if (f == 0) frame.palette = palette_chunk(palette);
    frame.video = write_video(plans[f], file.trees, true);
    if (spec.sound_rate != 0) {
      // The end is worked out from the start of the clip, so rounding does not add up from frame
      // to frame. Once it reaches total, the remaining frames get empty sound chunks; a clip
      // shorter than the lead has all its sound in frame 0.
      const auto end = std::min<uint32_t>(
          total, static_cast<uint32_t>(std::llround((f + 1) * ms * spec.sound_rate / 1000.0)) + lead);
      frame.sound[0] = raw_sound_chunk(tone(spec.sound_rate, sample, end - sample));
      sample = end;
    }
    file.frames.push_back(frame);
  }
  // The ring's plan was added last, so plans.back() is the right one. The frame gets neither
  // palette nor sound here, and spec.frames does not count it.
  if (spec.ring) {
    Frame ring;
    ring.video = write_video(plans.back(), file.trees, true);
    file.frames.push_back(ring);
    file.flags |= 1;
  }
  return write_morvel(file);
}

}  // namespace tov::test
