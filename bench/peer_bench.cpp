// Vemo against two peer codecs, libtheora and libvpx (VP8), on one seeded synthetic clip
// (640x480, 300 frames at 30 fps: scroll, rotation with zoom, grain, particles, text, fade
// and cut). Every codec codes the clip at four bitrates (Vemo with its per-frame byte
// target set to the same rate); the program prints, for each, the achieved kbit/s, the
// PSNR over all Y, Cb and Cr samples, the decode speed on one core, the encode speed on one
// thread and on all threads, the decode speed ratios of Vemo to each peer at the same
// target and the Bjontegaard rate difference against Theora.
//
// Decode speed is CPU time of the decoding thread over all frames, the best of several
// rounds that interleave every stream. Vemo is decoded through the reader as a player
// calls it (decode, blit to 32-bit pixels, advance; the file is read through the reader's
// ring). The peers are timed twice: decoding alone (their output is planes, no colour
// conversion), and decoding plus a copy of the planes into the layout the blit takes plus
// the same 32-bit blit, which is the like-for-like figure. Encode speed is wall time.
//
// Encode speeds are wall time on a clip of every fifth frame (60 frames, all scenes), on
// one thread and on all threads; the streams themselves are made on all threads (Vemo) or
// one thread (the peers), and that speed is printed too.
//
// Not a Google Benchmark program: one run takes about half an hour. Options: --frames N
// (default 300), --rounds N (decode rounds, default 5), --speed-frames N (frames of the
// speed clip, default 60; --frames comes first).
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <time.h>
#include <unistd.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/synthetic_clip.h"
#include "tov_vemomake.h"
#include "tov_yuv.h"
#include "vemo/vemo_reader.h"
#include "vemomake/vemo_convert.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kRate = 30, kKeyInterval = 60, kSeed = 2026;
// Bits per pixel of the four targets.
constexpr std::array<double, 4> kBitsPerPixel = {0.05, 0.1, 0.2, 0.4};
constexpr size_t kLumaBytes = size_t{kWidth} * kHeight, kChromaBytes = kLumaBytes / 4;

struct Options {
  uint32_t frames = 300;
  uint32_t rounds = 5;
  uint32_t speed_frames = 60;  // frames of the clip the encode speeds are measured on
};

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The clip as the compressor takes it (BGRA) and as the peers take it (Y, Cb, Cr planes of
// 4:2:0, from the compressor's own conversion so that every codec codes the same samples).
struct Clip {
  uint32_t frames = 0;
  std::vector<std::vector<uint8_t>> bgra;
  std::vector<std::vector<uint8_t>> yuv;  // Y, then Cb, then Cr, without padding
};

// Every step-th frame of a clip of frames frames.
Clip make_clip(uint32_t frames, uint32_t step) {
  Clip clip;
  clip.frames = (frames + step - 1) / step;
  std::vector<uint8_t> alpha(kLumaBytes);
  for (uint32_t f = 0; f < frames; f += step) {
    clip.bgra.push_back(tov::test::synthetic_clip_frame(kWidth, kHeight, f, frames, kSeed));
    std::vector<uint8_t> planes(kLumaBytes + 2 * kChromaBytes);
    uint8_t *y = planes.data(), *cb = y + kLumaBytes, *cr = cb + kChromaBytes;
    tov::vemomake::VemoConvertFrame(alpha.data(), y, cr, cb, clip.bgra.back().data(), ptrdiff_t{kWidth} * 4,
                                    kWidth, kHeight);
    clip.yuv.push_back(std::move(planes));
  }
  return clip;
}

// One decoded picture: Y, Cb and Cr planes with their row pitches.
struct Picture {
  const uint8_t *y, *cb, *cr;
  ptrdiff_t luma_pitch, chroma_pitch;
};

using ShowPicture = std::function<void(const Picture &)>;

enum Codec { kVemo, kTheora, kVp8, kCodecCount };
constexpr const char *kCodecName[kCodecCount] = {"Vemo", "Theora", "VP8"};

struct Stream {
  Codec codec{};
  double target_kbps = 0;
  std::vector<std::vector<uint8_t>> headers;  // Theora's header packets
  std::vector<std::vector<uint8_t>> packets;  // one per frame (peers)
  std::string file;                           // Vemo
  uint64_t bytes = 0;                         // coded frames (Vemo: the whole file)
  double encode_fps_stream = 0;  // making the stream itself (Vemo: all threads; peers: one)
  double encode_fps_one = 0, encode_fps_all = 0;  // on the speed clip
  double psnr = 0;
  double decode_fps = 0, decode_blit_fps = 0;  // peers: decode alone, then with the blit
  double kbps(uint32_t frames) const { return static_cast<double>(bytes) * 8 * kRate / frames / 1000; }
};

// ---- Vemo ------------------------------------------------------------------------------

int32_t vemo_status(int32_t code, void *, const char *text) {
  if (code == 2) std::fprintf(stderr, "vemomake: %s\n", text);
  return 0;
}

// Codes the clip into name; returns the wall seconds, negative on failure.
double vemo_encode(const Clip &clip, double kbps, uint32_t threads, const std::string &name, uint64_t &size) {
  const uint32_t frames = clip.frames;
  VemoMakeSetMaxCPUs(threads);
  const auto target = static_cast<uint32_t>(kbps * 1000 / 8 / kRate);
  const double start = wall_seconds();
  VemoMakeHandle *maker = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, frames, kKeyInterval, 0, kRate, 1, 0,
                                   nullptr, 16, vemo_status);
  if (maker == nullptr) return -1;
  for (uint32_t f = 0; f < frames; ++f) VemoMakePutVideo(maker, target, target * 8, f == 0, clip.bgra[f].data());
  size = VemoMakeClose(maker, 0);
  return size == 0 ? -1 : wall_seconds() - start;
}

// Plays the file as a player does: decode, blit into screen, advance.
bool vemo_play(const Stream &s, uint32_t frames, std::vector<uint8_t> &screen, const ShowPicture &show) {
  tov::VemoReader *reader = tov::VemoOpenReader(s.file.c_str(), tov::kVemoOpenCallerThread);
  if (reader == nullptr) return false;
  bool ok = reader->frame_count == frames;
  for (uint32_t f = 0; ok && f < frames; ++f) {
    ok = tov::VemoDecodeFrame(reader) == 0;
    tov::VemoBlitFrame(reader, screen.data(), kWidth * 4, kHeight, 0, 0, tov::kVemoSurface32);
    if (show) {
      const uint8_t *y = reader->plane_set[reader->latest_set];
      const uint8_t *cr = y + size_t{reader->luma_pitch} * reader->luma_buffer_height;
      const uint8_t *cb = cr + size_t{reader->chroma_pitch} * reader->chroma_buffer_height;
      show({y, cb, cr, reader->luma_pitch, reader->chroma_pitch});
    }
    tov::VemoAdvanceFrame(reader);
  }
  tov::VemoCloseReader(reader);
  return ok;
}

// ---- Theora ----------------------------------------------------------------------------

ogg_packet theora_packet(std::vector<uint8_t> &bytes, int64_t number, bool first) {
  ogg_packet op{};
  op.packet = bytes.data();
  op.bytes = static_cast<long>(bytes.size());
  op.b_o_s = first;
  op.granulepos = -1;
  op.packetno = number;
  return op;
}

double theora_encode(const Clip &clip, Stream &s) {
  const uint32_t frames = clip.frames;
  th_info info;
  th_info_init(&info);
  info.frame_width = info.pic_width = kWidth;
  info.frame_height = info.pic_height = kHeight;
  info.fps_numerator = kRate;
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.pixel_fmt = TH_PF_420;
  info.target_bitrate = static_cast<int>(s.target_kbps * 1000);
  info.keyframe_granule_shift = 6;
  const double start = wall_seconds();
  th_enc_ctx *encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (encoder == nullptr) return -1;
  ogg_uint32_t key_interval = kKeyInterval;
  th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &key_interval, sizeof key_interval);
  // No dropped frames: every codec shows every frame.
  int rate_flags = TH_RATECTL_CAP_OVERFLOW;
  th_encode_ctl(encoder, TH_ENCCTL_SET_RATE_FLAGS, &rate_flags, sizeof rate_flags);
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet op;
  s.headers.clear();
  s.packets.clear();
  while (th_encode_flushheader(encoder, &comment, &op) > 0) s.headers.emplace_back(op.packet, op.packet + op.bytes);
  th_comment_clear(&comment);
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t *y = const_cast<uint8_t *>(clip.yuv[f].data());
    th_ycbcr_buffer planes = {{kWidth, kHeight, kWidth, y},
                              {kWidth / 2, kHeight / 2, kWidth / 2, y + kLumaBytes},
                              {kWidth / 2, kHeight / 2, kWidth / 2, y + kLumaBytes + kChromaBytes}};
    if (th_encode_ycbcr_in(encoder, planes) != 0) return -1;
    while (th_encode_packetout(encoder, f + 1 == frames, &op) > 0) s.packets.emplace_back(op.packet, op.packet + op.bytes);
  }
  th_encode_free(encoder);
  const double seconds = wall_seconds() - start;
  s.bytes = 0;
  for (const auto &p : s.packets) s.bytes += p.size();
  return s.packets.size() == frames ? seconds : -1;
}

bool theora_play(Stream &s, const ShowPicture &show) {
  th_info info;
  th_comment comment;
  th_setup_info *setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  int64_t number = 0;
  for (auto &h : s.headers) {
    ogg_packet op = theora_packet(h, number, number == 0);
    ++number;
    if (th_decode_headerin(&info, &comment, &setup, &op) < 0) return false;
  }
  th_dec_ctx *decoder = th_decode_alloc(&info, setup);
  th_setup_free(setup);
  th_info_clear(&info);
  th_comment_clear(&comment);
  if (decoder == nullptr) return false;
  bool ok = true;
  for (auto &p : s.packets) {
    ogg_packet op = theora_packet(p, number++, false);
    ogg_int64_t granule = 0;
    const int answer = th_decode_packetin(decoder, &op, &granule);
    th_ycbcr_buffer out;
    ok = ok && (answer == 0 || answer == TH_DUPFRAME) && th_decode_ycbcr_out(decoder, out) == 0;
    if (ok && show) show({out[0].data, out[1].data, out[2].data, out[0].stride, out[1].stride});
  }
  th_decode_free(decoder);
  return ok;
}

// ---- VP8 -------------------------------------------------------------------------------

double vp8_encode(const Clip &clip, uint32_t threads, Stream &s) {
  const uint32_t frames = clip.frames;
  vpx_codec_enc_cfg_t config;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return -1;
  config.g_w = kWidth;
  config.g_h = kHeight;
  config.g_timebase = {1, static_cast<int>(kRate)};
  config.g_threads = threads;
  config.rc_target_bitrate = static_cast<unsigned>(s.target_kbps);
  config.rc_end_usage = VPX_VBR;
  config.kf_max_dist = kKeyInterval;
  const double start = wall_seconds();
  vpx_codec_ctx_t encoder;
  if (vpx_codec_enc_init(&encoder, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return -1;
  vpx_image_t image;
  s.packets.clear();
  bool ok = true;
  auto collect = [&] {
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t *packet = vpx_codec_get_cx_data(&encoder, &iter)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto *data = static_cast<const uint8_t *>(packet->data.frame.buf);
      s.packets.emplace_back(data, data + packet->data.frame.sz);
    }
  };
  for (uint32_t f = 0; ok && f < frames; ++f) {
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, kWidth, kHeight, 1, const_cast<uint8_t *>(clip.yuv[f].data()));
    ok = vpx_codec_encode(&encoder, &image, f, 1, 0, VPX_DL_GOOD_QUALITY) == VPX_CODEC_OK;
    collect();
  }
  ok = ok && vpx_codec_encode(&encoder, nullptr, frames, 1, 0, VPX_DL_GOOD_QUALITY) == VPX_CODEC_OK;
  collect();
  vpx_codec_destroy(&encoder);
  const double seconds = wall_seconds() - start;
  s.bytes = 0;
  for (const auto &p : s.packets) s.bytes += p.size();
  return ok && s.packets.size() == frames ? seconds : -1;
}

bool vp8_play(const Stream &s, const ShowPicture &show) {
  vpx_codec_dec_cfg_t config{1, kWidth, kHeight};
  vpx_codec_ctx_t decoder;
  if (vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK) return false;
  bool ok = true;
  for (const auto &p : s.packets) {
    ok = ok && vpx_codec_decode(&decoder, p.data(), static_cast<unsigned>(p.size()), nullptr, 0) == VPX_CODEC_OK;
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t *image = vpx_codec_get_frame(&decoder, &iter);
    ok = ok && image != nullptr;
    if (ok && show) {
      show({image->planes[VPX_PLANE_Y], image->planes[VPX_PLANE_U], image->planes[VPX_PLANE_V],
            image->stride[VPX_PLANE_Y], image->stride[VPX_PLANE_U]});
    }
  }
  vpx_codec_destroy(&decoder);
  return ok;
}

// ---- Measures --------------------------------------------------------------------------

// Plays the stream once; show sees every picture.
bool play(Stream &s, uint32_t frames, std::vector<uint8_t> &screen, const ShowPicture &show) {
  switch (s.codec) {
    case kVemo:
      return vemo_play(s, frames, screen, show);
    case kTheora:
      return theora_play(s, show);
    default:
      return vp8_play(s, show);
  }
}

// PSNR over every Y, Cb and Cr sample of the clip (one summed squared error).
double psnr(Stream &s, const Clip &clip, std::vector<uint8_t> &screen) {
  double squared = 0;
  uint32_t f = 0;
  auto compare = [&](const uint8_t *got, ptrdiff_t pitch, const uint8_t *want, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const int d = got[y * pitch + x] - want[size_t{y} * w + x];
        squared += d * d;
      }
    }
  };
  const bool ok = play(s, clip.frames, screen, [&](const Picture &p) {
    const uint8_t *y = clip.yuv[f++].data();
    compare(p.y, p.luma_pitch, y, kWidth, kHeight);
    compare(p.cb, p.chroma_pitch, y + kLumaBytes, kWidth / 2, kHeight / 2);
    compare(p.cr, p.chroma_pitch, y + kLumaBytes + kChromaBytes, kWidth / 2, kHeight / 2);
  });
  if (!ok || f != clip.frames) return 0;
  const double mean = squared / (static_cast<double>(clip.frames) * (kLumaBytes + 2 * kChromaBytes));
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// A peer's picture converted as Vemo's is: copied into the blit's plane layout (Y, Cr,
// Cb one behind the other), then blitted to 32-bit pixels.
ShowPicture peer_blit(std::vector<uint8_t> &planes, std::vector<uint8_t> &screen) {
  return [&planes, &screen](const Picture &p) {
    uint8_t *cr = planes.data() + kLumaBytes, *cb = cr + kChromaBytes;
    for (uint32_t y = 0; y < kHeight; ++y) std::memcpy(planes.data() + size_t{y} * kWidth, p.y + y * p.luma_pitch, kWidth);
    for (uint32_t y = 0; y < kHeight / 2; ++y) {
      std::memcpy(cr + size_t{y} * kWidth / 2, p.cr + y * p.chroma_pitch, kWidth / 2);
      std::memcpy(cb + size_t{y} * kWidth / 2, p.cb + y * p.chroma_pitch, kWidth / 2);
    }
    YUV_blit_32bpp(screen.data(), 0, 0, kWidth * 4, planes.data(), 0, 0, kWidth, kHeight, kWidth, kHeight, 0);
  };
}

// Decode speeds: every stream once per round, in turn; the best round counts.
void time_decoding(std::vector<Stream> &streams, uint32_t frames, uint32_t rounds) {
  std::vector<uint8_t> screen(kLumaBytes * 4), planes(kLumaBytes + 2 * kChromaBytes);
  const ShowPicture blit = peer_blit(planes, screen);
  for (uint32_t round = 0; round < rounds; ++round) {
    for (Stream &s : streams) {
      for (int with_blit = 0; with_blit < (s.codec == kVemo ? 1 : 2); ++with_blit) {
        const double start = thread_seconds();
        if (!play(s, frames, screen, with_blit ? blit : ShowPicture())) std::fprintf(stderr, "decoding failed\n");
        const double fps = frames / (thread_seconds() - start);
        double &best = s.codec == kVemo || with_blit ? s.decode_blit_fps : s.decode_fps;
        best = std::max(best, fps);
      }
    }
  }
}

// Solves the 4x4 system a x = b (Gaussian elimination with pivoting).
std::array<double, 4> solve(std::array<std::array<double, 5>, 4> a) {
  for (size_t c = 0; c < 4; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    for (size_t r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double k = a[r][c] / a[c][c];
      for (size_t k2 = c; k2 < 5; ++k2) a[r][k2] -= k * a[c][k2];
    }
  }
  return {a[0][4] / a[0][0], a[1][4] / a[1][1], a[2][4] / a[2][2], a[3][4] / a[3][3]};
}

// Bjontegaard rate difference of test against reference in percent: the cubic through
// log rate as a function of PSNR, averaged over the PSNR range both cover.
double bd_rate(const std::vector<const Stream *> &reference, const std::vector<const Stream *> &test, uint32_t frames) {
  auto fit = [&](const std::vector<const Stream *> &points) {
    std::array<std::array<double, 5>, 4> a{};
    for (size_t i = 0; i < 4; ++i) {
      const double q = points[i]->psnr;
      a[i] = {1, q, q * q, q * q * q, std::log(points[i]->kbps(frames))};
    }
    return solve(a);
  };
  auto integral = [](const std::array<double, 4> &c, double q) {
    return c[0] * q + c[1] * q * q / 2 + c[2] * q * q * q / 3 + c[3] * q * q * q * q / 4;
  };
  auto range = [](const std::vector<const Stream *> &points) {
    auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                           [](const Stream *a, const Stream *b) { return a->psnr < b->psnr; });
    return std::pair((*low)->psnr, (*high)->psnr);
  };
  const auto [ref_low, ref_high] = range(reference);
  const auto [test_low, test_high] = range(test);
  const double low = std::max(ref_low, test_low), high = std::min(ref_high, test_high);
  if (high <= low) return NAN;
  const auto r = fit(reference), t = fit(test);
  const double mean = (integral(t, high) - integral(t, low) - integral(r, high) + integral(r, low)) / (high - low);
  return (std::exp(mean) - 1) * 100;
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const auto value = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if (name == "--frames") o.frames = std::max(value, 1u);
    else if (name == "--rounds") o.rounds = std::max(value, 1u);
    else if (name == "--speed-frames") o.speed_frames = std::clamp(value, 1u, o.frames);
  }
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  const Options options = parse(argc, argv);
  const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
  YUV_init(tov::kVemoSurface32);
  char folder_pattern[] = "/tmp/peer_bench.XXXXXX";
  if (mkdtemp(folder_pattern) == nullptr) return 1;
  const std::filesystem::path folder = folder_pattern;
  std::fprintf(stderr, "making the clip (%u frames)\n", options.frames);
  const Clip clip = make_clip(options.frames, 1);
  // Encode speeds are measured on every step-th frame, so that every scene counts.
  const Clip speed_clip = make_clip(options.frames, std::max(1u, options.frames / options.speed_frames));

  std::vector<Stream> streams;
  for (double bpp : kBitsPerPixel) {
    const double kbps = bpp * kWidth * kHeight * kRate / 1000;
    for (int c = 0; c < kCodecCount; ++c) {
      Stream s;
      s.codec = static_cast<Codec>(c);
      s.target_kbps = kbps;
      // The stream: Vemo on all threads, the peers on one (the fastest way to make it).
      double seconds = -1;
      if (s.codec == kVemo) {
        s.file = (folder / ("vemo_" + std::to_string(streams.size()) + ".vmo")).string();
        seconds = vemo_encode(clip, kbps, threads, s.file, s.bytes);
      } else if (s.codec == kTheora) {
        seconds = theora_encode(clip, s);
      } else {
        seconds = vp8_encode(clip, 1, s);
      }
      // Encode speeds on one thread and on all threads, both on the speed clip.
      double speed[2] = {-1, -1};
      for (int all = 0; all < 2 && seconds > 0; ++all) {
        Stream scratch = s;
        const uint32_t n = all ? threads : 1;
        if (s.codec == kVemo) {
          uint64_t bytes = 0;
          speed[all] = vemo_encode(speed_clip, kbps, n, (folder / "speed.vmo").string(), bytes);
        } else if (s.codec == kTheora) {
          // The library codes on the caller's thread only.
          speed[all] = all ? speed[0] : theora_encode(speed_clip, scratch);
        } else {
          speed[all] = vp8_encode(speed_clip, n, scratch);
        }
      }
      if (seconds <= 0 || speed[0] <= 0 || speed[1] <= 0) {
        std::fprintf(stderr, "%s failed at %.0f kbit/s\n", kCodecName[c], kbps);
        return 1;
      }
      s.encode_fps_stream = clip.frames / seconds;
      s.encode_fps_one = speed_clip.frames / speed[0];
      s.encode_fps_all = speed_clip.frames / speed[1];
      std::vector<uint8_t> screen(kLumaBytes * 4);
      s.psnr = psnr(s, clip, screen);
      std::fprintf(stderr, "%s at %.0f kbit/s: %.0f kbit/s, %.2f dB, encode %.1f (stream) %.1f / %.1f fps\n",
                   kCodecName[c], kbps, s.kbps(clip.frames), s.psnr, s.encode_fps_stream, s.encode_fps_one,
                   s.encode_fps_all);
      streams.push_back(std::move(s));
    }
  }
  time_decoding(streams, clip.frames, options.rounds);

  std::printf("%ux%u, %u frames at %u fps, key frame at least every %u frames, %u threads for \"all\", "
              "encode speeds on %u frames\n", kWidth, kHeight, clip.frames, kRate, kKeyInterval, threads,
              speed_clip.frames);
  std::printf("| codec | target kbit/s (bpp) | kbit/s | PSNR-YUV dB | decode fps (peers: alone / with blit) | "
              "ours / peer, blit on both | ours / peer decode alone | encode fps 1 thread | encode fps all | encode fps, stream |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t i = 0; i < streams.size(); ++i) {
    const Stream &s = streams[i];
    const Stream &ours = streams[i - i % kCodecCount];
    const double bpp = s.target_kbps * 1000 / (double{kWidth} * kHeight * kRate);
    char decode[64], ratio_blit[32] = "", ratio_alone[32] = "";
    if (s.codec == kVemo) {
      std::snprintf(decode, sizeof decode, "%.0f (with blit)", s.decode_blit_fps);
    } else {
      std::snprintf(decode, sizeof decode, "%.0f / %.0f", s.decode_fps, s.decode_blit_fps);
      std::snprintf(ratio_blit, sizeof ratio_blit, "%.2f", ours.decode_blit_fps / s.decode_blit_fps);
      std::snprintf(ratio_alone, sizeof ratio_alone, "%.2f", ours.decode_blit_fps / s.decode_fps);
    }
    std::printf("| %s | %.0f (%.2f) | %.0f | %.2f | %s | %s | %s | %.1f | %.1f | %.1f |\n", kCodecName[s.codec],
                s.target_kbps, bpp, s.kbps(clip.frames), s.psnr, decode, ratio_blit, ratio_alone, s.encode_fps_one,
                s.encode_fps_all, s.encode_fps_stream);
  }
  for (int c : {kVemo, kVp8}) {
    std::vector<const Stream *> theora, test;
    for (const Stream &s : streams) {
      if (s.codec == kTheora) theora.push_back(&s);
      if (s.codec == c) test.push_back(&s);
    }
    std::printf("BD-rate of %s against Theora (PSNR-YUV): %+.1f%%\n", kCodecName[c], bd_rate(theora, test, clip.frames));
  }
  std::filesystem::remove_all(folder);
  return 0;
}
