// Typed names made full paths against the folder shown.
#include "frontend/typed_path.h"

#include <cstdlib>
#include <vector>

namespace tov::frontend {

namespace {

// typed with a leading "~" made the home folder, or nothing when it has none or there is
// no home folder.
std::string home_path(std::string_view typed) {
  if (typed != "~" && !typed.starts_with("~/")) return {};
  const char *home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return home + std::string(typed.substr(1));
}

}  // namespace

std::string typed_path(std::string_view typed, std::string_view folder) {
  std::string path = home_path(typed);
  if (path.empty())
    path = typed.starts_with('/') ? std::string(typed) : std::string(folder) + "/" + std::string(typed);
  std::vector<std::string_view> pieces;
  std::string_view rest = path;
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const std::string_view piece = rest.substr(0, slash);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
  }
  std::string out;
  for (const std::string_view piece : pieces) (out += '/') += piece;
  return (out += '/') += rest;
}

}  // namespace tov::frontend
