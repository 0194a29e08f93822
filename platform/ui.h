// Message boxes and yes/no questions. A window form can be installed later; without one
// messages go to standard error and questions are asked on the terminal, or answered with
// their default when standard input is not a terminal.
#pragma once

namespace tov::platform {

// The entry points of a user-interface form. Every caption may be empty.
struct UiBackend {
  // Shows text; error selects the error icon instead of the information icon.
  void (*message)(const char *caption, const char *text, bool error);
  // Asks a yes/no question; returns true for yes. default_no makes No the default
  // answer. dialog tells a question of a worker dialog from one of the status window.
  bool (*ask)(const char *caption, const char *question, bool default_no, bool dialog);
};

// Installs a form for all later calls; nullptr returns to the no-window form.
void ui_set_backend(const UiBackend *backend);

void ui_message(const char *caption, const char *text, bool error);
bool ui_ask(const char *caption, const char *question, bool default_no, bool dialog);

// The no-window form over explicit descriptors (the default form uses standard input and
// standard error): a message is one line on error_fd; a question is asked on error_fd and
// answered from input_fd when that is a terminal, otherwise answered with its default,
// and the answer is written after it either way.
void ui_message_plain(int error_fd, const char *caption, const char *text, bool error);
bool ui_ask_plain(int input_fd, int error_fd, const char *caption, const char *question, bool default_no);

}  // namespace tov::platform
