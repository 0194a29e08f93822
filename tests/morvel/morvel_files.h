// Sample Morvel files for the tests, with the writer's own model of what each frame holds.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "morvel/morvel_handle.h"
#include "support/morvel_writer.h"

namespace tov::test {

// Writes bytes to folder/name: the seed-corpus writers of the fuzz targets use it.
inline void save_seed(const char *folder, const std::string &name, const std::vector<uint8_t> &bytes) {
  std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 32-bit random numbers for test data.
class TestRandom {
 public:
  explicit TestRandom(uint32_t seed) : engine_(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// A file with its frames' palette commands, kept to predict the palettes.
struct SampleFile {
  MorvelFile file;
  std::vector<std::vector<PaletteCommand>> palettes;  // per frame; empty for none
};

struct SampleOptions {
  uint32_t frames = 12;
  bool ring_frame = false;
  size_t min_video = 0;
  size_t max_video = 200;
  size_t tree_padding = 0;
  uint32_t seed = 1;
};

inline std::vector<PaletteCommand> random_palette_commands(TestRandom &random) {
  std::vector<PaletteCommand> commands;
  unsigned defined = 0;
  const unsigned target = random() % 3 == 0 ? 256 : 1 + random() % 255;
  while (defined < target) {
    const unsigned left = target - defined;
    switch (random() % 3) {
      case 0: {
        const unsigned count = 1 + random() % std::min(left, 128u);
        commands.push_back(PaletteCommand::keep(count));
        defined += count;
        break;
      }
      case 1: {
        const unsigned count = 1 + random() % std::min(left, 64u);
        commands.push_back(PaletteCommand::copy(count, static_cast<uint8_t>(random())));
        defined += count;
        break;
      }
      default:
        // Components of 64 and above are taken modulo 64.
        commands.push_back(PaletteCommand::rgb(static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random()),
                                               static_cast<uint8_t>(random())));
        defined += 1;
        break;
    }
    if (commands.size() > 80) break;  // the chunk must stay under 1020 bytes
  }
  return commands;
}

// Frames with palette chunks of every command, raw sound on tracks 0 and 2, compressed
// sound on track 5 and video data of random lengths.
inline SampleFile sample_file(const SampleOptions &options) {
  TestRandom random(options.seed);
  SampleFile sample;
  MorvelFile &file = sample.file;
  file.flags = options.ring_frame ? 1u : 0u;
  file.tracks[0] = 22050 | 1u << 30;
  file.tracks[2] = 11025 | 1u << 30 | 1u << 29;
  file.tracks[5] = 22050 | 1u << 30 | 1u << 31;
  file.tree_padding = options.tree_padding;
  const uint32_t total = options.frames + (options.ring_frame ? 1 : 0);
  for (uint32_t i = 0; i < total; ++i) {
    Frame frame;
    std::vector<PaletteCommand> commands;
    if (i == 0 || random() % 3 == 0) {
      commands = random_palette_commands(random);
      frame.palette = palette_chunk(commands, random() % 3 == 0 ? 5 : 0);
    }
    if (random() % 2 == 0) frame.sound[0] = raw_sound_chunk(pattern_bytes(random() % 300, i));
    if (random() % 3 == 0) frame.sound[2] = raw_sound_chunk(pattern_bytes(4 * (random() % 50), i + 100));
    if (random() % 4 == 0) frame.sound[5] = compressed_sound_chunk(1000, pattern_bytes(random() % 40, i + 200));
    const size_t span = options.max_video - options.min_video;
    frame.video = pattern_bytes(options.min_video + (span > 0 ? random() % (span + 1) : 0), i + 300);
    frame.size_flag_bits = random() % 4;
    file.frames.push_back(frame);
    sample.palettes.push_back(commands);
  }
  return sample;
}

// An open form of a file and its bytes.
enum class OpenForm { kName, kDescriptor, kDescriptorAtOffset, kMemory };

inline const char *form_name(OpenForm form) {
  switch (form) {
    case OpenForm::kName: return "name";
    case OpenForm::kDescriptor: return "descriptor";
    case OpenForm::kDescriptorAtOffset: return "descriptor_at_offset";
    default: return "memory";
  }
}

// Writes bytes to a fresh temporary file behind `prefix` bytes of other data.
inline std::string write_temp_file(const std::vector<uint8_t> &bytes, size_t prefix = 0) {
  static int counter = 0;
  const std::string path = ::testing::TempDir() + "morvel_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".mrv";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> all(prefix, 0xEE);
  all.insert(all.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  ::close(fd);
  return path;
}

// Opens bytes in one form and closes everything at the end; a caller's descriptor
// must still be open after MorvClose.
class OpenedFile {
 public:
  static constexpr size_t kPrefix = 777;

  OpenedFile(const std::vector<uint8_t> &bytes, OpenForm form, uint32_t flags, int32_t io_size)
      : bytes_(bytes), form_(form) {
    switch (form) {
      case OpenForm::kName:
        path_ = write_temp_file(bytes);
        handle = MorvOpen(MorvSource::file(path_.c_str()), flags, io_size);
        break;
      case OpenForm::kDescriptor:
      case OpenForm::kDescriptorAtOffset: {
        const size_t prefix = form == OpenForm::kDescriptor ? 0 : kPrefix;
        path_ = write_temp_file(bytes, prefix);
        fd_ = ::open(path_.c_str(), O_RDONLY);
        ::lseek(fd_, static_cast<off_t>(prefix), SEEK_SET);
        handle = MorvOpen(MorvSource::from_descriptor(fd_), flags, io_size);
        break;
      }
      case OpenForm::kMemory:
        handle = MorvOpen(MorvSource::memory(bytes_.data(), bytes_.size()), flags, io_size);
        break;
    }
  }
  ~OpenedFile() {
    MorvClose(handle);
    if (fd_ >= 0) {
      EXPECT_NE(::fcntl(fd_, F_GETFD), -1) << "the caller's descriptor was closed";
      ::close(fd_);
    }
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  OpenedFile(const OpenedFile &) = delete;
  OpenedFile &operator=(const OpenedFile &) = delete;

  int descriptor() const { return fd_; }
  const std::string &path() const { return path_; }
  uint64_t start() const { return form_ == OpenForm::kDescriptorAtOffset ? kPrefix : 0; }

  MorvHandle *handle = nullptr;

 private:
  std::vector<uint8_t> bytes_;
  OpenForm form_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace tov::test
