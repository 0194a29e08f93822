// The path helper that libtovutil.so also lends to the suite's front end.
#pragma once

#include <string>

#include "platform/suite_internal.h"

namespace tov {

// True when path names an existing folder (or a link to one).
TOV_SUITE_INTERNAL bool is_folder(const std::string &path);

}  // namespace tov
