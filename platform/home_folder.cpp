// Home folders from the environment and the password entries.
#include "platform/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tov::platform {

namespace {

// The folder of a password entry that lookup fills in, or empty.
template <typename Lookup>
std::string entry_folder(Lookup lookup) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  if (lookup(&entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || found->pw_dir == nullptr)
    return {};
  return found->pw_dir;
}

}  // namespace

std::string home_folder() {
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  return entry_folder([](passwd *entry, char *buffer, size_t size, passwd **found) {
    return getpwuid_r(getuid(), entry, buffer, size, found);
  });
}

std::string user_home_folder(std::string_view user) {
  const std::string name(user);
  if (name.empty()) return {};
  return entry_folder([&name](passwd *entry, char *buffer, size_t size, passwd **found) {
    return getpwnam_r(name.c_str(), entry, buffer, size, found);
  });
}

}  // namespace tov::platform
