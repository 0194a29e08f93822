// Grouped allocation: an object and its variable-size tables obtained as one block.
// Each thread has its own registration.
#pragma once

#include <cstdint>

namespace tov {

// Registers one piece: slot_address is the address of a pointer variable that receives
// the piece's address at GroupAllocate. Returns the piece's 0-based index.
uint32_t GroupAllocAdd(void *slot_address, uint32_t size);

// Bytes registered since the last GroupAllocate (saturated at 0xFFFFFFFF on overflow).
uint32_t GroupAllocTotal();

// Allocates the head (head_size bytes, rounded up to 32) and every registered piece as
// one tovmalloc block, fills the slots and empties the registration. Returns the block,
// or null when the allocation fails, the sizes overflow or a registration was lost to a
// failed table growth; then no slot is written. Release the block with tovfree.
void *GroupAllocate(uint32_t head_size);

}  // namespace tov
