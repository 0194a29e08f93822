// The AVI module's one use of the JPEG library: its compressor for Motion-JPEG output,
// and its standard Huffman tables for frames that omit them.
#include "media/avi/avi_mjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tov::media {

namespace {

// Fits libjpeg into code that reports failure by return value, for the two directions of
// Motion-JPEG. Each entry into the library sets a jump point first, and a fatal library error
// jumps back to it, so cleanup runs on both paths. Frames being read are only walked marker by
// marker; the compressor is started for them just once, to produce the tables that get spliced in.
struct ErrorTrap {
  // Must stay the first member: on_error casts the library's pointer to this manager back to the
  // whole ErrorTrap.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// The library's default handler ends the process, and error_exit must not return, hence the jump.
void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorTrap *>(info->err)->jump, 1); }
void on_message(j_common_ptr, int) {}

// Writes one table in DHT layout: a class and id byte, the code counts for lengths 1 to 16, then
// that many symbols. bits[0] is unused, so the loop starts at 1.
void append_table(std::vector<uint8_t> &segment, uint8_t class_and_id, const JHUFF_TBL *table) {
  segment.push_back(class_and_id);
  size_t count = 0;
  for (int i = 1; i <= 16; ++i) {
    segment.push_back(table->bits[i]);
    count += table->bits[i];
  }
  segment.insert(segment.end(), table->huffval, table->huffval + count);
}

// The DHT segment with the four standard tables, taken from the compressor's defaults.
std::vector<uint8_t> standard_table_segment() {
  jpeg_compress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = on_error;
  std::vector<uint8_t> segment = {0xFF, 0xC4, 0, 0};
  if (setjmp(trap.jump) == 0) {
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    append_table(segment, 0x00, info.dc_huff_tbl_ptrs[0]);
    append_table(segment, 0x10, info.ac_huff_tbl_ptrs[0]);
    append_table(segment, 0x01, info.dc_huff_tbl_ptrs[1]);
    append_table(segment, 0x11, info.ac_huff_tbl_ptrs[1]);
  }
  jpeg_destroy_compress(&info);
  // The length field counts itself but not the two marker bytes. The four standard tables give 420
  // bytes in all, so 418 is stored as 01 A2.
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  return segment;
}

}  // namespace

std::vector<uint8_t> complete_mjpeg_frame(std::span<const uint8_t> frame) {
  std::vector<uint8_t> out(frame.begin(), frame.end());
  // Walk the marker segments up to the first scan; stop quietly on anything unexpected
  // and let the decoder report it.
  size_t pos = 2;
  if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0xD8) return out;
  while (pos + 4 <= frame.size() && frame[pos] == 0xFF) {
    const uint8_t marker = frame[pos + 1];
    if (marker == 0xC4) return out;
    if (marker == 0xDA) {
      static const std::vector<uint8_t> segment = standard_table_segment();
      out.insert(out.begin() + static_cast<ptrdiff_t>(pos), segment.begin(), segment.end());
      return out;
    }
    // The stored length includes its own two bytes: a segment at 2 with length 16 puts the next
    // marker at 20.
    pos += 2 + (static_cast<size_t>(frame[pos + 2]) << 8 | frame[pos + 3]);
  }
  return out;
}

bool compress_jpeg_frame(const uint8_t *pixels, size_t pitch, int32_t width, int32_t height, int quality,
                         std::vector<uint8_t> &out) {
  jpeg_compress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = on_error;
  trap.manager.emit_message = on_message;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  bool ok = false;
  if (setjmp(trap.jump) == 0) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(info.next_scanline) * pitch);
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The library sets buffer and size when compression finishes, so the copy has to follow that
    // call; after a library error out keeps its old contents.
    out.assign(buffer, buffer + size);
    ok = true;
  }
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return ok;
}

}  // namespace tov::media
