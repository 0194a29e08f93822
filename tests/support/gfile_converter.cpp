// The conversion loop of the test converter: GFileCommandLine, GFileOpen, GFileGet per
// frame, OGFile for the output, SFile for the sound of AVI outputs.
#include "gfile_converter.h"

#include <vector>

#include "tov_ogfile.h"
#include "tov_sound.h"

namespace tov::test {

namespace {

// The switches GFileCommandLine reads, with the defaults it leaves for absent ones.
struct Switches {
  uint32_t open_flags = 0;
  int32_t f_numerator = 0, f_denominator = 0, a_numerator = 0, a_denominator = 0;
  int32_t denoise = 0;
  uint32_t smoothing = 0, contrast = 0, brightness = 100;
  float gamma = 1.0f;
  uint32_t black_clamp = 0;
  int32_t scale_width = 0, scale_height = 0, x = 0, y = 0, w = 0, h = 0, s = 0, e = 0;
  uint32_t u = 0, i = 0, q = 0, rotation = 0;
  uint8_t d = 0, t = 0;
  std::string palette_file;
};

// Each field starts at its default and its address goes to the parser, so a switch that is absent
// leaves a usable value behind.
Switches read_switches(const std::string &text) {
  Switches k;
  // The parser gets a zero-terminated copy, so text stays as it was whatever is done to the line.
  std::vector<char> line(text.begin(), text.end());
  line.push_back(0);
  // As long as the line with its terminator, so a name taken from the line fits. The zero fill
  // makes the name empty when none is written.
  std::vector<char> palette(line.size(), 0);
  GFileCommandLine(line.data(), &k.open_flags, &k.f_numerator, &k.f_denominator, &k.a_numerator, &k.a_denominator,
                   &k.denoise, &k.smoothing, &k.contrast, &k.brightness, &k.gamma, &k.black_clamp, &k.scale_width,
                   &k.scale_height, &k.x, &k.y, &k.w, &k.h, &k.s, &k.e, &k.u, &k.i, &k.q, &k.rotation, &k.d, &k.t,
                   palette.data());
  k.palette_file = palette.data();
  return k;
}

// Passes the sound due before the next frame from sound to output.
uint64_t put_sound(OGFile *output, SFile *sound, const ConversionSound &format, std::vector<uint8_t> &buffer) {
  // The amount depends on what the output has received so far, so it is asked for again before
  // each frame; 0 means that no sound is due.
  const uint32_t amount = OGFilePutSoundAmount(output, format.rate, format.bits, format.channels);
  if (amount == 0) return 0;
  // 8-bit samples are unsigned and rest at 0x80, 16-bit ones at 0. The refill is needed at each
  // call because the buffer is shared between frames and would still hold the previous frame's
  // sound.
  buffer.assign(amount, format.bits == 8 ? 0x80 : 0);
  SFileGet(sound, buffer.data(), amount);  // silence past the end of the sound
  OGFilePutSound(output, buffer.data(), amount);
  return amount;
}

}  // namespace

ConversionResult gfile_convert(const std::string &input, const std::string &output, const std::string &switches,
                               MessageCallback callback, const ConversionSound &sound) {
  ConversionResult result;
  const Switches k = read_switches(switches);
  GFile *in = GFileOpen(input.c_str(), k.open_flags, k.f_numerator, k.f_denominator, k.a_numerator, k.a_denominator,
                        k.scale_width, k.scale_height, k.x, k.y, k.w, k.h, k.s, k.e, k.u, k.i, k.q, k.rotation, k.d,
                        k.t, k.palette_file.empty() ? nullptr : k.palette_file.c_str(), nullptr, callback);
  if (in == nullptr) return result;
  const bool eight_bit = in->true_colour == 0;
  // The output file takes its pitch in pixels, while output_pitch counts bytes: a true-colour row
  // of 2560 bytes becomes 640, an 8-bit row keeps its number.
  const uint32_t pitch = in->output_pitch / (eight_bit ? 1 : 4);
  OGFile *out = OGFileCreate(0, output.c_str(), in->output_frames, in->output_rate_numerator,
                             in->output_rate_denominator, in->output_width, in->output_height, pitch, callback,
                             OGFILE_NEVER_ASK, k.open_flags & 7u);
  // The input is already open here and has to be closed before leaving; opened stays false, as it
  // stands for both files.
  if (out == nullptr) {
    GFileClose(in);
    return result;
  }
  result.opened = true;
  // Stays null for outputs other than AVI and for inputs without sound, which turns off the sound
  // step in the loop.
  SFile *sfile = nullptr;
  if (out->type_code == OGFILE_AVI && in->has_sound != 0)
    sfile = SFileOpen(input.c_str(), sound.rate, sound.bits, sound.channels, 0, 0, 0, 0, 0, 0, callback);
  std::vector<uint8_t> sound_buffer;
  for (uint32_t n = 0; n < in->output_frames; ++n) {
    // A frame that cannot be delivered ends the loop but not the conversion: the frames written so
    // far stay counted and the files are still closed below.
    if (GFileGet(in, k.denoise, k.smoothing, k.contrast, k.brightness, k.gamma, k.black_clamp) == 0) break;
    // Sound goes in ahead of its frame, since the amount due is reckoned for the frame about to be
    // written.
    if (sfile != nullptr) result.sound_bytes += put_sound(out, sfile, sound, sound_buffer);
    OGFilePut(out, in->output_buffer, eight_bit ? in->output_palette : nullptr);
    ++result.frames;
  }
  SFileClose(sfile);
  GFileClose(in);
  // The size is known only once the output is closed, so this comes after the last frame and the
  // last sound.
  result.bytes = OGFileClose(out);
  return result;
}

}  // namespace tov::test
