// Message boxes and yes/no questions: the pluggable form and the no-window form.
#include "platform/ui.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <string>

#include "platform/file_calls.h"

namespace tov::platform {

namespace {

std::atomic<const UiBackend *> g_backend{nullptr};

void write_text(int fd, const std::string &text) { file_write_all(fd, text.data(), text.size()); }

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
  answer.clear();
  char c;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !answer.empty();
    if (c == '\n') return true;
    answer += c;
  }
}

}  // namespace

void ui_set_backend(const UiBackend *backend) { g_backend.store(backend); }

void ui_message_plain(int error_fd, const char *caption, const char *text, bool error) {
  write_text(error_fd, (error ? "Error: " : "") + with_caption(caption, text) + "\n");
}

bool ui_ask_plain(int input_fd, int error_fd, const char *caption, const char *question, bool default_no) {
  const std::string prompt = with_caption(caption, question);
  bool yes = !default_no;
  if (isatty(input_fd) == 1) {
    write_text(error_fd, prompt + (default_no ? " [y/N] " : " [Y/n] "));
    std::string answer;
    if (read_answer(input_fd, answer)) {
      const size_t first = answer.find_first_not_of(" \t\r");
      if (first != std::string::npos) {
        const int c = std::tolower(static_cast<unsigned char>(answer[first]));
        if (c == 'y') yes = true;
        if (c == 'n') yes = false;
      }
    }
    write_text(error_fd, yes ? "Yes.\n" : "No.\n");
  } else {
    write_text(error_fd, prompt + (yes ? " Yes.\n" : " No.\n"));
  }
  return yes;
}

void ui_message(const char *caption, const char *text, bool error) {
  const UiBackend *backend = g_backend.load();
  if (backend != nullptr && backend->message != nullptr) {
    backend->message(caption, text, error);
  } else {
    ui_message_plain(STDERR_FILENO, caption, text, error);
  }
}

bool ui_ask(const char *caption, const char *question, bool default_no, bool dialog) {
  const UiBackend *backend = g_backend.load();
  if (backend != nullptr && backend->ask != nullptr) return backend->ask(caption, question, default_no, dialog);
  return ui_ask_plain(STDIN_FILENO, STDERR_FILENO, caption, question, default_no);
}

}  // namespace tov::platform
