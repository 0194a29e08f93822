// OGFile: the output side of the conversion road. Frames go to the Flic writer, the AVI
// writer (with PCM sound kept in step with the frames) or the image savers as a numbered
// series of stills; each writer builds its file under a temporary name.
#include "tov_ogfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "media/avi/avi_writer.h"
#include "media/flic/flic_writer.h"
#include "media/image/image.h"
#include "media/sound/sfile.h"
#include "platform/file_names.h"
#include "platform/profile.h"
#include "tov_memory.h"
#include "tov_path.h"

namespace tov {

namespace {

constexpr char kUnsupported[] = "Unsupported output file type or color depth.";
constexpr uint32_t kMaxSide = 32768;

// One row for each still format, matched by extension without regard to case. The rows marked
// eight_bit_only are refused for true-colour input.
struct StillKind {
  const char *extension;
  uint32_t code;
  ImageFormat format;
  bool eight_bit_only;
};
constexpr StillKind kStillKinds[] = {
    {".BMP", OGFILE_BMP, ImageFormat::kBmp, false},  {".JPG", OGFILE_JPEG, ImageFormat::kJpeg, false},
    {".PNG", OGFILE_PNG, ImageFormat::kPng, false},  {".TGA", OGFILE_TGA, ImageFormat::kTga, false},
    {".TIF", OGFILE_TIFF, ImageFormat::kTiff, false}, {".PCX", OGFILE_PCX, ImageFormat::kPcx, true},
    {".GIF", OGFILE_GIF, ImageFormat::kGif, true},
};

// A numbered series of stills: name i is stem + i with `digits` digits (none for a
// single still) + extension, built without passing the user's name through a format.
struct StillSeries {
  ImageFormat format = ImageFormat::kBmp;
  // Passed to image_save: the quality for JPEG, 1 for TGA and TIFF, and 0 for the other formats.
  int setting = 0;
  // Allocated once in create_stills and filled again for each frame.
  Image image;
  std::string stem;
  std::string extension;
  int digits = 0;
  // Stays empty until a still has been saved, which is how put_still recognises the first one.
  std::string first_leaf;
  uint8_t palette[768] = {};  // the last palette given, red, green, blue
  ~StillSeries() { image_free(image); }

  // With three digits, number 7 gives stem + "007" + extension. The width is a minimum, so a
  // number with more digits is written in full.
  std::string name(uint32_t number) const {
    if (digits == 0) return stem + extension;
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", digits, number);
    return stem + text + extension;
  }
};

media::AviWriter &avi_writer(const OGFile &o) { return *static_cast<media::AviWriter *>(o.avi); }

// Without a callback, messages are dropped. The text may be null, as it is for a declined
// question.
void report(const OGFile &o, int32_t kind, const char *text) {
  if (o.callback != nullptr) o.callback(text, kind);
}

template <size_t N>
void set_text(char (&field)[N], const std::string &text) {
  // The text goes in as an argument, not as the format, so a "%" in a file name stays literal.
  // Text too long for the field is cut and still ends in a NUL.
  std::snprintf(field, N, "%s", text.c_str());
}

std::string leaf_name(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when name may be written: it is new, the caller said never to ask, or the user
// agreed. A declined question is reported with kind 3 and no text.
bool may_write(const OGFile &o, const char *name, uint32_t ask_flags) {
  // The flag is tested first, so with OGFILE_NEVER_ASK the overwrite question is not even put.
  if ((ask_flags & OGFILE_NEVER_ASK) != 0 || overwrite(name, static_cast<int>(ask_flags & OGFILE_ASK_IN_DIALOG)) != 0)
    return true;
  report(o, TOV_MESSAGE_DECLINED, nullptr);
  return false;
}

// The pitch is counted in pixels here, not bytes. It must cover the width, or reading a row would
// run into the next one and, on the last row, past the picture.
bool sizes_valid(const OGFile &o) {
  return o.width > 0 && o.height > 0 && o.width <= kMaxSide && o.height <= kMaxSide && o.source_pitch >= o.width;
}

int jpeg_quality_from_profile() {
  return std::clamp(platform::profile_get_int("Tov Video Tools", "JPEGLevel", 100), 1, 100);
}

bool create_flic(OGFile &o, const char *name, uint32_t ask_flags) {
  o.type_code = OGFILE_FLIC;
  std::string target = name;
  if (HasExtension(name) == nullptr) target += ".flc";  // the name the writer gives the file
  if (!may_write(o, target.c_str(), ask_flags)) return false;
  // The frame time in units of 10 µs, handed over as a negative number: 25/1 gives 4000 and so
  // -4000. It is capped at INT32_MAX before the sign changes, as a very slow rate could exceed 32
  // bits.
  const uint64_t time = 100000ull * o.rate_denominator / o.rate_numerator;
  const auto frame_time = static_cast<int32_t>(-static_cast<int64_t>(std::min<uint64_t>(time, INT32_MAX)));
  // The Flic width is rounded up to a multiple of 4, 318 becoming 320; put_flic must round the
  // same way. Invalid sizes leave o.flic null and end in the error below.
  if (sizes_valid(o)) o.flic = TOVOFlicCreate(name, (o.width + 3) & ~3u, o.height, frame_time);
  if (o.flic != nullptr) return true;
  report(o, TOV_MESSAGE_ERROR, "Error creating the output flic.");
  return false;
}

bool create_avi(OGFile &o, const char *name, uint32_t ask_flags) {
  o.type_code = OGFILE_AVI;
  if (!may_write(o, name, ask_flags)) return false;
  const media::AviWriterSettings settings = media::avi_writer_settings_from_profile(
      static_cast<int32_t>(o.width), static_cast<int32_t>(o.height), static_cast<int32_t>(o.output_depth),
      o.rate_numerator, o.rate_denominator);
  // Motion-JPEG takes true-colour pixels whatever the caller delivers.
  if (settings.kind == media::AviVideoKind::kMjpeg) o.output_depth = 24;
  // Kept in the record for the caller to see; the writer gets its quality through settings.
  o.jpeg_quality = static_cast<uint32_t>(settings.jpeg_quality);
  std::string error;
  std::unique_ptr<media::AviWriter> writer;
  if (sizes_valid(o)) writer = media::AviWriter::create(name, settings, error);
  if (writer == nullptr) {
    report(o, TOV_MESSAGE_ERROR, "Error creating the output AVI file.");
    return false;
  }
  // The record owns the writer from here on, and OGFileClose takes it back into a unique_ptr to
  // destroy it.
  o.avi = writer.release();
  o.avi_open = 1;
  return true;
}

// Can return false after o.still is set, when the user declines the question at the end. The
// series is then freed by the OGFileClose call in OGFileCreate.
bool create_stills(OGFile &o, const char *name, std::string_view extension, uint32_t ask_flags) {
  const StillKind *kind = nullptr;
  for (const StillKind &k : kStillKinds)
    if (platform::equal_no_case(extension, k.extension)) kind = &k;
  if (kind == nullptr || (kind->eight_bit_only && o.true_colour != 0)) {
    // In dialog mode an unsupported type is refused without a message.
    if ((ask_flags & OGFILE_ASK_IN_DIALOG) == 0) report(o, TOV_MESSAGE_ERROR, kUnsupported);
    return false;
  }
  o.type_code = kind->code;
  // Must come before the image is allocated with this depth. 8-bit frames are then expanded
  // through their palette in fill_still.
  if (kind->code == OGFILE_TGA) o.output_depth = 24;
  auto *series = new (std::nothrow) StillSeries;
  // The tests run in this order so that the image is touched only when the series exists and the
  // sizes are within limits. Deleting a null series is harmless.
  if (series == nullptr || !sizes_valid(o) || !image_allocate(series->image, o.width, o.height, o.output_depth)) {
    delete series;
    report(o, TOV_MESSAGE_ERROR, "Out of memory.");
    return false;
  }
  o.still = series;
  o.still_top_row = image_detail::image_row(series->image, 0);
  // Negative because the rows lie bottom-up: from the top row, each step down the picture goes
  // back in memory.
  o.still_pitch = -static_cast<int32_t>(series->image.pitch);
  series->format = kind->format;
  switch (kind->code) {
    case OGFILE_JPEG:
      o.jpeg_quality = static_cast<uint32_t>(jpeg_quality_from_profile());
      series->setting = static_cast<int>(o.jpeg_quality);
      break;
    case OGFILE_TGA:  // run-length coded
    case OGFILE_TIFF:  // LZW compressed
      series->setting = 1;
      break;
    default:
      break;
  }
  const std::string full = name;
  // HasExtension is not null here, since OGFileCreate calls this only for a name with an
  // extension. It points at the dot, so the dot belongs to the extension.
  const size_t dot = static_cast<size_t>(HasExtension(name) - name);
  series->stem = full.substr(0, dot);
  series->extension = full.substr(dot);
  const uint32_t f = o.frames;
  // The width follows the frame count: 2 to 9 frames take one digit, 10 to 99 two, and so on up to
  // five. A count of 0 or 1 gives a single still without a number.
  series->digits = f >= 10000 ? 5 : f >= 1000 ? 4 : f >= 100 ? 3 : f >= 10 ? 2 : f >= 2 ? 1 : 0;
  // The record shows the pattern as a printf format, the name's own "%" doubled.
  std::string pattern;
  // For twelve frames, "a%b.png" is shown as "a%%b%02i.png".
  for (char c : series->stem) pattern += c == '%' ? std::string("%%") : std::string(1, c);
  if (series->digits > 0) pattern += "%0" + std::to_string(series->digits) + "i";
  set_text(o.name, pattern + series->extension);
  // The question is put once, for number 0, on behalf of the whole series.
  return may_write(o, series->name(0).c_str(), ask_flags);
}

// Fills the still image from a frame: 32-bit pixels or 8-bit indices into a 24-bit image,
// or 8-bit rows and their palette into an 8-bit image. 8-bit frames without a palette keep
// the last one given.
void fill_still(const OGFile &o, StillSeries &series, const uint8_t *pixels, const uint8_t *palette) {
  Image &image = series.image;
  // A palette must hold 768 bytes. The copy in the series is what later frames without a palette
  // fall back on.
  if (palette != nullptr) std::memcpy(series.palette, palette, sizeof series.palette);
  // The image palette is stored blue, green, red, the reverse of the incoming order. It is filled
  // before the rows because 8-bit frames going into a 24-bit image look their colours up in it.
  for (int i = 0; i < 256; ++i) {
    image.palette[i][0] = series.palette[i * 3 + 2];
    image.palette[i][1] = series.palette[i * 3 + 1];
    image.palette[i][2] = series.palette[i * 3];
    image.palette[i][3] = 0;
  }
  // source_pitch counts pixels, so the byte offset of a row needs this factor.
  const size_t bytes_per_pixel = o.true_colour != 0 ? 4 : 1;
  for (uint32_t y = 0; y < o.height; ++y) {
    const uint8_t *in = pixels + static_cast<size_t>(y) * o.source_pitch * bytes_per_pixel;
    uint8_t *out = image_detail::image_row(image, y);
    // An 8-bit image occurs only with 8-bit input, so the indices can be copied as they are.
    if (image.bits == 8) {
      std::memcpy(out, in, o.width);
    } else if (o.true_colour != 0) {
      // Copies the first three bytes of each pixel and drops the fourth.
      for (uint32_t x = 0; x < o.width; ++x) std::memcpy(out + x * 3, in + x * 4, 3);
    } else {
      for (uint32_t x = 0; x < o.width; ++x) std::memcpy(out + x * 3, image.palette[in[x]], 3);
    }
  }
}

void put_still(OGFile &o, const uint8_t *pixels, const uint8_t *palette) {
  StillSeries &series = *static_cast<StillSeries *>(o.still);
  // The counter is raised by OGFilePut only after this returns, so the first still is number 0.
  const std::string name = series.name(o.frame_counter);
  fill_still(o, series, pixels, palette);
  uint64_t size = 0;
  if (!image_save(series.format, name.c_str(), series.image, series.setting, &size)) {
    // The mark stays set: later frames are still tried, but OGFileClose will return 0.
    o.write_error = 1;
    return;
  }
  o.bytes_written += size;
  const std::string leaf = leaf_name(name);
  // The display text is the full name after the first still, then a range of leaf names such as
  // "out00.png to out05.png".
  if (series.first_leaf.empty()) {
    series.first_leaf = leaf;
    set_text(o.first_still_name, leaf);
    set_text(o.display_text, name);
  } else {
    set_text(o.display_text, series.first_leaf + " to " + leaf);
  }
}

void put_flic(OGFile &o, const uint8_t *pixels, const uint8_t *palette) {
  // The writer reads rows of the width rounded up to 4; repack rows of another pitch.
  const uint32_t width = (o.width + 3) & ~3u;
  // Declared outside the block because pixels may point into it until the writer has taken the
  // frame.
  std::vector<uint8_t> packed;
  if (o.source_pitch != width) {
    // Zero-filled, so the up to three columns added on the right hold index 0.
    packed.assign(static_cast<size_t>(width) * o.height, 0);
    for (uint32_t y = 0; y < o.height; ++y)
      std::memcpy(packed.data() + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y) * o.source_pitch,
                  o.width);
    pixels = packed.data();
  }
  if (TOVOFlicPutNext(o.flic, pixels, palette) == 0) o.write_error = 1;
  // The writer reports its total size, so this is assigned, whereas put_still adds up the sizes of
  // separate files.
  o.bytes_written = flic::writer_size(o.flic);
}

void put_avi(OGFile &o, const uint8_t *pixels, const uint8_t *palette) {
  // Packs each colour as 0x00RRGGBB, so pure red becomes 0x00FF0000. The table lives in the
  // record, which lets a frame without a palette reuse the last one.
  if (o.true_colour == 0 && palette != nullptr)
    for (int i = 0; i < 256; ++i)
      o.avi_palette[i] = static_cast<uint32_t>(palette[i * 3]) << 16 | static_cast<uint32_t>(palette[i * 3 + 1]) << 8 |
                         palette[i * 3 + 2];
  media::FrameView view;
  view.width = static_cast<int32_t>(o.width);
  view.height = static_cast<int32_t>(o.height);
  view.bits = o.true_colour != 0 ? 32 : 8;
  view.pitch = static_cast<int32_t>(o.source_pitch * (o.true_colour != 0 ? 4 : 1));
  view.top_row = pixels;
  view.palette = o.avi_palette;
  // Must outlive the call to put_frame, since view.top_row may point into it.
  std::vector<uint8_t> expanded;
  if (o.true_colour == 0 && o.output_depth == 24) {  // 8-bit frames into a true-colour codec
    expanded.resize(static_cast<size_t>(o.width) * 4 * o.height);
    // The conversion reads view as the 8-bit source, so the view is switched to the expanded
    // pixels only afterwards.
    media::frame_to_bgra(view, expanded.data(), static_cast<size_t>(o.width) * 4);
    view.bits = 32;
    view.pitch = static_cast<int32_t>(o.width * 4);
    view.top_row = expanded.data();
  }
  std::string error;
  if (avi_writer(o).put_frame(view, error) == 0) o.write_error = 1;
  o.bytes_written = avi_writer(o).size();
}

// Creates the AVI sound stream about three quarters of a second ahead of the video and
// sets the sound budget for the whole video.
bool create_sound(OGFile &o, uint32_t rate, uint32_t bits, uint32_t channels) {
  OGFileSoundFormat &f = o.sound_format;
  // OGFilePutSoundAmount calls this function only while the tag is 0, so a failure isn't repeated
  // or reported for each frame. Whether it succeeded is told by sound_stream.
  f.format_tag = 1;  // tried once, whatever the outcome
  const uint64_t align = static_cast<uint64_t>(bits) * channels / 8;
  // Three quarters of a second in sample frames, rounded up to a multiple of 4: a rate of 44100
  // gives 33075 and then 33076.
  const uint64_t initial = (static_cast<uint64_t>(rate) * 3 / 4 + 3) & ~uint64_t{3};
  std::string error;
  // These limits come before the narrowing casts. Refusing a zero align also protects the
  // divisions by block_align later on.
  if (align == 0 || align > 0xFFFF || bits > 0xFFFF || channels > 0xFFFF || initial > UINT32_MAX ||
      !avi_writer(o).add_sound(rate, static_cast<uint16_t>(bits), static_cast<uint16_t>(channels),
                               static_cast<uint32_t>(initial), error)) {
    report(o, TOV_MESSAGE_ERROR, "Error creating the output sound track.");
    return false;
  }
  f.channels = static_cast<uint16_t>(channels);
  f.rate = rate;
  f.bits = static_cast<uint16_t>(bits);
  f.block_align = static_cast<uint16_t>(align);
  f.bytes_per_second = static_cast<uint32_t>(rate * align);
  o.sound_stream = 1;
  o.sound_lead = static_cast<uint32_t>(initial * align);
  // The bytes needed for the whole video: 250 frames at 25/1 with 176400 bytes per second make
  // 1764000, ten seconds of sound. Rounding down to align keeps the last sample frame whole.
  const uint64_t total = mul_div(uint64_t{o.frames} * f.bytes_per_second, o.rate_denominator, o.rate_numerator);
  o.sound_total = total / align * align;
  // The budget that OGFilePutSound counts down, so the lead at the start is not added to the total
  // length.
  o.sound_allowed = o.sound_total;
  return true;
}

}  // namespace

}  // namespace tov

using namespace tov;

OGFile *OGFileCreate(uintptr_t owner_window, const char *name, uint32_t frames, uint32_t rate_numerator,
                     uint32_t rate_denominator, uint32_t width, uint32_t height, uint32_t source_pitch,
                     MessageCallback callback, uint32_t ask_flags, uint32_t output_flags) {
  (void)owner_window;  // questions go through the platform's own dialog form
  if (name == nullptr) return nullptr;
  auto *o = static_cast<OGFile *>(tovmalloc(sizeof(OGFile)));
  if (o == nullptr) return nullptr;
  // All pointers start as null, so OGFileClose can be called on the record however far the
  // creation got.
  std::memset(o, 0, sizeof(OGFile));
  // The low three bits of output_flags choose the input: 0 means 32-bit pixels, anything else
  // 8-bit indices.
  o->true_colour = (output_flags & 7u) == 0 ? 1 : 0;
  o->output_depth = o->true_colour != 0 ? 24 : 8;
  o->width = width;
  o->height = height;
  o->frames = frames;
  // A rate with a zero part means nothing; fall back to 15 frames per second.
  const bool rate_valid = rate_numerator != 0 && rate_denominator != 0;
  o->rate_numerator = rate_valid ? rate_numerator : 15;
  o->rate_denominator = rate_valid ? rate_denominator : 1;
  o->source_pitch = source_pitch;
  o->callback = callback;
  // The plain name goes in first; create_stills replaces it with the numbered pattern.
  set_text(o->name, name);
  set_text(o->display_text, name);
  const char *dot = HasExtension(name);
  const std::string_view extension = dot != nullptr ? dot : "";
  bool created;
  // A Flic is made only from 8-bit frames. A true-colour ".flc" falls through to create_stills,
  // which finds no matching format and refuses it.
  if (o->true_colour == 0 && (extension.empty() || platform::equal_no_case(extension, ".flc")))
    created = create_flic(*o, name, ask_flags);
  else if (platform::equal_no_case(extension, ".avi"))
    created = create_avi(*o, name, ask_flags);
  else if (!extension.empty())
    created = create_stills(*o, name, extension, ask_flags);
  else {
    if ((ask_flags & OGFILE_ASK_IN_DIALOG) == 0) report(*o, TOV_MESSAGE_ERROR, kUnsupported);
    created = false;
  }
  if (!created) {
    // Releases whatever the failed step had already attached to the record.
    OGFileClose(o);
    return nullptr;
  }
  return o;
}

void OGFilePut(OGFile *output, const uint8_t *pixels, const uint8_t *palette) {
  if (output == nullptr || pixels == nullptr) return;
  if (output->flic != nullptr)
    put_flic(*output, pixels, palette);
  else if (output->avi != nullptr)
    put_avi(*output, pixels, palette);
  else if (output->still != nullptr)
    put_still(*output, pixels, palette);
  else
    return;
  // Counts a frame even when writing it failed, so the numbers of the stills keep matching the
  // frames given.
  ++output->frame_counter;
}

// Tells how many bytes the caller should pass to OGFilePutSound next. The first call creates the
// stream, so its format holds for the file and later values of rate, bits and channels are
// ignored.
uint32_t OGFilePutSoundAmount(OGFile *output, uint32_t rate, uint32_t bits, uint32_t channels) {
  if (output == nullptr || output->avi == nullptr) return 0;
  OGFile &o = *output;
  if (o.sound_format.format_tag == 0 && !create_sound(o, rate, bits, channels)) return 0;
  if (o.sound_stream == 0) return 0;
  // Each earlier sound write stands for one frame's time. At 25/1 and 176400 bytes per second with
  // a lead of 132304, the first answer is 132304; once that is written, the next is 7056.
  const uint64_t due = mul_div(uint64_t{o.sound_format.bytes_per_second} * o.sound_writes, o.rate_denominator,
                               o.rate_numerator) +
                       o.sound_lead;
  // Sound written ahead of schedule gives 0 instead of wrapping below zero.
  const uint64_t amount = due > o.sound_written ? due - o.sound_written : 0;
  const uint64_t allowed = std::min({amount, o.sound_allowed, uint64_t{UINT32_MAX}});
  return static_cast<uint32_t>(allowed / o.sound_format.block_align * o.sound_format.block_align);
}

void OGFilePutSound(OGFile *output, const uint8_t *data, uint32_t bytes) {
  if (output == nullptr || output->avi == nullptr || output->sound_stream == 0 || data == nullptr) return;
  OGFile &o = *output;
  // Only whole sample frames are written and counted.
  const uint32_t samples = bytes / o.sound_format.block_align;
  const uint64_t whole = static_cast<uint64_t>(samples) * o.sound_format.block_align;
  std::string error;
  if (whole > 0 && !avi_writer(o).put_sound({data, static_cast<size_t>(whole)}, error)) o.write_error = 1;
  o.bytes_written = avi_writer(o).size();
  o.sound_position += samples;
  o.sound_written += whole;
  // A caller may write more than was asked for; the minimum keeps the unsigned budget from
  // wrapping.
  o.sound_allowed -= std::min(whole, o.sound_allowed);
  // Counted even when no whole sample frame was given, because OGFilePutSoundAmount takes this
  // count as the passing of frames.
  ++o.sound_writes;
}

// Ends the output, frees the record and returns the size, or 0 for a null record. The pointer must
// not be used afterwards.
uint64_t OGFileClose(OGFile *output) {
  if (output == nullptr) return 0;
  OGFile &o = *output;
  uint64_t size = 0;
  if (o.flic != nullptr) {
    size = TOVOFlicClose(o.flic);
  } else if (o.avi != nullptr) {
    std::unique_ptr<media::AviWriter> writer(static_cast<media::AviWriter *>(o.avi));
    std::string error;
    // After a write error the writer is destroyed without being closed and the size stays 0.
    // Otherwise the size is read after closing, so it includes what closing adds.
    if (o.write_error == 0 && writer->close(error)) size = writer->size();
  } else if (o.still != nullptr) {
    delete static_cast<StillSeries *>(o.still);
    if (o.write_error == 0) size = o.bytes_written;
  }
  std::memset(output, 0, sizeof(OGFile));
  tovfree(output);
  return size;
}
