// Test-only converter: reads the conversion switches with GFileCommandLine, opens the input
// with GFileOpen (8-bit output builds its palettes with GFileBestPalette), and writes every
// frame GFileGet delivers through OGFile, with the input's sound for AVI outputs.
#pragma once

#include <cstdint>
#include <string>

#include "tov_gfile.h"

namespace tov::test {

struct ConversionSound {
  uint32_t rate = 22050;
  uint32_t bits = 16;
  uint32_t channels = 2;
};

struct ConversionResult {
  bool opened = false;       // input and output were both opened
  uint32_t frames = 0;       // frames written
  uint64_t sound_bytes = 0;  // sound bytes written
  uint64_t bytes = 0;        // OGFileClose's answer: 0 when the output failed
};

// Converts input into output with the conversion switches (e.g. "/A30 /P1"); the output
// overwrites an existing file without asking. Messages go to callback (may be null).
ConversionResult gfile_convert(const std::string &input, const std::string &output, const std::string &switches,
                               MessageCallback callback, const ConversionSound &sound = {});

}  // namespace tov::test
