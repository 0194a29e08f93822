// The player-side state of a Morvel handle, kept beside the handle by the player.
#pragma once

#include <cstdint>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"

namespace tov {

// A rectangle as its edges: right and bottom are one past the last pixel.
struct MorvEdges {
  uint32_t left, top, right, bottom;
};

inline constexpr uint32_t kMorvPendingRects = 4;

struct MorvPlaybackState {
  MorvRect band{};               // a changed rectangle taken but not yet handed on
  uint32_t pending_count = 0;    // rectangles waiting in pending
  MorvEdges pending[kMorvPendingRects]{};
  int64_t next_frame_time = -1;  // 10 us units; -1 before the first wait
  uint32_t sound_off_frame = 0;
  bool remapped = false;
  bool used_known = false;
  uint8_t used[256]{};
};

// The state of a handle, made fresh for a handle not seen before (a new handle at the
// address of a closed one counts as not seen).
MorvPlaybackState &morv_playback_state(MorvHandle *handle);

// The display entry of each of the 256 colours of palette (red, green, blue) among
// count (1 to 256) entries laid out as layout says: colour i tries entry i mod count
// first, then searches on from there for the nearest; colour `excluded` keeps index i.
void morv_match_colours(const uint8_t *palette, const uint8_t *entries, uint32_t count, uint32_t layout,
                        uint32_t excluded, uint8_t map[256]);

// Joins the newest pending rectangle into a pending one that shares a whole edge with
// it, again and again while the joined rectangle shares one with another.
void MorvMergeUpdateRect(MorvPlaybackState &state);

}  // namespace tov
