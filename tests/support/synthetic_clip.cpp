// Synthetic clip scenes, drawn per pixel from a smooth texture.
#include "support/synthetic_clip.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tov::test {

namespace {

// Draws any frame of a clip directly from its arguments, without drawing the ones before it. The
// frame number picks a scene and the time t within it; each pixel then gets one grey value, mostly
// from a smooth texture, which put turns into four bytes. Particles are placed first but painted
// last, over the finished background.
double texture(double x, double y) {
  return 128 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + 40 * std::sin((x + y) * 0.05);
}

// Scene starts as shares of the clip, in thirtieths.
enum Scene { kScroll, kRotate, kGrain, kParticles, kText, kFade, kCut, kSceneCount };
constexpr uint32_t kSceneStart[kSceneCount + 1] = {0, 6, 12, 16, 20, 24, 28, 30};

struct Particle {
  double x, y, dx, dy, radius;
};

}  // namespace

std::vector<uint8_t> synthetic_clip_frame(uint32_t width, uint32_t height, uint32_t frame, uint32_t frame_count,
                                          uint32_t seed) {
  unsigned scene = 0;
  while (scene + 1 < kSceneCount && uint64_t{frame} * 30 >= uint64_t{kSceneStart[scene + 1]} * frame_count) ++scene;
  // Rounds up, so first is the earliest frame the loop above assigns to the scene, and last is one
  // past its end. In a clip of 10 frames kRotate covers frames 2 and 3.
  const uint32_t first = static_cast<uint32_t>((uint64_t{kSceneStart[scene]} * frame_count + 29) / 30);
  const uint32_t last = static_cast<uint32_t>((uint64_t{kSceneStart[scene + 1]} * frame_count + 29) / 30);
  const double t = frame - first, progress = t / std::max(1u, last - first);
  const double cx = width / 2.0, cy = height / 2.0;
  std::mt19937 random(seed * 7919u + frame);

  std::vector<Particle> particles;
  if (scene == kParticles) {
    // Seeded without the frame number, so each frame draws the same starts and speeds and only t
    // moves the particles. The generator named random does include it, which makes the grain
    // change.
    std::mt19937 placement(seed);
    const unsigned count = std::max(4u, width * height / 2048);
    for (unsigned i = 0; i < count; ++i) {
      Particle p{};
      p.x = static_cast<double>(placement() % width);
      p.y = static_cast<double>(placement() % height);
      p.dx = static_cast<double>(placement() % 9) - 4;
      p.dy = static_cast<double>(placement() % 7) + 1;
      p.radius = 1.5 + static_cast<double>(placement() % 4);
      // fmod keeps the sign of its argument; the added 4 widths keep x from going negative while a
      // particle drifts left. dy is at least 1 and needs no such shift.
      p.x = std::fmod(p.x + p.dx * t + 4.0 * width, width);
      p.y = std::fmod(p.y + p.dy * t, height);
      particles.push_back(p);
    }
  }

  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  // The colours of a pixel follow from one grey value v.
  auto put = [&](uint32_t x, uint32_t y, double v) {
    const double red = 255 - v * 0.8 + (x % 16) * 4;
    uint8_t *pixel = &pixels[(size_t{y} * width + x) * 4];
    // Clamped first, since converting a double outside the byte's range is undefined. The fourth
    // byte is an integer and simply wraps.
    pixel[0] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    pixel[1] = static_cast<uint8_t>(std::clamp(v * 0.9 + 10, 0.0, 255.0));
    pixel[2] = static_cast<uint8_t>(std::clamp(red, 0.0, 255.0));
    pixel[3] = static_cast<uint8_t>(x * 3 + y);
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double v = 0;
      switch (scene) {
        case kScroll:
          v = texture(x + 3.0 * t, y + t);
          break;
        case kRotate: {
          const double angle = 0.5 * progress, scale = 1.0 + 0.4 * progress;
          // Dividing by scale samples a smaller area around the centre, so the picture grows as it
          // turns.
          const double u = (x - cx) / scale, w = (y - cy) / scale;
          v = texture(u * std::cos(angle) - w * std::sin(angle) + cx, u * std::sin(angle) + w * std::cos(angle) + cy);
          break;
        }
        case kGrain:
          v = texture(x + 18.0, y + 6.0) + static_cast<double>(random() % 25) - 12;
          break;
        case kParticles:
          v = texture(x + 18.0, y + 6.0) * 0.6;
          break;
        case kText: {
          const uint32_t f = frame - first + 20;
          const bool stroke =
              ((x / 3 + y / 4 + f) % 5 == 0 && y % 12 < 9 && x % 10 < 7) || (y % 12 == 10 && x < 8 * f % 80);
          v = stroke ? 230 : 40;
          break;
        }
        case kFade:
          // t + 1 makes the last frame of the scene reach the full fade, 1 - 0.88 = 0.12 of the
          // brightness.
          v = texture(x + 18.0, y + 6.0) * (1.0 - 0.88 * (t + 1) / std::max(1u, last - first));
          break;
        default:
          v = ((x / 8 + y / 8) % 2 == 0 ? 200 : 60) + (x * y) % 7;
          break;
      }
      put(x, y, v);
    }
  }
  for (const Particle &p : particles) {
    // The box is one pixel wider than the whole part of the radius, so it holds the full disc, and
    // is cut at the picture's edges.
    const auto reach = static_cast<int>(p.radius) + 1, px = static_cast<int>(p.x), py = static_cast<int>(p.y);
    for (int y = std::max(0, py - reach); y <= std::min(static_cast<int>(height) - 1, py + reach); ++y) {
      for (int x = std::max(0, px - reach); x <= std::min(static_cast<int>(width) - 1, px + reach); ++x) {
        const double dx = x - p.x, dy = y - p.y;
        if (dx * dx + dy * dy < p.radius * p.radius) put(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 250);
      }
    }
  }
  return pixels;
}

}  // namespace tov::test
