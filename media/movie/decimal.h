// Decimal text of a number for the movie readers' messages. Written with snprintf:
// std::to_string would pull a library table into the exported symbols of libtovutil.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tov::media {

inline std::string decimal(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return text;
}

}  // namespace tov::media
