// Small inputs of every kind GFile reads, written into a test folder by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "avi_test_builder.h"
#include "media/image/image.h"
#include "movie_test_files.h"
#include "support/flic_rla_builders.h"
#include "support/morvel_writer.h"
#include "support/vemo_file_writer.h"

namespace tov::test {

// A scratch folder of the GFile tests, removed with what it holds.
class GFileScratch {
 public:
  GFileScratch() {
    char pattern[] = "/tmp/tov_gfile_test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~GFileScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A test with a scratch folder of its own: path names a file in it, write fills one.
class GFileTest : public ::testing::Test {
 protected:
  GFileScratch dir;
  std::string path(const std::string &name) const { return dir.file(name); }
  void write(const std::string &name, const std::vector<uint8_t> &bytes) const { write_file(path(name), bytes); }
};

// Every message a GFile sent, with its kind.
inline std::vector<std::pair<int32_t, std::string>> messages;

inline uint8_t record_message(const char *text, int32_t kind) {
  messages.emplace_back(kind, text != nullptr ? text : "");
  return 0;
}

// A still picture of width × height: 8-bit (a ramp through a grey palette) or 24-bit.
inline void write_still(const std::string &name, ImageFormat format, uint32_t width, uint32_t height, uint32_t bits) {
  Image image;
  if (!image_allocate(image, width, height, bits)) std::abort();
  for (int i = 0; i < 256; ++i) image.palette[i][0] = image.palette[i][1] = image.palette[i][2] = static_cast<uint8_t>(i);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < image.pitch; ++x) image.pixels[y * image.pitch + x] = static_cast<uint8_t>(x * 7 + y * 3);
  const int setting = format == ImageFormat::kJpeg ? 90 : 0;
  if (!image_save(format, name.c_str(), image, setting)) std::abort();
  image_free(image);
}

inline std::vector<uint8_t> flic_bytes(uint16_t width, uint16_t height, uint32_t frames, uint32_t speed) {
  FlicHeader header;
  header.width = width;
  header.height = height;
  header.speed = speed;
  return build_flic(header, std::vector<FlicFrame>(frames));
}

inline std::vector<uint8_t> morvel_bytes(uint32_t width, uint32_t height, uint32_t frames, int32_t frame_time) {
  MorvelFile file;
  file.width = width;
  file.height = height;
  file.frame_time = frame_time;
  for (uint32_t i = 0; i < frames; ++i) {
    Frame frame;
    frame.video = {0xFF, 0xFF, 0xFF, 0xFF};
    file.frames.push_back(frame);
  }
  return write_morvel(file);
}

inline std::vector<uint8_t> vemo_bytes(uint32_t width, uint32_t height, uint32_t frames) {
  VemoFixturePlan plan;
  plan.width = width;
  plan.height = height;
  plan.frames = frames;
  return vemo_write_fixture(plan).bytes;
}

// An uncompressed 24-bit AVI of frames × width × height at rate/scale, optionally with
// 16-bit mono PCM of sound_bytes in one chunk and a format of format_extra extra bytes.
inline std::vector<uint8_t> avi_bytes(int32_t width, int32_t height, uint32_t frames, uint32_t rate, uint32_t scale,
                                      uint32_t sound_bytes = 0, uint32_t format_extra = 2) {
  std::vector<AviStreamSpec> streams{{"vids", bitmap_format(width, height, 24, 0), scale, rate}};
  std::vector<AviChunkSpec> chunks;
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  for (uint32_t i = 0; i < frames; ++i)
    chunks.push_back({"00db", std::vector<uint8_t>(row * static_cast<size_t>(height), static_cast<uint8_t>(i * 40))});
  if (sound_bytes > 0) {
    std::vector<uint8_t> format = pcm_format(1, 22050, 16);
    format.resize(format.size() + format_extra);
    streams.push_back({"auds", format, 2, 44100});
    chunks.push_back({"01wb", std::vector<uint8_t>(sound_bytes, 0)});
  }
  return build_avi(streams, chunks);
}

inline std::vector<uint8_t> rla_bytes() {
  RlaHeader header;  // 4 × 2
  std::vector<std::vector<uint8_t>> lines;
  for (int y = 0; y < 2; ++y) {
    std::vector<uint8_t> line;
    for (int channel = 0; channel < 4; ++channel) {
      const std::vector<uint8_t> plane = rla_plane({10, 20, 30, static_cast<uint8_t>(40 + y)});
      line.insert(line.end(), plane.begin(), plane.end());
    }
    lines.push_back(line);
  }
  return build_rla(header, lines);
}

// A raw frame file: frames of width × height indices, each with a grey palette.
inline std::vector<uint8_t> raw_bytes(uint32_t frames, uint32_t width, uint32_t height, int32_t speed) {
  Bytes b;
  b.text("RAWB").le32(frames).le32(width).le32(height).le32(static_cast<uint32_t>(speed));
  for (uint32_t f = 0; f < frames; ++f) {
    b.le32(0);
    for (int i = 0; i < 256; ++i) b.u8(i).u8(i).u8(i);
    b.le32(1);
    for (uint32_t i = 0; i < width * height; ++i) b.u8(f * 16 + i);
  }
  return b.data;
}

}  // namespace tov::test
