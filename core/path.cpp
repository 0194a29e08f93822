// Path surgery on full paths, folder test, temporary names, the overwrite question, the
// input/output clash test, the owner message and the formatting of times, rates and
// large numbers.
#include "tov_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/path.h"
#include "platform/file_names.h"
#include "platform/message_channel.h"
#include "platform/ui.h"
#include "tov_file.h"
#include "tov_text.h"

namespace tov {
namespace {

constexpr size_t kPathBufferSize = 256;
constexpr size_t kTempPrefixLimit = 8;
constexpr int kCopyDataTimeoutMs = 5000;

// The full path of a name, made lexically: relative names start at the current folder,
// "." and empty pieces are dropped and ".." removes the piece before it. A trailing
// separator is kept.
bool full_path(const char *name, std::string &out) {
  std::string path(name);
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return false;
    std::string absolute(cwd.data());
    absolute.push_back('/');
    absolute.append(path);
    path.swap(absolute);
  }
  const bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string piece = path.substr(start, end - start);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
    start = end + 1;
  }
  out.clear();
  for (const std::string &piece : pieces) {
    out.push_back('/');
    out.append(piece);
  }
  if (out.empty()) {
    out.push_back('/');
  } else if (trailing) {
    out += '/';
  }
  return true;
}

// The full path when it fits a path buffer.
bool full_path_fitting(const char *name, std::string &out) {
  return full_path(name, out) && out.size() < kPathBufferSize;
}

void store(char *path, const std::string &text) { std::memcpy(path, text.c_str(), text.size() + 1); }

void append_count(std::string &text, uint32_t count, const char *unit, const char *after_one,
                  const char *after_more) {
  // Decimal digits by hand: std::to_string would export a table of the standard library
  // from the shared library.
  char digits[11];
  std::snprintf(digits, sizeof digits, "%u", count);
  text += digits;
  text += unit;
  text += count == 1 ? after_one : after_more;
}

}  // namespace

bool is_folder(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tov

using namespace tov;

char *HasExtension(const char *path) {
  if (path == nullptr) return nullptr;
  for (size_t i = std::strlen(path); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return const_cast<char *>(path + i - 1);
    if (c == '/') return nullptr;
  }
  return nullptr;
}

int ExpandFileName(char *path) {
  if (path == nullptr) return 0;
  std::string full;
  if (!full_path_fitting(path, full)) return 0;
  store(path, full);
  return 1;
}

int GetDrive(char *path) {
  if (path == nullptr || ExpandFileName(path) == 0) return 0;
  return static_cast<unsigned char>(path[0]);
}

int IsDirectory(char *path, int keep) {
  if (path == nullptr) return 0;
  Trim(path);
  std::string full;
  if (!full_path_fitting(path, full)) return 0;
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  store(path, full);
  if (!is_folder(full)) return 0;
  if (keep != 0 && chdir(full.c_str()) != 0) return 0;
  return 1;
}

void GetFilePieces(char *path, int drive, int folder, int name, int extension) {
  (void)drive;  // no drive letters here: the drive piece is always empty
  if (path == nullptr) return;
  Trim(path);
  if (path[0] == '\0') return;
  std::string full;
  if (!full_path_fitting(path, full)) return;
  std::string result;
  if (is_folder(full)) {
    if (folder != 0) result = full.back() == '/' ? full : full + "/";
  } else {
    // A name that ends in a separator but is no folder has an empty name piece.
    const size_t slash = full.rfind('/');
    const std::string base = full.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (folder != 0) result += full.substr(0, slash + 1);
    if (name != 0) result += base.substr(0, dot == std::string::npos ? base.size() : dot);
    if (extension != 0 && dot != std::string::npos) result += base.substr(dot);
  }
  if (result.size() >= kPathBufferSize) return;
  store(path, result);
}

char *GetTempName(char *destination, const char *folder, const char *prefix, uint32_t number) {
  if (destination == nullptr) return nullptr;
  char name[13];
  for (uint32_t i = 0; i < 12; ++i) {
    name[i] = static_cast<char>('A' + (i < 8 ? (number >> (4 * i)) & 15 : 0));
  }
  if (prefix != nullptr) {
    for (size_t i = 0; i < kTempPrefixLimit && prefix[i] != '\0'; ++i) name[i] = prefix[i];
  }
  name[8] = '.';
  name[12] = '\0';
  std::snprintf(destination, kPathBufferSize, "%s%s", folder != nullptr ? folder : "", name);
  return destination;
}

uint64_t tovfilesize(const char *name) {
  TOVFile *f = TOVFileOpen(0, name, TOVFILE_READ);
  if (f == nullptr) return 0;
  const uint64_t size = TOVFileSize(f);
  TOVFileClose(f);
  return size;
}

int overwrite(const char *name, int use_dialog) {
  if (name == nullptr) return 0;
  // The question is asked only about a file that is there: one that exists but cannot be
  // opened gets it, and so does a link that leads nowhere, which the write would follow.
  // A name that cannot be looked at (missing, too long, behind a folder that cannot be
  // searched) holds no file to lose, and the write itself fails on it with its own
  // message.
  struct stat status {};
  if (lstat(name, &status) != 0) return 1;
  const std::string question = std::string("File ") + name + " exists, overwrite?";
  return platform::ui_ask("", question.c_str(), true, use_dialog != 0) ? 1 : 0;
}

int CheckForDup(const char *input, const char *output) {
  if (input == nullptr || output == nullptr) return 1;
  std::string full_input, full_output;
  bool same = full_path(input, full_input) && full_path(output, full_output) &&
              platform::equal_no_case(full_input, full_output);
  // Two names of one file (a hard or symbolic link, or a spelling the lookup takes to it)
  // clash as well.
  struct stat a {}, b {};
  if (!same && stat(platform::find_file_any_case(input).c_str(), &a) == 0 &&
      stat(platform::find_file_any_case(output).c_str(), &b) == 0)
    same = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (!same) return 1;
  platform::ui_message("", "Output filename must be different than the input filename.", true);
  return 0;
}

intptr_t CopyData(uintptr_t window, uintptr_t sender, uint32_t code, uint32_t count, const void *data) {
  if (count > 0 && data == nullptr) return 0;
  int64_t answer = 0;
  const std::span<const uint8_t> bytes(static_cast<const uint8_t *>(data), count);
  if (!platform::channel_send(window, sender, code, bytes, &answer, kCopyDataTimeoutMs)) return 0;
  return static_cast<intptr_t>(answer);
}

char *GetElapsedTime(char *destination, uint32_t ms) {
  if (destination == nullptr) return nullptr;
  std::string text;
  if (ms <= 999) {
    append_count(text, ms, " millisecond", "", "s");
  } else if (ms <= 59999) {
    append_count(text, ms / 1000, " second", "", "s");
  } else if (ms <= 3599999) {
    append_count(text, ms / 60000, " minute", " ", "s ");
    append_count(text, ms % 60000 / 1000, " second", "", "s");
  } else {
    append_count(text, ms / 3600000, " hour", " ", "s ");
    append_count(text, ms % 3600000 / 60000, " minute", "", "s");
  }
  std::memcpy(destination, text.c_str(), text.size() + 1);
  return destination;
}

uint32_t MakeFrameRate(int32_t code) {
  int64_t rate = 0;
  const int64_t wide = code;
  if (wide < -1500) {
    rate = -wide;
  } else if (wide < 0) {
    rate = -wide * 100;
  } else if (wide > 0) {
    rate = 100000 / wide;
  }
  if (rate != 0 && rate < 5) rate = 5;
  return static_cast<uint32_t>(rate);
}

char *CommaNum(char *destination, uint64_t value) {
  if (destination == nullptr) return nullptr;
  char digits[21];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char *out = destination;
  for (int i = n - 1; i >= 0; --i) {
    *out++ = digits[i];
    if (i > 0 && i % 3 == 0) *out++ = ',';
  }
  *out = '\0';
  return destination;
}
