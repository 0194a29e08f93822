// The player's screen: one window showing a 32-bit canvas (0x00RRGGBB pixels), its
// input events and its focus. The drawing goes through a small table of entry points;
// the SDL2 table serves real displays and, with SDL's dummy video driver, headless runs.
#pragma once

#include <cstdint>

namespace tov::platform {

// Window looks.
inline constexpr uint32_t kScreenNoCaption = 0x1;
inline constexpr uint32_t kScreenOnTop = 0x2;
inline constexpr uint32_t kScreenFullScreen = 0x4;  // a desktop-sized window, the canvas scaled into it
inline constexpr uint32_t kScreenHideCursor = 0x8;
// The frame of a window without caption (the window manager frames captioned windows):
// a raised dialog frame of kScreenDialogFrameWidth pixels, and inside it a thin black
// line; the window grows by the frame on every side.
inline constexpr uint32_t kScreenDialogFrame = 0x10;
inline constexpr uint32_t kScreenThinBorder = 0x20;
inline constexpr uint32_t kScreenDialogFrameWidth = 3;

struct ScreenEvent {
  enum class Kind { kNone, kKey, kText, kClose, kQuit, kLeftClick, kRightClick, kExpose };
  Kind kind = Kind::kNone;
  uint32_t key = 0;   // kKey: the key's code (ScreenKey), kText: the character
  bool shift = false, ctrl = false, alt = false;
};

// Keys that kKey events report beside the characters of kText events.
enum ScreenKey : uint32_t {
  kScreenKeyEscape = 27, kScreenKeyEnter = 13, kScreenKeyTab = 9, kScreenKeyBackspace = 8,
  kScreenKeyF1 = 0x100,  // F1 to F10 follow on
  kScreenKeyPageUp = 0x200, kScreenKeyPageDown, kScreenKeyEnd, kScreenKeyHome, kScreenKeyLeft, kScreenKeyUp,
  kScreenKeyRight, kScreenKeyDown, kScreenKeyInsert, kScreenKeyDelete,
};

struct ScreenBackend {
  const char *name;
  // Opens the window (or, when one is open, resizes and moves it) for a canvas of
  // width x height; x or y -1 centres it. A new window stays hidden until show.
  bool (*open)(const char *title, int x, int y, uint32_t width, uint32_t height, uint32_t looks);
  // Shows a window that open made, raised and asking for the keyboard focus; a window
  // already shown stays as it is. The caller makes its last checks before it.
  void (*show)();
  // Closes the window; the keyboard focus, where the window had it, goes back to the
  // window that had it before.
  void (*close)();
  void (*set_title)(const char *title);
  // Copies a rectangle of the canvas (pixels, pitch in pixels) to the window.
  void (*update)(const uint32_t *pixels, uint32_t pitch, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void (*present)();
  // The next waiting event, false for none. A window destroyed by another client comes
  // as kClose, and the window is open again as it was.
  bool (*next_event)(ScreenEvent &event);
  // True while the window has the keyboard focus (the pointer over it does not count).
  bool (*has_focus)();
  void (*desktop_size)(uint32_t &width, uint32_t &height);
  // The window's place and size on the screen, frame included; false without a window.
  bool (*window_rect)(int &x, int &y, int &width, int &height);
  // Asks for an exclusive full-screen mode of width x height for the window (now and when
  // it opens), the canvas shown unscaled in it; 0 x 0 goes back to the desktop. False
  // when the display offers no such mode (nothing changes then).
  bool (*set_mode)(uint32_t width, uint32_t height);
  // True when the last try to open found no display to show on: no window system, and
  // no driver that shows nothing was asked for by name (SDL_VIDEODRIVER=dummy).
  bool (*display_missing)();
};

// The SDL2 table.
const ScreenBackend &sdl_screen_backend();

// The table in use (SDL2 unless a test set another).
const ScreenBackend &screen();
void set_screen_backend(const ScreenBackend *backend);

// Test aid: with TOV_SCREEN_DUMP naming a file, every present appends the whole canvas
// to it as a 32-bit width, a 32-bit height and the 0x00RRGGBB pixels (little-endian).
void screen_dump(const uint32_t *pixels, uint32_t pitch, uint32_t width, uint32_t height);

}  // namespace tov::platform
