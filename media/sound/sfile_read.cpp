// Reading a sound source: one source sample frame at a time, converted to the output rate
// (averaging down, linear interpolation up), channel count and sample width.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/sound/sfile.h"
#include "tov_memory.h"

namespace tov {
namespace {

// Takes the next source sample frame as signed 16-bit values. False when none is left.
bool take_frame(SFile *sfile, int32_t *left, int32_t *right) {
  const uint32_t frame = sfile->src.frame_bytes;
  if (sfile->fill - sfile->position < frame && !sfile_refill(sfile)) {
    sfile->end_flag = 1;
    return false;
  }
  const uint8_t *p = sfile->buffer + sfile->position;
  if (sfile->src.bits == 16) {
    *left = static_cast<int16_t>(p[0] | p[1] << 8);
    *right = sfile->src.channels == 2 ? static_cast<int16_t>(p[2] | p[3] << 8) : *left;
  } else {
    *left = (p[0] - 128) * 256;
    *right = sfile->src.channels == 2 ? (p[1] - 128) * 256 : *left;
  }
  sfile->position += frame;
  ++sfile->src_frames;
  if (sfile->fill - sfile->position < frame && (sfile->remaining < frame || sfile->source_done)) sfile->end_flag = 1;
  return true;
}

// Where the next source frame is due, in output frames.
uint64_t due(const SFile *sfile, uint64_t source_frames) {
  return mul_div(sfile->out.rate, source_frames, sfile->src.rate);
}

// The next output frame at a lower output rate: the average of the source frames it covers.
bool average_down(SFile *sfile, int32_t *left, int32_t *right) {
  ++sfile->out_frames;
  int64_t sum_left = 0, sum_right = 0;
  int64_t count = 0;
  do {
    int32_t l, r;
    if (!take_frame(sfile, &l, &r)) break;
    sum_left += l;
    sum_right += r;
    ++count;
  } while (!sfile->end_flag && due(sfile, sfile->src_frames) < sfile->out_frames);
  if (count == 0) return false;
  *left = static_cast<int32_t>(sum_left / count);
  *right = static_cast<int32_t>(sum_right / count);
  return true;
}

// The next output frame at a higher output rate: each source frame is given out when it is
// due; the frames between step linearly towards the next one in 1/1024 units. The first
// source frame read is held ahead and not counted as read.
bool interpolate_up(SFile *sfile, int32_t *left, int32_t *right) {
  if (sfile->src_frames == 0 && !take_frame(sfile, &sfile->left, &sfile->right)) return false;
  const uint64_t produced = ++sfile->out_frames;
  const uint64_t read = sfile->src_frames - 1;
  if (produced < due(sfile, read)) {
    sfile->acc_left += sfile->step_left;
    sfile->acc_right += sfile->step_right;
    *left = sfile->acc_left / 1024;
    *right = sfile->acc_right / 1024;
    return true;
  }
  *left = sfile->left;
  *right = sfile->right;
  int32_t next_left, next_right;
  if (take_frame(sfile, &next_left, &next_right)) {
    const uint64_t next_due = due(sfile, read + 1);
    const auto frames = static_cast<int64_t>(next_due > produced ? next_due - produced : 1);
    sfile->step_left = static_cast<int32_t>(int64_t{next_left - sfile->left} * 1024 / frames);
    sfile->step_right = static_cast<int32_t>(int64_t{next_right - sfile->right} * 1024 / frames);
    sfile->acc_left = sfile->left * 1024;
    sfile->acc_right = sfile->right * 1024;
    sfile->left = next_left;
    sfile->right = next_right;
  }
  return true;
}

uint8_t *store_frame(const SFile *sfile, uint8_t *out, int32_t left, int32_t right) {
  if (sfile->out.channels == 1 && left != right) left = (left + right) / 2;
  const auto put = [&](int32_t value) {
    if (sfile->out.bits == 16) {
      *out++ = static_cast<uint8_t>(value);
      *out++ = static_cast<uint8_t>(value >> 8);
    } else {
      *out++ = static_cast<uint8_t>(value / 256 - 128);
    }
  };
  put(left);
  if (sfile->out.channels == 2) put(right);
  return out;
}

// Reads from a list source: member after member, each read in the list's format.
uint32_t get_list(SFile *sfile, uint8_t *buffer, uint32_t bytes) {
  const uint32_t frame = sfile->out.frame_bytes;
  bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, sfile->remaining - sfile->remaining % frame));
  if (bytes == 0 || sfile->end_flag) {
    sfile->end_flag = 1;
    return 0;
  }
  for (;;) {
    if (sfile->member == nullptr && !sfile_open_next_member(sfile)) {
      sfile->end_flag = 1;
      return 0;
    }
    const uint32_t got = SFileGet(sfile->member, buffer, bytes);
    if (got == 0) {
      sfile_end_member(sfile);
      continue;
    }
    sfile->member_gave = 1;
    sfile->remaining -= got;
    if (sfile->remaining < frame) sfile->end_flag = 1;
    return got;
  }
}

// Kind 1 until the record's own read buffer has been filled, that is on the first read;
// a list has no buffer of its own (its members read into theirs), so every read of a list
// reports kind 1.
void report_progress(SFile *sfile) {
  if (sfile->callback == nullptr || sfile->total == 0) return;
  const uint64_t percent = mul_div(sfile->total - sfile->remaining, 100, sfile->total);
  char text[64];
  std::snprintf(text, sizeof text, "Processing sound data (%i%%)...", static_cast<int>(percent));
  const bool first = sfile->kind == SFILE_KIND_LIST || sfile->reading == 0;
  sfile->callback(text, first ? 1 : 0);
}

}  // namespace
}  // namespace tov

using namespace tov;

uint32_t SFileGet(SFile *sfile, void *buffer, uint32_t bytes) {
  if (sfile == nullptr || buffer == nullptr) return 0;
  report_progress(sfile);
  sfile->reading = 1;
  bytes -= bytes % sfile->out.frame_bytes;
  auto *out = static_cast<uint8_t *>(buffer);
  if (sfile->kind == SFILE_KIND_LIST) return get_list(sfile, out, bytes);
  uint8_t *const end = out + bytes;
  while (out < end && !sfile->end_flag) {
    int32_t left, right;
    bool got;
    if (sfile->out.rate == sfile->src.rate) {
      got = take_frame(sfile, &left, &right);
      ++sfile->out_frames;
    } else if (sfile->out.rate < sfile->src.rate) {
      got = average_down(sfile, &left, &right);
    } else {
      got = interpolate_up(sfile, &left, &right);
    }
    if (!got) break;
    out = store_frame(sfile, out, left, right);
  }
  return static_cast<uint32_t>(out - static_cast<uint8_t *>(buffer));
}
