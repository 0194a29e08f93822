// Progress of long work on standard error while there is no window: on a terminal one
// line redrawn in place ("\r"), with a bar when the text tells how far the work is;
// elsewhere a plain line for every change, without control bytes.
#pragma once

#include <string>
#include <string_view>

namespace tov::platform {

// How far a status text says the work is, from "N%" or "N of M" (or "N/M"); a fraction
// from 0 to 1, or a negative value when the text says nothing of it.
double progress_fraction(std::string_view text);

// The in-place line for text within width columns: "[####      ] text", the bar only
// when the text has a fraction, cut to width.
std::string progress_line(std::string_view text, size_t width);

class ConsoleProgress {
 public:
  // fd is where the progress goes; a terminal gets the in-place line.
  explicit ConsoleProgress(int fd);
  void update(std::string_view text);
  // Ends an open in-place line, so that other output starts on a line of its own.
  void break_line();

 private:
  int fd_;
  bool terminal_;
  bool line_open_ = false;
  size_t drawn_ = 0;  // length of the line on the terminal
  std::string last_;
};

}  // namespace tov::platform
