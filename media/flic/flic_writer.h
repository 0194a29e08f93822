// What the Flic writer tells its callers inside the library beyond the exported calls.
#pragma once

#include <cstdint>

#include "tov_flic.h"

namespace tov::flic {

// Bytes of the Flic written so far, its header included (0 for a NULL writer).
uint64_t writer_size(const TOVOFlic *flic);

}  // namespace tov::flic
