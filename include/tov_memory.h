/* Memory hooks and the millisecond timer shared by every library of the suite. */
#ifndef TOV_MEMORY_H
#define TOV_MEMORY_H

#include <stdint.h>

#include "tov_export.h"

/* Allocation hook: given a byte count, returns a block, NULL to let the run-time heap
 * serve the request instead, or (void *)-1 to make the allocation fail. */
typedef void *(*TOVAllocHook)(uint32_t size);

/* Free hook: given a block exactly as the allocation hook returned it. Its result is
 * passed back by tovfree. */
typedef int (*TOVFreeHook)(void *block);

/* Installs the allocation and free hooks for blocks allocated from now on; either may
 * be NULL. The allocation hook is used only while a free hook is installed too, so a
 * block can always be given back. Blocks already handed out keep their own free hook. */
TOV_API void TOVSetMemory(TOVAllocHook alloc_hook, TOVFreeHook free_hook);

/* Allocates a 32-byte aligned block of size bytes. Returns NULL for size 0, for sizes
 * above 0xFFFFFFBF, when the allocation hook returns (void *)-1 and when the heap is
 * exhausted. */
TOV_API void *tovmalloc(uint32_t size);

/* Frees a tovmalloc block; NULL is ignored. A block that came from the allocation hook
 * goes to the free hook recorded in it, and that hook's result is returned; otherwise
 * the result is 0. */
TOV_API int tovfree(void *block);

/* Milliseconds since the first call (which returns 0), kept within 200 ms of the system
 * tick count and never running backwards; safe to call from several threads. */
TOV_API uint32_t TOVTimerRead(void);

#endif
