// Progress lines on standard error for the status window's no-window form.
#include "platform/ui_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/file_calls.h"

namespace tov::platform {

namespace {

// Turns status texts into progress output on one descriptor, in a form chosen at construction by
// whether it is a terminal. On a terminal, update() takes a line from progress_line(), whose bar
// comes from progress_fraction(), and writes it over the previous one, keeping its length for the
// next redraw. Elsewhere a changed text becomes a line of its own. Call break_line() before other
// output goes to the same terminal.
constexpr size_t kBarCells = 20;

// Reads the digits at text[at...]; false when there are none (or too many).
bool read_number(std::string_view text, size_t &at, uint64_t &value) {
  const size_t start = at;
  value = 0;
  // Eighteen digits cannot overflow value; a longer number leaves at on a further digit, which
  // progress_fraction() accepts as no separator.
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 18) {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    ++at;
  }
  return at > start;
}

size_t terminal_width(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

}  // namespace

double progress_fraction(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Starts only at the first digit of a run, so "120" is not tried again as "20".
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])))) {
      continue;
    }
    size_t at = i;
    uint64_t first = 0, second = 0;
    if (!read_number(text, at, first)) continue;
    if (at < text.size() && text[at] == '%') return std::min(1.0, static_cast<double>(first) / 100.0);
    size_t next = at;
    if (text.substr(at, 4) == " of ") {
      next = at + 4;
    } else if (at < text.size() && text[at] == '/') {
      next = at + 1;
    } else {
      continue;
    }
    if (read_number(text, next, second) && second > 0) {
      return std::min(1.0, static_cast<double>(first) / static_cast<double>(second));
    }
  }
  return -1.0;
}

std::string progress_line(std::string_view text, size_t width) {
  std::string line;
  const double fraction = progress_fraction(text);
  if (fraction >= 0) {
    // Rounds to the nearest cell: "30 of 120" gives 0.25 * 20 + 0.5 = 5.5, so 5 cells are filled.
    const size_t filled = static_cast<size_t>(fraction * kBarCells + 0.5);
    line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, ' ') + "] ";
  }
  for (char c : text) line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
  if (line.size() > width) line.resize(width);
  return line;
}

ConsoleProgress::ConsoleProgress(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void ConsoleProgress::update(std::string_view text) {
  // After break_line() the same text is drawn again on a terminal, since its line is no longer the
  // current one.
  if (text == last_ && (line_open_ || !terminal_)) return;
  last_ = text;
  if (!terminal_) {
    std::string line;
    for (char c : text) line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    line += '\n';
    file_write_all(fd_, line.data(), line.size());
    return;
  }
  // Leaves the last column free, so the cursor does not wrap and "\r" still returns to this line.
  std::string line = progress_line(text, terminal_width(fd_) - 1);
  const size_t length = line.size();
  // Blanks wipe what a longer earlier line left behind.
  if (line_open_ && drawn_ > length) line.append(drawn_ - length, ' ');
  line.insert(0, "\r");
  file_write_all(fd_, line.data(), line.size());
  line_open_ = true;
  drawn_ = length;
}

void ConsoleProgress::break_line() {
  if (!line_open_) return;
  file_write_all(fd_, "\n", 1);
  line_open_ = false;
  drawn_ = 0;
}

}  // namespace tov::platform
