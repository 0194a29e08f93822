// Media benchmarks: cubic resampling, the palette builder, Flic decoding, and our JPEG
// and PNG decoders against the libraries' own plain decode loops on the same files.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "media/filters/palette_builder.h"
#include "media/filters/resample.h"
#include "media/image/image.h"
#include "tov_flic.h"

namespace {

// Times picture code on one synthetic photo, so that results from different runs compare. The
// resampler and palette benchmarks use its raw BGR bytes, the Flic benchmark turns its green
// channel into an indexed animation, and the JPEG and PNG pairs decode files encoded from it.
// Input is prepared before the timed loops, and each codec pair decodes identical bytes.
constexpr uint32_t kWidth = 640, kHeight = 480;

// A photo-like 24-bit picture: smooth colour fields, a few edges and mild noise.
std::vector<uint8_t> photo() {
  std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
  // The fixed seed gives the same noise, and so the same picture, on each call.
  std::minstd_rand random(7);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const double u = x / 640.0, v = y / 480.0;
      // One value from -4 to 4 is drawn per pixel and added to all three channels, so the noise
      // changes brightness more than hue.
      const int noise = static_cast<int>(random() % 9) - 4;
      // A disc of radius 150 around the centre supplies the hard edge: it raises blue by 60 and
      // lowers red by 60, and leaves green alone.
      const double edge = (x - 320.0) * (x - 320.0) + (y - 240.0) * (y - 240.0) < 150.0 * 150.0 ? 60 : 0;
      const double c[3] = {120 + 100 * std::sin(5 * u + v) + edge, 110 + 90 * std::cos(3 * v - 2 * u),
                           100 + 80 * std::sin(7 * u * v) - edge};
      // Clamping is needed because the sums can leave the byte range: blue can reach 120 + 100 +
      // 60 + 4 = 284, and red can fall below zero.
      for (int k = 0; k < 3; ++k)
        bgr[(static_cast<size_t>(y) * kWidth + x) * 3 + static_cast<size_t>(k)] =
            static_cast<uint8_t>(std::clamp(static_cast<int>(c[k]) + noise, 0, 255));
    }
  return bgr;
}

// Copies row by row through image_row, so the image's own row layout need not match the packed
// 1920-byte rows of the source. The caller releases the result with image_free.
tov::Image photo_image() {
  tov::Image image;
  tov::image_allocate(image, kWidth, kHeight, 24);
  const auto bgr = photo();
  for (uint32_t y = 0; y < kHeight; ++y)
    std::memcpy(tov::image_detail::image_row(image, y), &bgr[static_cast<size_t>(y) * kWidth * 3], kWidth * 3);
  return image;
}

// Pixel reader handed to the resampler: it packs blue, green, red bytes into an opaque 32-bit
// value, so 10 20 30 in hex becomes FF302010. The last parameter is unused, and the benchmark
// passes null for it.
uint32_t get24(const uint8_t *row, uint32_t x, const void *) {
  const uint8_t *p = row + 3 * x;
  return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
}

void BM_ResampleCubic640To320(benchmark::State &state) {
  const auto bgr = photo();
  // Created once outside the loop, so the timing covers applying the filter and not setting it up.
  tov::Resampler *r = tov::resampler_create(tov::ResampleFilter::kCubic, 320, 240, kWidth, kHeight);
  std::vector<uint32_t> out(320 * 240);
  for (auto _ : state) {
    tov::resampler_apply(*r, out.data(), 320 * 4, bgr.data(), kWidth * 3, get24, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  tov::resampler_free(r);
  // Counts output pixels, not source pixels: 320 * 240 is 0.0768 megapixels per iteration.
  state.counters["Mpixel/s"] = benchmark::Counter(320.0 * 240 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResampleCubic640To320)->Unit(benchmark::kMillisecond);

void BM_Palette236(benchmark::State &state) {
  const auto bgr = photo();
  static const uint32_t usage[256] = {};
  for (auto _ : state) {
    // A new histogram on each pass keeps counts from piling up, and it puts the counting inside
    // the measured time along with the palette build.
    tov::PaletteHistogram histogram;
    histogram.add_rgb(bgr.data(), kWidth, kHeight, kWidth * 3, 3);
    std::vector<uint8_t> palette(768, 0);
    benchmark::DoNotOptimize(
        tov::palette_build(palette.data(), histogram, 0, 256, 10, 10, usage, nullptr, nullptr));
  }
}
// Runs exactly three iterations instead of letting the library pick a number.
BENCHMARK(BM_Palette236)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlicDecode(benchmark::State &state) {
  // 30 frames of 640 × 480: a moving picture of 64 colours, so deltas and runs mix.
  const std::string name = "/tmp/tov_media_bench_" + std::to_string(getpid()) + ".flc";
  const auto bgr = photo();
  TOVOFlic *o = TOVOFlicCreate(name.c_str(), kWidth, kHeight, -6667);
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight), palette(768);
  // The cast wraps at 256, so the 768 bytes run through 0 to 255 three times.
  for (int i = 0; i < 768; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (int f = 0; f < 30; ++f) {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Each frame shifts the picture 4 pixels to the left and wraps at the edge: in frame 1, x
        // = 638 reads column 642 % 640 = 2.
        const uint32_t sx = (x + static_cast<uint32_t>(f) * 4) % kWidth;
        // Dropping two bits of the green byte leaves indices from 0 to 63.
        frame[static_cast<size_t>(y) * kWidth + x] = bgr[(static_cast<size_t>(y) * kWidth + sx) * 3 + 1] >> 2;
      }
    TOVOFlicPutNext(o, frame.data(), palette.data());
  }
  // The writer is closed before the same file is opened for reading, so the reader sees it
  // complete.
  TOVOFlicClose(o);
  TOVFlic *flic = TOVFlicOpen(name.c_str());
  // Sized from the reader's own pitch and padded height, which may exceed the picture. The same
  // buffer is passed on each call because Flic delta frames change only parts of the previous
  // picture.
  std::vector<uint8_t> buffer(static_cast<size_t>(flic->pitch) * flic->padded_height);
  for (auto _ : state) benchmark::DoNotOptimize(TOVFlicGetNext(flic, buffer.data()));
  TOVFlicClose(flic);
  unlink(name.c_str());
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlicDecode)->Unit(benchmark::kMicrosecond);

// Encodes the photo as JPEG at quality 90, or as PNG for any other format value.
std::vector<uint8_t> encoded(tov::ImageFormat format) {
  tov::Image image = photo_image();
  std::vector<uint8_t> out;
  if (format == tov::ImageFormat::kJpeg) tov::jpeg_encode(image, 90, out);
  else tov::png_encode(image, out);
  tov::image_free(image);
  return out;
}

void BM_JpegOurs(benchmark::State &state) {
  const auto bytes = encoded(tov::ImageFormat::kJpeg);
  for (auto _ : state) {
    // The picture is constructed and destroyed on each pass, so that cost is timed too, whereas
    // the library loops write into a buffer allocated beforehand.
    tov::Picture picture;
    benchmark::DoNotOptimize(tov::jpeg_decode(bytes, picture, false));
  }
}
BENCHMARK(BM_JpegOurs)->Unit(benchmark::kMillisecond);

// The library's plain loop: same output colour space, rows into one buffer.
void BM_JpegLibrary(benchmark::State &state) {
  const auto bytes = encoded(tov::ImageFormat::kJpeg);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    // The decompressor is set up and destroyed on each pass, so the figure covers a complete
    // decode from bytes to pixels.
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), bytes.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels.data() + d.output_scanline * kWidth * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_JpegLibrary)->Unit(benchmark::kMillisecond);

void BM_PngOurs(benchmark::State &state) {
  const auto bytes = encoded(tov::ImageFormat::kPng);
  for (auto _ : state) {
    tov::Picture picture;
    benchmark::DoNotOptimize(tov::png_decode(bytes, picture, false));
  }
}
BENCHMARK(BM_PngOurs)->Unit(benchmark::kMillisecond);

void BM_PngLibrary(benchmark::State &state) {
  const auto bytes = encoded(tov::ImageFormat::kPng);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    png_image image{};
    // The simplified libpng interface checks this field, so it must be set before reading begins.
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // Beginning the read fills in the file's own format, so the wanted one is set afterwards. The
    // zero row stride in the next call asks for tightly packed rows, which matches the size of
    // pixels.
    image.format = PNG_FORMAT_BGR;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PngLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
