// Finding the entry of a folder that a name means whatever the case of its letters.
#include "platform/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

namespace tov::platform {

namespace {

// Closes a folder stream on every way out.
struct FolderStream {
  DIR *dir;
  explicit FolderStream(const std::string &folder) : dir(::opendir(folder.c_str())) {}
  ~FolderStream() {
    if (dir != nullptr) ::closedir(dir);
  }
  FolderStream(const FolderStream &) = delete;
  FolderStream &operator=(const FolderStream &) = delete;
};

}  // namespace

std::string find_file_any_case(const std::string &name) {
  struct stat status {};
  // Only a name that is really absent is looked for under another spelling; one that
  // exists (a dangling link too) or cannot be looked at stays as it is.
  if (name.empty() || ::lstat(name.c_str(), &status) == 0 || errno != ENOENT) return name;
  const size_t slash = name.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string_view last = std::string_view(name).substr(prefix.size());
  if (last.empty()) return name;
  FolderStream folder(prefix.empty() ? "." : prefix);
  if (folder.dir == nullptr) return name;
  std::string found;
  int matches = 0;
  while (const dirent *entry = ::readdir(folder.dir)) {
    if (!equal_no_case(entry->d_name, last)) continue;
    if (++matches > 1) return name;
    found = prefix + entry->d_name;
  }
  return matches == 1 ? found : name;
}

}  // namespace tov::platform
