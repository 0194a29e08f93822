// The user-interface layer: message boxes and questions, and the window form that the
// status window, the dialog host, the player and the front end build on.
//
// Two forms exist. The window form (a UiForm, installed by a back end such as the FLTK
// one when a display can be opened) shows real windows. Without it, boxes go to standard
// error as one line each, and questions are asked on the terminal when standard input is
// one, else answered with their default, the answer written after them.
//
// Threads: everything of a UiForm except post() runs on the UI thread, the thread that
// first made the form (the one that shows windows and runs the pumps).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/suite_internal.h"

namespace tov::platform {

// ---- Message boxes -------------------------------------------------------------------

enum class UiIcon : uint8_t { information, question, warning, error, none };
enum class UiButtons : uint8_t { ok, ok_cancel, yes_no, yes_no_cancel };
enum class UiAnswer : uint8_t { ok, cancel, yes, no };

struct UiRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The text of a box: lines end at "\r\n", "\n" or "\r"; a line with tabs is a row of a
// table whose columns line up over the whole text, and other lines wrap (ui_layout_text).
struct UiBox {
  const char *caption = "";  // may be empty
  const char *text = "";
  UiIcon icon = UiIcon::information;
  UiButtons buttons = UiButtons::ok;
  int default_button = 0;  // 0 to 2, left to right; one past the buttons means the first
  // The screen rectangle of the box's owner when that is not a window of the form (the
  // player's own window); the box is centred over it. Null: over the owner window the
  // form is given, else centred on the screen.
  const UiRect *over = nullptr;
};

int ui_button_count(UiButtons buttons);
// The answer of button index (0 to count - 1) and its label with its "&" mnemonic.
UiAnswer ui_button_answer(UiButtons buttons, int index);
const char *ui_answer_label(UiAnswer answer);
// The answer of a box closed without a button: Cancel where there is one, else No, else OK.
UiAnswer ui_closed_answer(UiButtons buttons);
// The default button of a box, pulled to the first when it names no button.
int ui_default_button(const UiBox &box);

// A box with OK and the error or information icon.
TOV_SUITE_INTERNAL UiBox ui_message_box(const char *caption, const char *text, bool error);
// A box with a question icon, Yes and No, No the default when default_no.
TOV_SUITE_INTERNAL UiBox ui_question_box(const char *caption, const char *question, bool default_no);

// Shows a box through the window form when there is one (UI thread only), else in the
// no-window form on standard input and standard error. Returns the answer.
TOV_SUITE_INTERNAL UiAnswer ui_box(const UiBox &box);
// Shows a box with one button: through the installed hook when there is one (which is
// told only whether the box has the error icon), else through ui_box.
void ui_notify(const UiBox &box);

// A box's text laid out in pixels: each piece of text has no line end and no tab and is
// drawn with its top left corner at (x, y).
struct UiTextPiece {
  int x = 0, y = 0;
  std::string text;
};
struct UiTextLayout {
  std::vector<UiTextPiece> pieces;
  int width = 0, height = 0;
};
// Lays out text (see UiBox) in rows of line_height: the cells of tabbed rows start at the
// columns that the widest cell before them sets, column_gap apart; other lines wrap at
// blanks to fit wrap_width (a word wider than that, such as a long path, is broken where
// it reaches the width). measure gives a text's width in pixels.
UiTextLayout ui_layout_text(const char *text, int wrap_width, int line_height, int column_gap,
                            const std::function<int(const std::string &)> &measure);
// Where a box of w x h goes: centred over owner (or the screen when owner is null), then
// moved inside the screen, its top left corner kept on it when it is larger.
UiRect ui_place_box(const UiRect *owner, int w, int h, const UiRect &screen);
// The no-window form over explicit descriptors: a box with one button is one line on
// error_fd ("Error: " first for the error icon, "caption: " when there is a caption);
// a box with choices is a prompt ("[y/N/c]", the default in capitals) answered from
// input_fd when that is a terminal, else answered with its default; the answer ("Yes.")
// is written after it either way.
UiAnswer ui_box_plain(int input_fd, int error_fd, const UiBox &box);
// A text as it goes to a terminal, a pipe or a file (every route but a box): its line
// ends "\r\n" and "\r" become "\n".
std::string ui_plain_text(std::string_view text);

// ---- The question hook of the path helpers --------------------------------------------

// The entry points a caller may install in place of boxes for the two questions of the
// path helpers. Every caption may be empty.
struct UiBackend {
  // Shows text; error tells a box with the error icon from other boxes.
  void (*message)(const char *caption, const char *text, bool error);
  // Asks a yes/no question; returns true for yes. default_no makes No the default
  // answer. dialog tells a question of a worker dialog from one of the status window.
  bool (*ask)(const char *caption, const char *question, bool default_no, bool dialog);
};

// Installs a hook for all later calls; nullptr returns to the default hook.
void ui_set_backend(const UiBackend *backend);
// The hook used while none is installed: the status window and the dialog host set it so
// that the questions reach their boxes. nullptr (the start) means plain boxes (ui_box).
void ui_set_default_backend(const UiBackend *backend);

void ui_message(const char *caption, const char *text, bool error);
bool ui_ask(const char *caption, const char *question, bool default_no, bool dialog);

// The no-window form of one message and one yes/no question (see ui_box_plain).
void ui_message_plain(int error_fd, const char *caption, const char *text, bool error);
bool ui_ask_plain(int input_fd, int error_fd, const char *caption, const char *question, bool default_no);

// ---- Windows --------------------------------------------------------------------------

using UiWindowId = uint64_t;  // 0 is no window

enum class UiControlKind : uint8_t { button, checkbox, label, frame };

// One control of a window, in pixels of the client area. Labels are drawn centred in
// their rectangle. Only button and checkbox clicks become commands.
struct UiControl {
  UiControlKind kind = UiControlKind::label;
  int id = 0;
  std::string text;  // "&" marks the mnemonic of buttons
  UiRect rect;
  bool is_default = false;  // the button Enter presses; it takes the focus first
};

struct UiWindowSpec {
  std::string title;
  std::string class_name;  // the window class the window manager sees; may be empty
  int width = 0, height = 0;  // client area
  bool centre_on_screen = false;
  bool has_position = false;  // else the window manager places it (unless centred)
  int x = 0, y = 0;
  uint8_t background[3] = {192, 192, 192};
  std::vector<UiControl> controls;
};

enum class UiEvent : uint8_t {
  close_request,  // the close box (or the window manager asked the window to close)
  command,        // a button or checkbox click; the id is the control's
  timer,          // the window's periodic timer
  minimized,
  restored,
};
using UiEventHandler = std::function<void(UiEvent event, int id)>;

// A window back end. Windows are made hidden; handlers run on the UI thread from within
// pump() or wait() (or a box's own loop).
class UiForm {
 public:
  virtual ~UiForm() = default;
  // Makes a hidden window; 0 when it cannot be made.
  virtual UiWindowId create_window(const UiWindowSpec &spec, UiEventHandler handler) = 0;
  // Destroys the window and its timer; unknown ids are ignored. No event follows.
  virtual void destroy_window(UiWindowId window) = 0;
  virtual void show_window(UiWindowId window, bool minimized) = 0;
  virtual bool window_visible(UiWindowId window) = 0;
  virtual bool window_minimized(UiWindowId window) = 0;
  // Brings the window to the front and activates it.
  virtual void raise_window(UiWindowId window) = 0;
  // The window's frame on the screen; false for an unknown window.
  virtual bool window_rect(UiWindowId window, UiRect &rect) = 0;
  virtual void set_title(UiWindowId window, const std::string &title) = 0;
  virtual std::string title(UiWindowId window) = 0;
  // Changes a control's text; repaints only when the text changed.
  virtual void set_control_text(UiWindowId window, int id, const std::string &text) = 0;
  virtual std::string control_text(UiWindowId window, int id) = 0;
  // Focuses a control; id -1 focuses the default button, else the first control.
  virtual void focus_control(UiWindowId window, int id) = 0;
  // Starts (or restarts) the window's periodic timer; false when it cannot.
  virtual bool start_timer(UiWindowId window, int period_ms) = 0;
  // The work area of the screen.
  virtual UiRect screen() = 0;
  // A modal box owned by owner (0: none); returns when a button is pressed or the box
  // is closed (then ui_closed_answer).
  virtual UiAnswer box(const UiBox &box, UiWindowId owner) = 0;
  // Handles every pending event without waiting.
  virtual void pump() = 0;
  // Waits until at least one event or posted call came, and handles it.
  virtual void wait() = 0;
  // Runs call on the UI thread from within its next pump or wait. Any thread may post.
  virtual void post(std::function<void()> call) = 0;
};

// Installs a form (a test's fake, for one); nullptr returns to the registered back end.
void ui_set_form(UiForm *form);
// Registers the window back end: factory is called once, on first need, and returns the
// form or nullptr when no display can be opened.
void ui_set_form_factory(UiForm *(*factory)());
// The form in use, or nullptr when there is no window form (no back end, no display).
TOV_SUITE_INTERNAL UiForm *ui_form();

// The blocking pump of one component: waits for events until quit is set. Each
// component has its own flag, so one cannot end another's loop.
void ui_run_until(UiForm &form, const std::atomic<bool> &quit);

// Where a dialog of size w x h goes beside its owner's rectangle: centred horizontally
// on the owner when 3/2 of its width is less than the owner's, otherwise its left edge
// 20 pixels left of the owner's right edge; centred vertically on the owner; then moved
// back where its right or bottom edge would leave the screen.
UiRect ui_place_near_owner(const UiRect &owner, int w, int h, const UiRect &screen);

}  // namespace tov::platform
