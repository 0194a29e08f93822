// Profile: reads and rewrites the suite's INI settings file.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_calls.h"
#include "platform/home_folder.h"
#include "platform/temporary_output.h"

namespace tov::platform {
namespace {

// At most this much of the file is read; the rest is treated as absent. A file that
// is larger is never rewritten, so its tail is not lost.
constexpr size_t kMaxProfileBytes = size_t{1} << 20;

// One read-modify-write at a time within the process.
std::mutex &profile_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII case folding only: the C locale's rule, whatever the process locale is.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

enum class LineKind { kOther, kSection, kKey };

// One line of the file as read (without its line ending), with what it holds.
struct ProfileLine {
  std::string text;
  LineKind kind = LineKind::kOther;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed
};

void classify(ProfileLine &line) {
  const std::string_view body = trim(line.text);
  line.kind = LineKind::kOther;
  if (body.empty() || body.front() == ';') return;
  if (body.front() == '[') {
    const size_t close = body.find(']');
    if (close == std::string_view::npos) return;
    line.kind = LineKind::kSection;
    line.name = std::string(trim(body.substr(1, close - 1)));
    return;
  }
  const size_t equals = body.find('=');
  if (equals == std::string_view::npos) return;
  line.kind = LineKind::kKey;
  line.name = std::string(trim(body.substr(0, equals)));
  line.value = std::string(trim(body.substr(equals + 1)));
}

enum class LoadState { kMissing, kLoaded, kTruncated, kFailed };

struct Profile {
  LoadState state = LoadState::kMissing;
  std::vector<ProfileLine> lines;
  bool crlf = false;  // the file's first line ended in CR LF: rewrite it that way
};

// Reads up to kMaxProfileBytes + 1 bytes, so that a larger file is noticed; kFailed with
// errno set when the file cannot be read.
LoadState read_bounded(const std::string &path, std::string &bytes) {
  if (path.empty()) {
    errno = ENOENT;
    return LoadState::kFailed;
  }
  // Non-blocking, so that a FIFO or device in the file's place cannot hang the open;
  // only a regular file is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? LoadState::kMissing : LoadState::kFailed;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    // As for outputs: a folder in the file's place, or anything else but a file.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
    return LoadState::kFailed;
  }
  // Read in chunks, so that a small file costs a small buffer.
  constexpr size_t kChunk = 16 * 1024;
  size_t filled = 0;
  LoadState state = LoadState::kLoaded;
  while (filled <= kMaxProfileBytes) {
    if (bytes.size() - filled < kChunk) bytes.resize(filled + kChunk);
    const size_t want = std::min(kChunk, kMaxProfileBytes + 1 - filled);
    const ssize_t got = read(fd, bytes.data() + filled, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      state = LoadState::kFailed;
      break;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  close(fd);
  if (state == LoadState::kFailed) {
    bytes.clear();
    return state;
  }
  if (filled > kMaxProfileBytes) {
    // Keep only whole lines of the first kMaxProfileBytes bytes.
    filled = kMaxProfileBytes;
    const size_t last_break = std::string_view(bytes.data(), filled).rfind('\n');
    filled = last_break == std::string_view::npos ? 0 : last_break + 1;
    state = LoadState::kTruncated;
  }
  bytes.resize(filled);
  return state;
}

Profile load_profile(const std::string &path) {
  Profile profile;
  std::string bytes;
  profile.state = read_bounded(path, bytes);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool has_break = end != std::string::npos;
    if (!has_break) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') {
      text.pop_back();
      if (profile.lines.empty() && has_break) profile.crlf = true;
    }
    ProfileLine line;
    line.text = std::move(text);
    classify(line);
    profile.lines.push_back(std::move(line));
    start = end + 1;
  }
  return profile;
}

// Index of the first line of key in any section named section, if there is one.
std::optional<size_t> find_key(const Profile &profile, std::string_view section, std::string_view key) {
  bool in_section = false;
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    const ProfileLine &line = profile.lines[i];
    if (line.kind == LineKind::kSection) {
      in_section = same_name(line.name, section);
    } else if (in_section && line.kind == LineKind::kKey && same_name(line.name, key)) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> lookup(const char *section, const char *key) {
  if (section == nullptr || key == nullptr) return std::nullopt;
  const Profile profile = load_profile(profile_path());
  const std::optional<size_t> index = find_key(profile, trim(section), trim(key));
  if (!index) return std::nullopt;
  return profile.lines[*index].value;
}

bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A name or value that would read back as something else is refused: a line break
// would start a new line, '=' in a key would split it, ']' would end a section name,
// and a key starting with '[' or ';' would read as a section or a comment.
bool writable_names(std::string_view section, std::string_view key, const char *value) {
  if (holds_line_break(section) || section.find(']') != std::string_view::npos) return false;
  if (holds_line_break(key) || key.find('=') != std::string_view::npos) return false;
  const std::string_view trimmed_key = trim(key);
  if (trimmed_key.empty() || trimmed_key.front() == '[' || trimmed_key.front() == ';') return false;
  return value == nullptr || !holds_line_break(value);
}

// Creates every missing folder of the path's parent, each with mode 0700.
bool make_parent_folders(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = path.substr(0, slash);
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!make_parent_folders(folder)) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes the lines to a temporary file beside the file path lands in (through its
// symbolic links) and puts it in place. On any failure the old file is untouched.
bool replace_file(const std::string &path, const std::vector<std::string> &lines, bool crlf) {
  if (!make_parent_folders(path)) return false;
  std::string data;
  const std::string_view ending = crlf ? "\r\n" : "\n";
  for (const std::string &line : lines) {
    data += line;
    data += ending;
  }
  TemporaryOutput output;
  return output.create(path) && file_write_all(output.fd(), data.data(), data.size()) && output.commit();
}

}  // namespace

std::string profile_path() {
  const char *explicit_path = std::getenv("TOV_PROFILE");
  if (explicit_path != nullptr && explicit_path[0] != '\0') return explicit_path;
  const char *config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory convention asks.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/tov/win.ini";
  const std::string home = home_folder();
  if (home.empty()) return {};
  return home + "/.config/tov/win.ini";
}

int profile_get_int(const char *section, const char *key, int default_value) {
  std::optional<std::string> value;
  {
    const std::lock_guard<std::mutex> lock(profile_mutex());
    value = lookup(section, key);
  }
  if (!value) return default_value;
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return default_value;
  // Accumulate towards the sign's limit and stop there: out-of-range numbers clamp.
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude >= limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

size_t profile_get_string(const char *section, const char *key, const char *default_value, char *out,
                          size_t out_size) {
  if (out == nullptr || out_size == 0) return 0;
  std::optional<std::string> value;
  {
    const std::lock_guard<std::mutex> lock(profile_mutex());
    value = lookup(section, key);
  }
  const std::string_view text = value ? std::string_view(*value)
                                      : std::string_view(default_value != nullptr ? default_value : "");
  const size_t count = text.size() < out_size - 1 ? text.size() : out_size - 1;
  std::memcpy(out, text.data(), count);
  out[count] = '\0';
  return count;
}

namespace {

// Sets or removes (value null) the key in the profile file at path. False with errno set
// when the file could not be read whole or written.
bool set_in_file(const std::string &path, std::string_view section_name, std::string_view key_name,
                 const char *value) {
  Profile profile = load_profile(path);
  // A file that could not be read whole is not rewritten: its content would be lost.
  if (profile.state == LoadState::kFailed || profile.state == LoadState::kTruncated) {
    if (profile.state == LoadState::kTruncated) errno = EFBIG;
    return false;
  }

  std::vector<std::string> out;
  out.reserve(profile.lines.size() + 3);
  bool changed = false;
  if (value == nullptr) {
    // Remove every line of the key in every section of that name.
    bool in_section = false;
    for (const ProfileLine &line : profile.lines) {
      if (line.kind == LineKind::kSection) in_section = same_name(line.name, section_name);
      if (in_section && line.kind == LineKind::kKey && same_name(line.name, key_name)) {
        changed = true;
        continue;
      }
      out.push_back(line.text);
    }
    if (!changed) return true;
    return replace_file(path, out, profile.crlf);
  }

  const std::string_view new_value = trim(value);
  const std::optional<size_t> existing = find_key(profile, section_name, key_name);
  if (existing) {
    ProfileLine &line = profile.lines[*existing];
    if (line.value == new_value) return true;
    // Keep the key's stored spelling; replace the whole line.
    line.text = line.name + "=" + std::string(new_value);
    for (const ProfileLine &l : profile.lines) out.push_back(l.text);
    return replace_file(path, out, profile.crlf);
  }

  // A new key goes after the last key or other non-blank line of the first section of
  // that name, so blank lines that separate it from the next section stay in place.
  std::optional<size_t> section_line;
  std::optional<size_t> insert_after;
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    const ProfileLine &line = profile.lines[i];
    if (line.kind == LineKind::kSection) {
      if (section_line) break;
      if (same_name(line.name, section_name)) section_line = insert_after = i;
    } else if (section_line && !trim(line.text).empty()) {
      insert_after = i;
    }
  }
  const std::string new_line = std::string(key_name) + "=" + std::string(new_value);
  for (const ProfileLine &line : profile.lines) out.push_back(line.text);
  if (insert_after) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insert_after + 1), new_line);
  } else {
    if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
    out.push_back("[" + std::string(section_name) + "]");
    out.push_back(new_line);
  }
  return replace_file(path, out, profile.crlf);
}

// Says on standard error that the settings could not be stored in the file at path, and
// why (errno): the first time in a run only, so that a settings file that cannot be written
// does not repeat it at every setting. Called with the profile's lock held.
void report_failed_write(const std::string &path) {
  static bool said = false;
  if (std::exchange(said, true)) return;
  std::fprintf(stderr, "The settings file \"%s\" could not be written: %s.\n", path.c_str(), std::strerror(errno));
}

}  // namespace

bool profile_set_string(const char *section, const char *key, const char *value) {
  if (section == nullptr || key == nullptr) return false;
  if (!writable_names(section, key, value)) return false;
  const std::lock_guard<std::mutex> lock(profile_mutex());
  const std::string path = profile_path();
  if (set_in_file(path, trim(section), trim(key), value)) return true;
  report_failed_write(path);
  return false;
}

}  // namespace tov::platform
