// The rectangles the player blits after a decoded picture: changed rectangles from the
// band map, merged within a waste budget, aligned to 8 pixels and joined along edges.
#include <algorithm>

#include "player/morvel_playback.h"
#include "player/morvel_playback_state.h"
#include "tov_memory.h"

namespace tov {
namespace {

// Update states kept in the handle.
constexpr uint32_t kNothing = 0;
constexpr uint32_t kPictureDrawn = 1;
constexpr uint32_t kGathering = 2;
constexpr uint32_t kExhausted = 3;

bool next_changed(const MorvHandle *handle, MorvRect *rect) {
  return handle->output != nullptr && MorvNextChangedRect(handle->output, rect) == 1;
}

MorvEdges edges_of(const MorvRect &r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

uint64_t area(const MorvEdges &e) {
  return e.right > e.left && e.bottom > e.top ? uint64_t{e.right - e.left} * (e.bottom - e.top) : 0;
}

// A quarter more than the rectangle's area: what a merged rectangle may cover.
uint64_t allowance(const MorvRect &r) { return uint64_t{r.width} * r.height * 5 / 4; }

// The band rectangle merged with the changed rectangles after it: all of them for the
// bounding kind; for the list kind while the union wastes at most the allowance.
MorvEdges gather_one(MorvHandle *handle, MorvPlaybackState &s, int kind) {
  MorvEdges current = edges_of(s.band);
  uint64_t budget = allowance(s.band);
  MorvRect further{};
  while (next_changed(handle, &further)) {
    const MorvEdges next = edges_of(further);
    const MorvEdges joined{std::min(current.left, next.left), current.top, std::max(current.right, next.right),
                           next.bottom};
    if (kind == kUpdateRectList) {
      budget += allowance(further);
      if (budget < area(joined)) {
        s.band = further;  // starts the next round
        return current;
      }
    }
    current = joined;
  }
  handle->update_state = kExhausted;
  return current;
}

// Moves the rectangle into buffer coordinates, its left edge down and its width up to
// multiples of 8 where that stays inside the picture.
MorvEdges align(const MorvHandle *handle, const MorvEdges &r) {
  const uint64_t origin = handle->left;
  uint64_t x = r.left + origin;
  uint64_t width = r.right - std::min(r.left, r.right);
  if (x % 8 != 0 && (x & ~uint64_t{7}) > origin) {
    width += x % 8;
    x &= ~uint64_t{7};
  }
  const uint64_t rounded = (width + 7) & ~uint64_t{7};
  const uint64_t video_left = x - origin;
  if (width % 8 != 0 && video_left < handle->header.width && rounded < handle->header.width - video_left) {
    width = rounded;
  }
  uint64_t top = r.top;
  uint64_t bottom = r.bottom;
  if ((handle->flags & (kMorvOpenInterlaced | kMorvOpenDoubled)) != 0) {
    top *= 2;
    bottom *= 2;
  }
  auto clamp = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
  return {clamp(x), clamp(top + handle->top), clamp(x + width), clamp(bottom + handle->top)};
}

bool share_edge(const MorvEdges &a, const MorvEdges &b) {
  return (a.left == b.left && a.right == b.right && (a.bottom == b.top || b.bottom == a.top)) ||
         (a.top == b.top && a.bottom == b.bottom && (a.right == b.left || b.right == a.left));
}

void remove_pending(MorvPlaybackState &s, uint32_t index) {
  std::copy(s.pending + index + 1, s.pending + s.pending_count, s.pending + index);
  --s.pending_count;
}

void gather(MorvHandle *handle, MorvPlaybackState &s, int kind) {
  while (s.pending_count < kMorvPendingRects) {
    if (handle->update_state == kExhausted) {
      handle->update_state = kNothing;
      return;
    }
    if (handle->update_state == kPictureDrawn) {
      if (!next_changed(handle, &s.band)) {
        handle->update_state = kExhausted;
        // A new palette alone still needs one call to the display.
        if (handle->palette_changed != 0) s.pending[s.pending_count++] = MorvEdges{0, 0, 0, 0};
        continue;
      }
      handle->update_state = kGathering;
    }
    s.pending[s.pending_count++] = align(handle, gather_one(handle, s, kind));
    MorvMergeUpdateRect(s);
  }
}

}  // namespace

void MorvMergeUpdateRect(MorvPlaybackState &s) {
  if (s.pending_count < 2) return;
  uint32_t newest = s.pending_count - 1;
  for (bool joined = true; joined;) {
    joined = false;
    for (uint32_t i = 0; i < s.pending_count; ++i) {
      if (i == newest || !share_edge(s.pending[i], s.pending[newest])) continue;
      const MorvEdges &n = s.pending[newest];
      MorvEdges &p = s.pending[i];
      p = {std::min(p.left, n.left), std::min(p.top, n.top), std::max(p.right, n.right), std::max(p.bottom, n.bottom)};
      remove_pending(s, newest);
      newest = i < newest ? i : i - 1;
      joined = true;
      break;
    }
  }
}

int MorvNextUpdateRect(MorvHandle *handle, int kind, MorvRect *rect) {
  if (handle == nullptr) return 0;
  // The decoding interval of the frame ends and its blit interval begins.
  const uint32_t now = TOVTimerRead();
  if (handle->blit_start_time == 0) handle->blit_start_time = now;
  if (handle->video_start_time != 0) {
    handle->video_time += now - handle->video_start_time;
    handle->video_start_time = 0;
  }
  MorvPlaybackState &s = morv_playback_state(handle);
  if (handle->update_state != kNothing) {
    if (kind == kUpdateRectNone) return 0;
    gather(handle, s, kind);
  }
  if (s.pending_count == 0) return 0;
  const MorvEdges first = s.pending[0];
  remove_pending(s, 0);
  if (rect != nullptr) *rect = MorvRect{first.left, first.top, first.right - first.left, first.bottom - first.top};
  return 1;
}

}  // namespace tov
