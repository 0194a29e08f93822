// Opening and closing Morvel files: header, frame tables, trees and the reading plan.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "morvel/morvel_file_io.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_internal.h"
#include "morvel/morvel_sound_hooks.h"
#include "morvel/morvel_trace.h"
#include "tov_memory.h"

namespace tov {

namespace {

// Turns a file name, a descriptor or a memory image into a handle ready to decode, and takes such
// a handle apart again. MorvOpen works through the file in its stored order: header, frame tables,
// trees, then the frame data, checking each stated size against the real length before it
// allocates for it. The frame data is then used in place, read whole into one buffer, or fed
// through a read-ahead ring, and the first frame is parsed before sound tracks and layout are
// settled. Blocks are counted on the handle by morv_allocate, and discard is the shared teardown
// for a failed open and for MorvClose.
std::atomic<int32_t> g_rate_override{0};
// Both settings are shared by all handles and sampled in MorvOpen under their open flags, so
// setting one later does not change what an open handle has already taken.
std::atomic<uint32_t> g_read_speed{0};

constexpr uint32_t kMinRing = 8192;
constexpr uint32_t kAutoRingMin = 0x3000;
constexpr uint32_t kFramesPerSecondUnits = 100000;  // 10 us units in one second
constexpr uint64_t kLargestBlock = 0xFFFFFFFFu - 64;  // what tovmalloc can hand out

uint32_t saturate32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFF)); }

// Frees what an open has made so far, closes a file it opened, and frees the record.
void discard(MorvHandle *handle) {
  // The file field is -1 for a memory image and once a whole file has been read in, so a file
  // closed earlier is not closed twice. A caller's descriptor stays open.
  if (handle->file >= 0 && (handle->flags & kMorvOpenDescriptor) == 0) morv_file_close(handle->file);
  tovfree(handle->ring.base);
  // With a memory image the frame buffer points into the caller's image and must not be freed.
  if (handle->image == nullptr) tovfree(handle->frame_buffer);
  tovfree(handle->trees);
  tovfree(handle->frame_sizes);
  std::memset(handle, 0, sizeof *handle);
  tovfree(handle);
}

// Reads count bytes of the file's leading parts (header, tables, trees) at offset,
// from the image or the file; false when they are not all there.
bool read_leading(MorvHandle *handle, uint64_t offset, uint8_t *destination, uint32_t count) {
  if (handle->image != nullptr) {
    std::memcpy(destination, handle->image + offset, count);
    return true;
  }
  return MorvReadData(handle, destination, count) == count;
}

// The frame statistics over the stored size words: largest frame, busiest second
// (window of `window` frames, see below) and average frame.
void frame_statistics(MorvHandle *handle, uint32_t window, uint64_t stored_sum) {
  const uint32_t n = handle->frame_total;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) largest = std::max(largest, handle->frame_sizes[i]);
  handle->largest_frame = largest;
  handle->average_frame = saturate32(stored_sum / n);
  handle->busiest_second = 0;
  handle->busiest_second_start = 1;
  if (n - 1 < window) {
    handle->busiest_second = saturate32(stored_sum);
    return;
  }
  // Windows starting at the 2nd to the (n - window)th frame, 1-based: neither the
  // first nor the last window counts. The first window with the largest sum wins.
  uint64_t sum = 0;
  // This is the window of frames 1 to window, only the base for sliding and not itself a
  // candidate. With 10 frames and a window of 3, start 2 adds index 3 and drops index 0, leaving
  // frames 2 to 4; the last start tried is 7.
  for (uint32_t i = 0; i < window; ++i) sum += handle->frame_sizes[i];
  uint64_t best = 0;
  bool found = false;
  for (uint32_t start = 2; start + window <= n; ++start) {
    sum += handle->frame_sizes[start + window - 2];
    sum -= handle->frame_sizes[start - 2];
    if (!found || sum > best) {
      best = sum;
      handle->busiest_second_start = start;
      found = true;
    }
  }
  if (found) handle->busiest_second = saturate32(best);
}

}  // namespace

void MorvSetRateOverride(int32_t value) {
  // A rate becomes a negative header-style time in 10 us units: 30 frames per second gives -3333,
  // which morv_frame_time_units later turns into 3333. Zero and negative values are already in
  // header form and pass unchanged.
  g_rate_override.store(value > 0 ? -static_cast<int32_t>(kFramesPerSecondUnits) / value : value);
}

void MorvSetReadSpeed(uint32_t bytes_per_second) { g_read_speed.store(bytes_per_second); }

void *morv_allocate(MorvHandle *handle, uint64_t size) {
  // The size is checked in 64 bits before the cast below, so an oversized request fails instead of
  // wrapping to a small block.
  if (size == 0 || size > kLargestBlock) return nullptr;
  void *block = tovmalloc(static_cast<uint32_t>(size));
  if (block == nullptr) return nullptr;
  handle->bytes_allocated = saturate32(uint64_t{handle->bytes_allocated} + size);
  // The peak is only raised here and morv_release leaves it alone, so temporary blocks such as the
  // tree scratch still show in it.
  handle->peak_allocated = std::max(handle->peak_allocated, handle->bytes_allocated);
  return block;
}

void morv_release(MorvHandle *handle, void *block, uint64_t size) {
  if (block == nullptr) return;
  tovfree(block);
  // The caller must pass the size it allocated with; the subtraction is clamped so that a larger
  // figure ends at 0 rather than wrapping.
  handle->bytes_allocated = saturate32(handle->bytes_allocated - std::min<uint64_t>(size, handle->bytes_allocated));
}

MorvHandle *MorvOpen(const MorvSource &source, uint32_t flags, int32_t io_size) {
  using Kind = MorvSource::Kind;
  const uint32_t start_time = TOVTimerRead();
  int fd = -1;
  uint64_t file_start = 0;
  uint64_t data_length = 0;  // bytes from the file's start to its end
  switch (source.kind) {
    case Kind::kNone:
      return nullptr;
    case Kind::kMemory:
      if (source.image == nullptr) return nullptr;
      // The flags are made to agree with the source whatever the caller passed, because later
      // steps and discard decide from them who owns the file.
      flags = (flags | kMorvOpenMemory | kMorvOpenReadAll) & ~kMorvOpenDescriptor;
      data_length = source.image_size;
      break;
    case Kind::kDescriptor: {
      flags = (flags | kMorvOpenDescriptor) & ~kMorvOpenMemory;
      morv_trace_number("MorvOpen - file handle: ", source.descriptor);
      const int64_t position = source.descriptor >= 0 ? morv_file_tell(source.descriptor) : -1;
      const int64_t size = position >= 0 ? morv_file_size(source.descriptor) : -1;
      // A descriptor that cannot seek (or none) gives no file start to read from.
      if (position < 0 || size < position) {
        morv_trace("Couldn't open the Morvel file");
        return nullptr;
      }
      fd = source.descriptor;
      file_start = static_cast<uint64_t>(position);
      // Counted from the descriptor's position, so a Morvel file may sit inside a larger one:
      // position 1000 in a 5000-byte file leaves 4000 bytes.
      data_length = static_cast<uint64_t>(size - position);
      break;
    }
    case Kind::kName: {
      if (source.name == nullptr) return nullptr;
      flags &= ~(kMorvOpenMemory | kMorvOpenDescriptor);
      morv_trace((std::string("MorvOpen - file: ") + source.name).c_str());
      fd = morv_file_open(source.name);
      const int64_t size = fd >= 0 ? morv_file_size(fd) : -1;
      if (size < 0) {
        morv_file_close(fd);
        morv_trace("Couldn't open the Morvel file");
        return nullptr;
      }
      data_length = static_cast<uint64_t>(size);
      break;
    }
  }

  auto *handle = static_cast<MorvHandle *>(tovmalloc(sizeof(MorvHandle)));
  if (handle == nullptr) {
    morv_trace("Couldn't allocate Morv structure");
    if (source.kind == Kind::kName) morv_file_close(fd);
    return nullptr;
  }
  std::memset(handle, 0, sizeof *handle);
  handle->bytes_allocated = handle->peak_allocated = sizeof(MorvHandle);
  handle->flags = flags;
  handle->file = fd;
  handle->file_start = file_start;
  handle->image = source.kind == Kind::kMemory ? source.image : nullptr;
  // Zero is a real track number, so -1 has to mark that no timing track has been chosen.
  handle->timing_track = -1;
  handle->player_ext2 = -1;
  if ((flags & kMorvOpenReadSpeed) != 0) handle->read_speed = g_read_speed.load();
  // Every failure after the record exists leaves through here. Blocks not stored in the handle are
  // unknown to discard and must be released before the call.
  auto fail = [handle](const char *why) -> MorvHandle * {
    if (why != nullptr) morv_trace(why);
    discard(handle);
    return nullptr;
  };

  // Header.
  uint8_t header_bytes[kMorvHeaderSize];
  if (data_length < kMorvHeaderSize || !read_leading(handle, 0, header_bytes, kMorvHeaderSize)) {
    return fail("Wasn't a Morvel file");
  }
  handle->header = morv_parse_header(std::span<const uint8_t, kMorvHeaderSize>(header_bytes));
  MorvFileHeader &header = handle->header;
  if (!morv_signature_ok(header.signature)) return fail("Wasn't a Morvel file");

  // Frame times.
  handle->stored_frame_time = morv_frame_time_units(header.frame_time);
  if ((flags & kMorvOpenRateOverride) != 0) header.frame_time = g_rate_override.load();
  handle->frame_time = morv_frame_time_units(header.frame_time);
  // The number of frames in one second: 40 ms is 4000 units and gives 25. A frame longer than a
  // second would give 0 and is raised to 1.
  const uint32_t window =
      handle->frame_time == 0 ? kFramesPerSecondUnits : std::max<uint32_t>(1, kFramesPerSecondUnits / handle->frame_time);

  // The counts must fit the file before anything is allocated for them.
  const uint64_t frame_total = uint64_t{header.frame_count} + (header.flags & kMorvHeaderRingFrame);
  // Each frame takes 5 bytes of tables, a 4-byte size and a type byte. With 101 frames and 2000
  // bytes of trees the frame data starts at 104 + 505 + 2000 = 2609.
  const uint64_t leading = kMorvHeaderSize + 5 * frame_total + header.tree_data_size;
  if (header.frame_count == 0 || leading > data_length) return fail("Morvel file is shorter than its header says");
  handle->frame_total = static_cast<uint32_t>(frame_total);
  const uint32_t n = handle->frame_total;

  // Frame tables: N size words, then N type bytes.
  handle->frame_sizes = static_cast<uint32_t *>(morv_allocate(handle, 5 * uint64_t{n} + 4));
  if (handle->frame_sizes == nullptr) return fail("Couldn't allocate track table");
  handle->frame_types = reinterpret_cast<uint8_t *>(handle->frame_sizes + n);
  auto *size_bytes = reinterpret_cast<uint8_t *>(handle->frame_sizes);
  if (!read_leading(handle, kMorvHeaderSize, size_bytes, 5 * n)) return fail("Morvel file is shorter than its header says");
  // Converted in place, which works because each word's four bytes are loaded before the same four
  // are overwritten.
  for (uint32_t i = 0; i < n; ++i) handle->frame_sizes[i] = morv_load_u32(size_bytes + 4 * i);
  // Absolute in the underlying file, so it includes the descriptor's starting position; for an
  // image the start is 0 and it serves as an offset into the image.
  handle->first_frame_offset = file_start + leading;
  uint64_t stored_sum = 0;
  uint64_t data_sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    stored_sum += handle->frame_sizes[i];
    data_sum += morv_frame_length(handle, i);
  }
  // The subtraction cannot wrap, since leading was checked against data_length above. Lengths
  // count here without their flag bits.
  if (data_sum > data_length - leading) return fail("Morvel frame sizes run past the end of the file");
  handle->frame_data_size = data_sum;

  // Trees. Every node takes at least one bit of tree data, and the slots three more
  // positions, which bounds a sensible node area.
  const uint64_t largest_area = 4 * (8 * uint64_t{header.tree_data_size} + 3);
  const uint64_t block_bytes = morv_tree_block_bytes(header.node_area_size);
  bool areas_ok = block_bytes != 0;
  for (uint32_t size : header.node_area_size) areas_ok = areas_ok && size <= largest_area;
  if (!areas_ok) return fail("Bad Morvel trees");
  handle->trees = static_cast<MorvTreeBlock *>(morv_allocate(handle, block_bytes));
  if (handle->trees == nullptr) return fail(nullptr);
  // Tree data plus 4096 bytes, rounded up to a multiple of 4: 1000 bytes give 5096 and 1001 give
  // 5100, unless the minimum is larger.
  const uint64_t scratch_size = std::max<uint64_t>((uint64_t{header.tree_data_size} + 4099) & ~uint64_t{3}, kMorvTreeScratchMin);
  auto *scratch = static_cast<uint8_t *>(morv_allocate(handle, scratch_size));
  if (scratch == nullptr) return fail("Couldn't allocate input buffer");
  const bool trees_read = read_leading(handle, kMorvHeaderSize + 5 * uint64_t{n}, scratch + kMorvTreeDataOffset,
                                       header.tree_data_size);
  const bool trees_built =
      trees_read && MorvBuildTrees(std::span<uint8_t>(scratch, scratch_size), header.tree_data_size, handle->trees,
                                   header.node_area_size[0], header.node_area_size[1], header.node_area_size[2],
                                   header.node_area_size[3]);
  // Released before the result is tested, because the handle does not hold the scratch block and
  // discard would miss it.
  morv_release(handle, scratch, scratch_size);
  if (!trees_built) return fail(trees_read ? "Bad Morvel trees" : "Morvel file is shorter than its header says");

  // Must come before the reading plan, which sizes the ring from the busiest second and the frame
  // buffer from the largest frame.
  frame_statistics(handle, window, stored_sum);

  // How the frame data is read: in place from memory, all at once, or through the ring.
  if (handle->image != nullptr) {
    handle->frame_buffer = const_cast<uint8_t *>(handle->image) + handle->first_frame_offset;
    handle->frame_buffer_size = saturate32(data_sum);
  } else {
    uint64_t ring_size;
    if (io_size < 0) {
      ring_size = handle->frame_time != 0 ? handle->busiest_second : kAutoRingMin;
      // The automatic ring holds the busiest second but at most a quarter of the data, and no less
      // than 12288 bytes. With 1000000 bytes of data and a busiest second of 300000 it is 250000,
      // rounded up below to 253952.
      ring_size = std::max<uint64_t>(std::min<uint64_t>(ring_size, data_sum / 4), kAutoRingMin);
    } else {
      ring_size = static_cast<uint64_t>(io_size);
    }
    ring_size = std::max<uint64_t>((ring_size + kMorvRingBlock - 1) & ~uint64_t{kMorvRingBlock - 1}, kMinRing);
    // When the ring would hold at least four fifths of the data, everything is read at once
    // instead: 15000 bytes against a 12288-byte ring compares 12000 and drops the ring.
    if (data_sum * 4 / 5 <= ring_size) flags |= kMorvOpenReadAll;
    handle->flags = flags;
    uint64_t buffer_size = data_sum;
    if ((flags & kMorvOpenReadAll) == 0) {
      handle->ring.base = static_cast<uint8_t *>(morv_allocate(handle, ring_size + kMorvRingBlock));
      if (handle->ring.base == nullptr) return fail(nullptr);
      handle->ring.size = static_cast<uint32_t>(ring_size);
      handle->ring.end_of_data = handle->ring.read_position = handle->ring.write_position = handle->ring.base;
      handle->ring.end_of_data += ring_size;
      buffer_size = handle->largest_frame;
    }
    handle->frame_buffer = static_cast<uint8_t *>(morv_allocate(handle, buffer_size + kMorvFrameSlack));
    if (handle->frame_buffer == nullptr) return fail("Couldn't allocate I/O buffer");
    // The bit readers fetch words past the last frame byte, so the slack must exist and is zeroed
    // to give them defined bits.
    std::memset(handle->frame_buffer + buffer_size, 0, kMorvFrameSlack);
    handle->frame_buffer_size = static_cast<uint32_t>(buffer_size);

    if ((flags & kMorvOpenReadAll) != 0) {
      const auto got = data_sum > 0 ? MorvReadData(handle, handle->frame_buffer, static_cast<uint32_t>(data_sum)) : 0;
      // A short read does not fail the open: the part that did not arrive is zeroed, so the buffer
      // holds no uninitialised bytes.
      std::memset(handle->frame_buffer + got, 0, data_sum - got);
      if ((flags & kMorvOpenDescriptor) == 0) morv_file_close(handle->file);
      // Nothing is left to read from the file, and -1 keeps discard from closing it again.
      handle->file = -1;
    } else {
      handle->ring.next_file_position = handle->first_frame_offset;
      // Relies on the file standing at the first frame, where the reads of header, tables and
      // trees have left it.
      morv_align_ring(handle, handle->first_frame_offset);
    }
  }
  handle->frame_data = handle->frame_buffer;
  handle->frame_size = morv_frame_length(handle, 0);
  // Without a ring the first frame already lies at the start of the buffer; with one it has to be
  // fetched before MorvParseFrame can split it.
  if (handle->ring.base != nullptr) morv_read_frame(handle, 0);

  handle->palette_frame = -1;
  MorvParseFrame(handle);

  // Sound tracks, then the layout.
  handle->flags = flags & ~(kMorvOpenTrackMask | kMorvOpenLayoutMask);
  for (int track = 0; track < kMorvTrackCount; ++track) {
    if ((flags & (kMorvOpenTrack0 << track)) == 0) continue;
    if (morv_open_sound_track(handle, track)) {
      handle->flags |= kMorvOpenTrack0 << track;
      // The lowest-numbered track that opened becomes the timing track: if 1 and 2 are requested
      // and 1 fails, it is 2. A track that fails does not fail the open.
      if (handle->timing_track < 0) handle->timing_track = track;
    }
  }
  if ((flags & kMorvOpenFillRing) != 0) {
    while (MorvReadAheadBlock(handle) != 0) {
    }
  }
  const uint32_t layout_request = flags & kMorvOpenLayoutMask;
  if (layout_request != 0) {
    // Asking for both layouts at once selects neither, which lets a caller override the file's
    // layout with the plain one.
    const uint32_t layout = layout_request == kMorvOpenInterlaced ? kMorvLayoutInterlaced
                            : layout_request == kMorvOpenDoubled  ? kMorvLayoutDoubled
                                                                  : 0;
    header.flags = (header.flags & ~kMorvLayoutMask) | layout;
  }
  const uint32_t layout = header.flags & kMorvLayoutMask;
  if (layout == kMorvLayoutInterlaced || layout == kMorvLayoutDoubled) {
    handle->flags |= layout == kMorvLayoutInterlaced ? kMorvOpenInterlaced : kMorvOpenDoubled;
    // Header refers to the record in the handle, so callers see the shown height: 240 stored lines
    // become 480.
    header.height *= 2;
  }

  handle->open_time = TOVTimerRead() - start_time;
  handle->bytes_read += handle->bytes_read_ahead;
  // Read-ahead time is folded in first, so open_read_time also covers the blocks fetched while
  // filling the ring.
  handle->read_time += handle->read_ahead_time;
  handle->read_ahead_time = 0;
  handle->open_read_time = handle->read_time;
  morv_trace_number("MorvOpen returned: ", static_cast<long long>(reinterpret_cast<uintptr_t>(handle)));
  return handle;
}

void MorvClose(MorvHandle *handle) {
  if (handle == nullptr) return;
  morv_trace_number("MorvClose: ", static_cast<long long>(reinterpret_cast<uintptr_t>(handle)));
  // Tracks and output go first because discard clears the record, and their pointers with it,
  // before freeing it.
  morv_close_sound_tracks(handle);
  tovfree(handle->output);
  discard(handle);
}

}  // namespace tov
