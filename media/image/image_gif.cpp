// GIF pictures through giflib over memory: the first image of the file placed on its
// logical screen as an 8-bit picture; writing 8-bit images with their 256-colour palette.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

int read_bytes(GifFileType *gif, GifByteType *out, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(static_cast<ReadSource *>(gif->UserData)->read(out, static_cast<size_t>(count)));
}

int write_bytes(GifFileType *gif, const GifByteType *data, int count) {
  auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

// LZW codes take at least 3 bits and stand for at most 4096 pixels each.
constexpr uint64_t kMostPixelsPerByte = 4096 * 8 / 3 + 1;

bool decode(GifFileType *gif, Picture &p, bool header_only, size_t file_bytes) {
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return false;
  p.info.width = static_cast<uint32_t>(gif->SWidth);
  p.info.height = static_cast<uint32_t>(gif->SHeight);
  p.info.bits = 8;
  p.info.source_bits = gif->SColorMap != nullptr ? static_cast<uint32_t>(gif->SColorMap->BitsPerPixel) : 8;
  if (!size_allowed(p.info.width, p.info.height) ||
      !data_can_hold(p.info.width, p.info.height, file_bytes, kMostPixelsPerByte))
    return false;
  if (header_only) return true;
  if (!picture_allocate(p, p.info.width, p.info.height, 8)) return false;
  // Records up to the first image; extensions are passed over.
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
      while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    } else if (record == TERMINATE_RECORD_TYPE) {
      return false;
    }
  } while (record != IMAGE_DESC_RECORD_TYPE);
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc &desc = gif->Image;
  const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || desc.Width <= 0 || desc.Height <= 0 || desc.Width > static_cast<int>(kImageMaxSide) ||
      desc.Height > static_cast<int>(kImageMaxSide))
    return false;
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    p.palette[i][0] = map->Colors[i].Blue;
    p.palette[i][1] = map->Colors[i].Green;
    p.palette[i][2] = map->Colors[i].Red;
  }
  // The screen's background colour, then the image's lines at their place, cut to the
  // screen; interlaced images send every 8th line from 0, every 8th from 4, every 4th
  // from 2, then every 2nd from 1.
  std::memset(p.pixels.data(), gif->SBackGroundColor, p.pixels.size());
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int first = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
    for (int y = first; y < desc.Height; y += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return false;
      const int64_t sy = static_cast<int64_t>(desc.Top) + y;
      if (sy < 0 || sy >= gif->SHeight) continue;
      for (int x = 0; x < desc.Width; ++x) {
        const int64_t sx = static_cast<int64_t>(desc.Left) + x;
        if (sx >= 0 && sx < gif->SWidth)
          p.pixels[static_cast<size_t>(sy) * p.info.width + static_cast<size_t>(sx)] = line[static_cast<size_t>(x)];
      }
    }
  }
  return true;
}

}  // namespace

bool gif_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0) return false;
  ReadSource source{bytes, 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&source, read_bytes, &error);
  if (gif == nullptr) return false;
  const bool ok = decode(gif, p, header_only, bytes.size());
  DGifCloseFile(gif, &error);
  return ok;
}

bool gif_encode(const Image &image, std::vector<uint8_t> &out) {
  if (image.bits != 8 || image.width > 0xFFFF || image.height > 0xFFFF) return false;
  out.clear();
  int error = 0;
  GifFileType *gif = EGifOpen(&out, write_bytes, &error);
  if (gif == nullptr) return false;
  ColorMapObject *map = GifMakeMapObject(256, nullptr);
  bool ok = map != nullptr;
  if (ok) {
    for (int i = 0; i < 256; ++i) {
      map->Colors[i].Red = image.palette[i][2];
      map->Colors[i].Green = image.palette[i][1];
      map->Colors[i].Blue = image.palette[i][0];
    }
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (uint32_t y = 0; y < image.height && ok; ++y) ok = EGifPutLine(gif, image_row(image, y), w) == GIF_OK;
    GifFreeMapObject(map);
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok;
}

}  // namespace tov
