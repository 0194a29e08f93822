// Helpers shared by the Morvel open and reading code.
#pragma once

#include <cstdint>

#include "morvel/morvel_handle.h"

namespace tov {

// Allocates size bytes for a handle, counting them in its bytes allocated and peak.
void *morv_allocate(MorvHandle *handle, uint64_t size);

// Frees a block of a handle and takes its size off the bytes allocated.
void morv_release(MorvHandle *handle, void *block, uint64_t size);

// The length of frame i with the size word's flag bits cleared.
inline uint32_t morv_frame_length(const MorvHandle *handle, uint32_t index) {
  return handle->frame_sizes[index] & kMorvFrameSizeMask;
}

// Reads (at the descriptor's position) straight into the ring's base, emptying it,
// so that the file position reaches the next multiple of 4096 after position.
void morv_align_ring(MorvHandle *handle, uint64_t position);

// Reads frame `index` into the frame buffer and makes it the current frame's data.
void morv_read_frame(MorvHandle *handle, uint32_t index);

// Waits until bytes at the simulated read speed have taken their time since start.
void morv_wait_read_speed(const MorvHandle *handle, uint32_t start, uint64_t bytes);

}  // namespace tov
