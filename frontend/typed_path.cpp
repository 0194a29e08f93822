// Typed names made full paths against the folder shown.
#include "frontend/typed_path.h"

#include <vector>

#include "frontend/selection.h"
#include "platform/home_folder.h"

namespace tov::frontend {

// Turns typed or picked names into full paths. typed_path first lets expand_home replace a leading
// "~", then puts what is still relative under folder and resolves its pieces as text.
// picked_as_typed and folder_path put "./" in front of a name to keep its "~" from being expanded.
std::string expand_home(std::string_view typed) {
  if (!typed.starts_with('~')) return std::string(typed);
  const size_t slash = typed.find('/');
  const std::string_view user = typed.substr(1, slash == std::string_view::npos ? slash : slash - 1);
  const std::string home = user.empty() ? platform::home_folder() : platform::user_home_folder(user);
  if (home.empty()) return std::string(typed);
  return home + std::string(typed.substr(1 + user.size()));
}

std::string picked_as_typed(std::string_view selection) {
  std::vector<std::string> names = selected_names(selection);
  bool changed = false;
  for (auto &name : names) {
    if (expand_home(name) == name) continue;
    name.insert(0, "./");
    changed = true;
  }
  return changed ? selection_text(names) : std::string(selection);
}

std::string typed_path(std::string_view typed, std::string_view folder) {
  std::string path = expand_home(typed);
  if (!path.starts_with('/')) path = std::string(folder) + "/" + path;
  std::vector<std::string_view> pieces;
  std::string_view rest = path;
  // A piece is taken when a "/" follows it, and the remainder stays in rest: "/a/b/../c" leaves
  // the piece "a" and rest "c", giving "/a/c".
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

std::string folder_path(std::string_view name, std::string_view folder) {
  // The added "/" makes the last piece count as a folder, so a final ".." is resolved too; it is
  // dropped again below.
  std::string path = typed_path((name.starts_with('/') ? "" : "./") + std::string(name) + "/", folder);
  if (path.size() > 1) path.pop_back();
  return path;
}

}  // namespace tov::frontend
