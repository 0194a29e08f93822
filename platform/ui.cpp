// Message boxes and questions in both forms, the choice of the window form, and the
// placement of a dialog beside its owner.
#include "platform/ui.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_calls.h"

namespace tov::platform {

namespace {

// Routes boxes and questions to a caller's hook, to a window form or to plain text on descriptors,
// and computes the geometry that window forms draw by. ui_message and ui_ask try the hook first
// and fall back to ui_box, which asks ui_form for a window form and otherwise runs ui_box_plain on
// the standard streams. The hook pointers are atomics and the form choice sits behind a mutex;
// both hold bare pointers, so what is installed must outlive its use. Hooks and the factory have
// to be registered before the first box that should use them. The layout and placement functions
// keep no state.
std::atomic<const UiBackend *> g_backend{nullptr};
std::atomic<const UiBackend *> g_default_backend{nullptr};

// The installed hook, else the default one, else none.
const UiBackend *current_backend() {
  // Callers fetch the pointer once and use that copy for both the null test and the call, so a
  // hook swapped in between cannot mix two tables.
  const UiBackend *backend = g_backend.load();
  return backend != nullptr ? backend : g_default_backend.load();
}

// Guarded by lock throughout. installed overrides made without replacing it, so clearing installed
// brings the factory's form back.
struct FormChoice {
  std::mutex lock;
  UiForm *installed = nullptr;
  UiForm *(*factory)() = nullptr;
  bool factory_called = false;
  UiForm *made = nullptr;
};

FormChoice &form_choice() {
  static FormChoice choice;
  return choice;
}

void write_text(int fd, const std::string &text) { file_write_all(fd, text.data(), text.size()); }

// A null or empty caption leaves out the ": " as well, and a null text counts as empty.
std::string with_caption(const char *caption, const char *text) {
  std::string line;
  if (caption != nullptr && caption[0] != '\0') {
    line += caption;
    line += ": ";
  }
  line += text != nullptr ? text : "";
  return line;
}

// Reads one line from a terminal; false at the end of input.
bool read_answer(int fd, std::string &answer) {
  // Reading a byte at a time leaves whatever follows the line end in the descriptor for the next
  // reader.
  answer.clear();
  char c;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    // A signal that interrupts the read is not the end of input, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    // Text typed before the end of input still counts as an answer, even without its line end.
    if (got <= 0) return !answer.empty();
    if (c == '\n') return true;
    answer += c;
  }
}

// The key of an answer on the terminal: the first letter of its label.
char answer_key(UiAnswer answer) {
  // Index 1 steps over the "&", so a label must keep its mnemonic on its first letter, and the
  // letters within one button set must differ.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(ui_answer_label(answer)[1])));
}

// The lines of a text, each split at its tabs.
std::vector<std::vector<std::string>> text_rows(const char *text) {
  // Starts with one row of one empty cell, so back() is valid at once and an empty or null text
  // still yields a row. "a\tb\r\nc" gives {a, b} and {c}.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (const char *c = text != nullptr ? text : ""; *c != 0; ++c) {
    if (*c == '\r' || *c == '\n') {
      // Takes "\r\n" as one line end. Looking at c[1] stays in bounds because the terminating zero
      // follows at the latest.
      if (c[0] == '\r' && c[1] == '\n') ++c;
      rows.emplace_back(1);
    } else if (*c == '\t') {
      rows.back().emplace_back();
    } else {
      rows.back().back() += *c;
    }
  }
  return rows;
}

// Where to wrap a line that is wider than wrap_width: at the last blank before which it
// fits (skip 1, the blank), else, for a first word wider than the line, after its last
// character that fits (skip 0). Never 0, so every wrap takes text off the line.
size_t wrap_point(const std::string &line, int wrap_width, const std::function<int(const std::string &)> &measure,
                  size_t &skip) {
  // The search starts past the leading blanks, since a cut inside the indent would put out a blank
  // line. With 1 pixel a character and a width of 7, "foo bar baz" fits at blanks 3 and 7, so the
  // cut is 7.
  const size_t indent = line.find_first_not_of(' ');
  size_t cut = 0;
  for (size_t at = line.find(' ', indent == std::string::npos ? 0 : indent); at != std::string::npos;
       at = line.find(' ', at + 1)) {
    if (measure(line.substr(0, at)) > wrap_width) break;
    cut = at;
  }
  skip = cut != 0 ? 1 : 0;
  if (cut != 0) return cut;
  // Starts at 1 so that a single character wider than the line is still taken and the caller's
  // loop moves on.
  size_t fit = 1;
  while (fit < line.size() && measure(line.substr(0, fit + 1)) <= wrap_width) ++fit;
  return fit;
}

// The label without its "&", followed by a full stop.
std::string answer_word(UiAnswer answer) {
  std::string word = ui_answer_label(answer);
  word.erase(std::remove(word.begin(), word.end(), '&'), word.end());
  return word + ".";
}

}  // namespace

int ui_button_count(UiButtons buttons) {
  switch (buttons) {
    case UiButtons::ok: return 1;
    case UiButtons::ok_cancel:
    case UiButtons::yes_no: return 2;
    case UiButtons::yes_no_cancel: return 3;
  }
  return 1;
}

UiAnswer ui_button_answer(UiButtons buttons, int index) {
  switch (buttons) {
    case UiButtons::ok: return UiAnswer::ok;
    case UiButtons::ok_cancel: return index == 0 ? UiAnswer::ok : UiAnswer::cancel;
    case UiButtons::yes_no: return index == 0 ? UiAnswer::yes : UiAnswer::no;
    case UiButtons::yes_no_cancel: return index == 0 ? UiAnswer::yes : index == 1 ? UiAnswer::no : UiAnswer::cancel;
  }
  return UiAnswer::ok;
}

const char *ui_answer_label(UiAnswer answer) {
  switch (answer) {
    case UiAnswer::ok: return "&OK";
    case UiAnswer::cancel: return "&Cancel";
    case UiAnswer::yes: return "&Yes";
    case UiAnswer::no: return "&No";
  }
  return "&OK";
}

UiAnswer ui_closed_answer(UiButtons buttons) {
  switch (buttons) {
    case UiButtons::ok: return UiAnswer::ok;
    case UiButtons::yes_no: return UiAnswer::no;
    case UiButtons::ok_cancel:
    case UiButtons::yes_no_cancel: return UiAnswer::cancel;
  }
  return UiAnswer::cancel;
}

int ui_default_button(const UiBox &box) {
  return box.default_button >= 0 && box.default_button < ui_button_count(box.buttons) ? box.default_button : 0;
}

UiAnswer ui_box_plain(int input_fd, int error_fd, const UiBox &box) {
  const int count = ui_button_count(box.buttons);
  const std::string line = ui_plain_text(with_caption(box.caption, box.text));
  // Returns before input_fd is looked at, which is why ui_message_plain can pass -1 for it.
  if (count == 1) {
    write_text(error_fd, (box.icon == UiIcon::error ? "Error: " : "") + line + "\n");
    return UiAnswer::ok;
  }
  const int default_index = ui_default_button(box);
  // The default stands unless a known key replaces it: an empty line, the end of input or another
  // letter leaves it as it is.
  UiAnswer answer = ui_button_answer(box.buttons, default_index);
  if (isatty(input_fd) == 1) {
    std::string keys;
    for (int i = 0; i < count; ++i) {
      if (i > 0) keys += '/';
      const char key = answer_key(ui_button_answer(box.buttons, i));
      keys += i == default_index ? static_cast<char>(std::toupper(static_cast<unsigned char>(key))) : key;
    }
    write_text(error_fd, line + " [" + keys + "] ");
    std::string typed;
    if (read_answer(input_fd, typed)) {
      // Only the first character after the blanks is compared, so "yes", " Y" and "y" all mean
      // Yes.
      const size_t first = typed.find_first_not_of(" \t\r");
      if (first != std::string::npos) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(typed[first])));
        for (int i = 0; i < count; ++i) {
          if (answer_key(ui_button_answer(box.buttons, i)) == c) answer = ui_button_answer(box.buttons, i);
        }
      }
    }
    write_text(error_fd, answer_word(answer) + "\n");
  } else {
    write_text(error_fd, line + " " + answer_word(answer) + "\n");
  }
  return answer;
}

std::string ui_plain_text(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the "\r" of a "\r\n" and lets the next round add its "\n"; a lone "\r", also as the
    // last character, becomes "\n". "a\r\nb\rc" gives "a\nb\nc".
    if (text[i] != '\r') plain += text[i];
    else if (i + 1 == text.size() || text[i + 1] != '\n') plain += '\n';
  }
  return plain;
}

// The box keeps the two pointers, not copies, so both strings must live until the box has been
// answered.
UiBox ui_message_box(const char *caption, const char *text, bool error) {
  UiBox box;
  box.caption = caption;
  box.text = text;
  box.icon = error ? UiIcon::error : UiIcon::information;
  return box;
}

UiBox ui_question_box(const char *caption, const char *question, bool default_no) {
  UiBox box;
  box.caption = caption;
  box.text = question;
  box.icon = UiIcon::question;
  box.buttons = UiButtons::yes_no;
  box.default_button = default_no ? 1 : 0;
  return box;
}

void ui_message_plain(int error_fd, const char *caption, const char *text, bool error) {
  ui_box_plain(-1, error_fd, ui_message_box(caption, text, error));
}

bool ui_ask_plain(int input_fd, int error_fd, const char *caption, const char *question, bool default_no) {
  return ui_box_plain(input_fd, error_fd, ui_question_box(caption, question, default_no)) == UiAnswer::yes;
}

void ui_set_form(UiForm *form) {
  FormChoice &choice = form_choice();
  std::lock_guard hold(choice.lock);
  choice.installed = form;
}

void ui_set_form_factory(UiForm *(*factory)()) {
  FormChoice &choice = form_choice();
  std::lock_guard hold(choice.lock);
  choice.factory = factory;
}

UiForm *ui_form() {
  FormChoice &choice = form_choice();
  std::lock_guard hold(choice.lock);
  if (choice.installed != nullptr) return choice.installed;
  // The flag is set before the call and stays set, so a factory that returns nullptr is not tried
  // again. The factory runs with the lock held and must not call ui_form or the two setters, which
  // take the same lock.
  if (!choice.factory_called && choice.factory != nullptr) {
    choice.factory_called = true;
    choice.made = choice.factory();
  }
  return choice.made;
}

UiAnswer ui_box(const UiBox &box) {
  if (UiForm *form = ui_form()) return form->box(box, 0);
  return ui_box_plain(STDIN_FILENO, STDERR_FILENO, box);
}

void ui_notify(const UiBox &box) {
  const UiBackend *backend = current_backend();
  if (backend != nullptr && backend->message != nullptr) {
    backend->message(box.caption, box.text, box.icon == UiIcon::error);
    return;
  }
  ui_box(box);
}

UiTextLayout ui_layout_text(const char *text, int wrap_width, int line_height, int column_gap,
                            const std::function<int(const std::string &)> &measure) {
  const std::vector<std::vector<std::string>> rows = text_rows(text);
  // Each column starts after the widest cell of the column before it.
  std::vector<int> starts{0};
  for (const auto &cells : rows) {
    // A row's last cell is left out because no column starts after it.
    for (size_t k = 0; k + 1 < cells.size(); ++k) {
      if (starts.size() < k + 2) starts.push_back(0);
      starts[k + 1] = std::max(starts[k + 1], measure(cells[k]));
    }
  }
  // Turns widths into positions from left to right, each sum needing the finished one before it.
  // Widest cells of 40 and 30 with a gap of 8 give starts 0, 48 and 86.
  for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1] + column_gap;
  UiTextLayout layout;
  int y = 0;
  // y is captured by reference, so a piece lands on the row current at the call.
  auto put = [&](int x, std::string piece) {
    layout.width = std::max(layout.width, x + measure(piece));
    layout.pieces.push_back(UiTextPiece{x, y, std::move(piece)});
  };
  for (const auto &cells : rows) {
    if (cells.size() > 1) {
      for (size_t k = 0; k < cells.size(); ++k) put(starts[k], cells[k]);
    } else {
      std::string rest = cells[0];
      // Ends because wrap_point takes at least one character each time; this needs a wrap_width
      // that is not negative and a measure of 0 for empty text.
      while (measure(rest) > wrap_width) {
        size_t skip = 0;
        const size_t cut = wrap_point(rest, wrap_width, measure, skip);
        put(0, rest.substr(0, cut));
        rest.erase(0, cut + skip);
        y += line_height;
      }
      put(0, rest);
    }
    y += line_height;
  }
  layout.height = y;
  return layout;
}

UiRect ui_place_box(const UiRect *owner, int w, int h, const UiRect &screen) {
  const UiRect &centre = owner != nullptr ? *owner : screen;
  UiRect placed{centre.x + (centre.w - w) / 2, centre.y + (centre.h - h) / 2, w, h};
  // The outer max has the last word, which keeps the left edge on the screen for a box that is too
  // wide. A 300 wide box over an owner at x 700, 200 wide, on an 800 wide screen goes from 650 to
  // 500.
  placed.x = std::max(std::min(placed.x, screen.x + screen.w - w), screen.x);
  placed.y = std::max(std::min(placed.y, screen.y + screen.h - h), screen.y);
  return placed;
}

void ui_set_backend(const UiBackend *backend) { g_backend.store(backend); }

void ui_set_default_backend(const UiBackend *backend) { g_default_backend.store(backend); }

void ui_message(const char *caption, const char *text, bool error) { ui_notify(ui_message_box(caption, text, error)); }

bool ui_ask(const char *caption, const char *question, bool default_no, bool dialog) {
  const UiBackend *backend = current_backend();
  // Only a hook learns of dialog; the fallback box looks the same for both values.
  if (backend != nullptr && backend->ask != nullptr) return backend->ask(caption, question, default_no, dialog);
  return ui_box(ui_question_box(caption, question, default_no)) == UiAnswer::yes;
}

// quit is looked at only between waits, so a thread that sets it while no event is due must also
// post something to wake the form.
void ui_run_until(UiForm &form, const std::atomic<bool> &quit) {
  while (!quit.load()) form.wait();
}

UiRect ui_place_near_owner(const UiRect &owner, int w, int h, const UiRect &screen) {
  UiRect placed{0, 0, w, h};
  // 3/2 of the width against the owner's width, in whole pixels as the products are.
  if (static_cast<int64_t>(w) * 3 / 2 < owner.w) {
    // With an owner 400 wide, a dialog of 200 (300 < 400) is centred at 100 from the owner's left
    // edge, while one of 300 (450) starts at 380.
    placed.x = owner.x + (owner.w - w) / 2;
  } else {
    placed.x = owner.x + owner.w - 20;
  }
  placed.y = owner.y + (owner.h - h) / 2;
  placed.x = std::min(placed.x, screen.x + screen.w - w);
  placed.y = std::min(placed.y, screen.y + screen.h - h);
  return placed;
}

}  // namespace tov::platform
