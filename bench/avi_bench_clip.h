// The 640×480 AVI clips of the AVI benchmarks: 16 frames of a moving picture with smooth
// ramps and hard edges, as camera or rendered video has, in each kind the writer makes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/avi/avi_writer.h"

namespace tov::bench {

inline constexpr int32_t kClipWidth = 640;
inline constexpr int32_t kClipHeight = 480;
inline constexpr uint32_t kClipFrames = 16;

// Frame number frame of the picture as 32-bit pixels (blue, green, red, alpha).
inline std::vector<uint8_t> clip_picture(uint32_t frame) {
  std::vector<uint8_t> p(kClipWidth * kClipHeight * 4);
  for (int32_t y = 0; y < kClipHeight; ++y)
    for (int32_t x = 0; x < kClipWidth; ++x) {
      uint8_t *q = &p[(static_cast<size_t>(y) * kClipWidth + x) * 4];
      q[0] = static_cast<uint8_t>(x / 3 + frame * 4);
      q[1] = static_cast<uint8_t>(((x / 40 + y / 40) & 1) ? 200 : 40);
      q[2] = static_cast<uint8_t>(y / 2 + frame);
      q[3] = 255;
    }
  return p;
}

// The clip of one kind, written on first use and removed when the process ends.
inline const std::string &avi_clip(media::AviVideoKind kind) {
  static std::string paths[3];
  std::string &path = paths[static_cast<int>(kind)];
  if (!path.empty()) return path;
  path = "/tmp/avi_bench_clip_" + std::to_string(getpid()) + "_" + std::to_string(static_cast<int>(kind)) + ".avi";
  media::AviWriterSettings settings;
  settings.width = kClipWidth;
  settings.height = kClipHeight;
  settings.kind = kind;
  settings.jpeg_quality = 85;
  std::string error;
  auto writer = media::AviWriter::create(path.c_str(), settings, error);
  for (uint32_t f = 0; f < kClipFrames; ++f) {
    const auto p = clip_picture(f);
    writer->put_frame({kClipWidth, kClipHeight, 32, kClipWidth * 4, p.data(), nullptr}, error);
  }
  writer->close(error);
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit([] {
      for (const std::string &name : paths)
        if (!name.empty()) unlink(name.c_str());
    });
  }
  return path;
}

}  // namespace tov::bench
