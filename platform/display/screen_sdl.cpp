// The screen on SDL2: a window with a streaming texture the canvas is copied into. A
// full-screen window covers the desktop and the canvas is scaled into it, keeping its
// shape; in an exclusive display mode the canvas is shown unscaled. A window without
// caption draws its own frame around the canvas. On X (x11_window.h) the window hands the
// keyboard focus back when it goes, and one destroyed by another client comes back as it
// was.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/display/display.h"
#include "platform/hold_point.h"
#include "platform/x11/x11_window.h"

namespace tov::platform {
namespace {

struct SdlScreen {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  uint32_t width = 0, height = 0;
  uint32_t looks = 0;   // with kExclusive while a display mode is in use
  uint32_t frame = 0;   // frame pixels on each side of the canvas
  SDL_Rect dest{};      // where the canvas goes in the window (unused when scaled)
  bool scaled = false;  // the canvas is scaled into a desktop-sized window
  bool mode_wanted = false;
  SDL_DisplayMode mode{};
  bool lost_focus = false;  // only a script takes it away from a dummy display
  uint64_t presents = 0;
  // (present count or, with by_time, milliseconds after the window opened, event)
  struct Scripted {
    uint64_t at;
    bool by_time;
    ScreenEvent event;
    int focus;  // 0 or 1 for a focus change, -1 for an event
  };
  std::deque<Scripted> scripted;
  uint32_t script_start = 0;
  std::deque<ScreenEvent> due;
  bool no_display = false;  // the last start of SDL's video found nothing to show on
  // What the window was opened with, to open it again after another client destroyed it.
  std::string title;
  int x = -1, y = -1;
  // The keyboard focus before the first window (X only), given back when the screen closes.
  X11FocusHold focus;
};
SdlScreen g_screen;

constexpr uint32_t kExclusive = 0x1000;

void load_script();

uint32_t frame_width(uint32_t looks) {
  if ((looks & kScreenNoCaption) == 0 || (looks & (kScreenFullScreen | kExclusive)) != 0) return 0;
  return ((looks & kScreenDialogFrame) != 0 ? kScreenDialogFrameWidth : 0) + ((looks & kScreenThinBorder) != 0 ? 1 : 0);
}

// A driver that shows nothing to anyone: used only when it is asked for by name.
bool shows_nothing(const char *driver) {
  return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Starts SDL's video. With no window system to show on, SDL falls back on a driver that
// shows nothing; unless SDL_VIDEODRIVER chose it, that counts as no display (a window
// there never gets the keyboard focus, and a play would wait for it for ever).
bool start_video() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char *chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((chosen == nullptr || chosen[0] == 0) && shows_nothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

bool init_video() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // The canvas is drawn in software and handed to the window through Xlib alone. A GL
  // renderer buys nothing for a canvas copied whole or scaled by whole pixels, and its
  // driver talks to the X server through XCB, past the process's handler of a lost
  // connection: a server that goes while it starts brings the program down by a signal.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  g_screen.no_display = !start_video();
  if (g_screen.no_display) return false;
  // The window system's own events, for a window destroyed by another client.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  load_script();
  g_screen.script_start = SDL_GetTicks();
  return true;
}

// Where the canvas goes: inside the frame, or in an exclusive mode centred (x or y -1)
// or at the position asked for.
void place_canvas(int x, int y, uint32_t width, uint32_t height) {
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  g_screen.scaled = (g_screen.looks & kScreenFullScreen) != 0;
  g_screen.dest = SDL_Rect{static_cast<int>(g_screen.frame), static_cast<int>(g_screen.frame), w, h};
  if ((g_screen.looks & kExclusive) != 0) {
    g_screen.dest.x = x < 0 ? (g_screen.mode.w - w) / 2 : x;
    g_screen.dest.y = y < 0 ? (g_screen.mode.h - h) / 2 : y;
  }
}

// Test aid, TOV_SCREEN_SCRIPT: "n:kind:value" items separated by commas; once the canvas
// has been presented n times (or, written "nms", n milliseconds after the window opened)
// the event is delivered. kinds: key (a ScreenKey code), text (a character code), close,
// click, quit, focus (value 0 or 1).
void load_script() {
  const char *script = std::getenv("TOV_SCREEN_SCRIPT");
  if (script == nullptr) return;
  std::string text(script);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    unsigned long long at = 0;
    char kind[16] = {};
    unsigned value = 0;
    const bool by_time = item.find("ms:") != std::string::npos;
    const char *format = by_time ? "%llums:%15[a-z]:%u" : "%llu:%15[a-z]:%u";
    if (std::sscanf(item.c_str(), format, &at, kind, &value) < 2) continue;
    ScreenEvent event;
    if (std::strcmp(kind, "focus") == 0) {
      g_screen.scripted.push_back({at, by_time, event, value != 0 ? 1 : 0});
      continue;
    }
    if (std::strcmp(kind, "key") == 0) event.kind = ScreenEvent::Kind::kKey;
    else if (std::strcmp(kind, "text") == 0) event.kind = ScreenEvent::Kind::kText;
    else if (std::strcmp(kind, "close") == 0) event.kind = ScreenEvent::Kind::kClose;
    else if (std::strcmp(kind, "click") == 0) event.kind = ScreenEvent::Kind::kLeftClick;
    else if (std::strcmp(kind, "quit") == 0) event.kind = ScreenEvent::Kind::kQuit;
    else continue;
    event.key = value;
    g_screen.scripted.push_back({at, by_time, event, -1});
  }
}

// The X display and window of the SDL window; false without one on X.
bool x11_window(Display *&display, ::Window &window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (g_screen.window == nullptr || SDL_GetWindowWMInfo(g_screen.window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  display = info.info.x11.display;
  window = info.info.x11.window;
  return true;
}

// Notes the keyboard focus before the first window takes it (on X), to give it back at
// the end.
void note_focus() {
  Display *display = nullptr;
  ::Window window = None;
  if (x11_window(display, window)) x11_note_focus(display, g_screen.focus);
}

// Gives the window the keyboard focus; on X through Xlib (SDL's own focus on showing a
// window, where there is no window manager, would go nowhere once the window goes).
void take_focus() {
  Display *display = nullptr;
  ::Window window = None;
  if (x11_window(display, window)) x11_take_focus(display, window);
  else SDL_SetWindowInputFocus(g_screen.window);
}

// Hands the keyboard focus back (on X) to the window that had it before the first window.
void give_focus_back() {
  Display *display = nullptr;
  ::Window window = None;
  if (x11_window(display, window)) x11_give_focus_back(display, window, g_screen.focus);
  g_screen.focus = X11FocusHold{};
}

void release_window() {
  if (g_screen.texture != nullptr) SDL_DestroyTexture(g_screen.texture);
  if (g_screen.renderer != nullptr) SDL_DestroyRenderer(g_screen.renderer);
  if (g_screen.window != nullptr) SDL_DestroyWindow(g_screen.window);
  g_screen.texture = nullptr;
  g_screen.renderer = nullptr;
  g_screen.window = nullptr;
}

// The window of an exclusive mode covers the mode, and so does its size out of full
// screen: with no window manager to make it full screen, the window keeps the size it
// has out of full screen, and SDL would draw a picture of the mode's size into a smaller
// window, whose corner then shows only black.
SDL_Window *create_exclusive_window(const char *title, Uint32 flags) {
  SDL_Window *window = SDL_CreateWindow(title, 0, 0, g_screen.mode.w, g_screen.mode.h, flags);
  if (window != nullptr) SDL_SetWindowDisplayMode(window, &g_screen.mode);
  return window;
}

// Makes the window and its renderer, hidden until sdl_show: SDL makes the X window again
// for a renderer of another kind (one chosen through SDL_RENDER_DRIVER), and a window
// already shown would flash up and go, taking the focus it was given with it; and the
// caller may still decide against showing it (a stop signal that came meanwhile).
bool create_window(const char *title, int x, int y, int width, int height, uint32_t looks) {
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if ((looks & kScreenNoCaption) != 0) flags |= SDL_WINDOW_BORDERLESS;
  if ((looks & kScreenOnTop) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if ((looks & kScreenFullScreen) != 0) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if ((looks & kExclusive) != 0) flags |= SDL_WINDOW_FULLSCREEN;
  g_screen.window = (looks & kExclusive) != 0
                        ? create_exclusive_window(title, flags)
                        : SDL_CreateWindow(title, x < 0 ? SDL_WINDOWPOS_CENTERED : x,
                                           y < 0 ? SDL_WINDOWPOS_CENTERED : y, width, height, flags);
  if (g_screen.window == nullptr) return false;
  g_screen.title = title;
  hold_point("renderer");
  g_screen.renderer = SDL_CreateRenderer(g_screen.window, -1, 0);
  if (g_screen.renderer == nullptr) {
    release_window();
    return false;
  }
  return true;
}

// Shows a new window at the front with the keyboard focus (so that a play that pauses
// without the focus starts at once).
void sdl_show() {
  if (g_screen.window == nullptr || (SDL_GetWindowFlags(g_screen.window) & SDL_WINDOW_HIDDEN) == 0) return;
  note_focus();
  SDL_ShowWindow(g_screen.window);
  SDL_RaiseWindow(g_screen.window);
  take_focus();
}

bool sdl_open(const char *title, int x, int y, uint32_t width, uint32_t height, uint32_t looks) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  if (!init_video()) return false;
  if (g_screen.mode_wanted && (looks & kScreenFullScreen) == 0) looks |= kExclusive;
  const int frame = static_cast<int>(frame_width(looks));
  const int window_w = static_cast<int>(width) + 2 * frame, window_h = static_cast<int>(height) + 2 * frame;
  const bool same_looks = g_screen.window != nullptr && g_screen.looks == looks;
  if (same_looks && (looks & (kScreenFullScreen | kExclusive)) == 0) {
    SDL_SetWindowSize(g_screen.window, window_w, window_h);
    SDL_SetWindowPosition(g_screen.window, x < 0 ? SDL_WINDOWPOS_CENTERED : x, y < 0 ? SDL_WINDOWPOS_CENTERED : y);
  } else if (!same_looks) {
    release_window();
    if (!create_window(title, x, y, window_w, window_h, looks)) return false;
  }
  if (g_screen.texture != nullptr) SDL_DestroyTexture(g_screen.texture);
  g_screen.texture = SDL_CreateTexture(g_screen.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                       static_cast<int>(width), static_cast<int>(height));
  if (g_screen.texture == nullptr) {
    release_window();
    return false;
  }
  g_screen.width = width;
  g_screen.height = height;
  g_screen.looks = looks;
  g_screen.frame = static_cast<uint32_t>(frame);
  g_screen.x = x;
  g_screen.y = y;
  place_canvas(x, y, width, height);
  SDL_RenderSetLogicalSize(g_screen.renderer, g_screen.scaled ? static_cast<int>(width) : 0,
                           g_screen.scaled ? static_cast<int>(height) : 0);
  SDL_ShowCursor((looks & kScreenHideCursor) != 0 ? SDL_DISABLE : SDL_ENABLE);
  SDL_StartTextInput();
  return true;
}

bool sdl_set_mode(uint32_t width, uint32_t height) {
  if (!init_video()) return false;
  if (width == 0 || height == 0) {
    g_screen.mode_wanted = false;
    if (g_screen.window != nullptr && (g_screen.looks & kExclusive) != 0) SDL_SetWindowFullscreen(g_screen.window, 0);
    return true;
  }
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w != static_cast<int>(width) || mode.h != static_cast<int>(height)) {
      continue;
    }
    g_screen.mode = mode;
    g_screen.mode_wanted = true;
    return true;
  }
  return false;
}

// A raised frame: light on the top and left edges, dark on the bottom and right.
void draw_frame() {
  SDL_Renderer *r = g_screen.renderer;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r, &w, &h);
  auto ring = [&](int inset, uint8_t light, uint8_t dark) {
    const int right = w - 1 - inset, bottom = h - 1 - inset;
    SDL_SetRenderDrawColor(r, light, light, light, 255);
    SDL_RenderDrawLine(r, inset, inset, right, inset);
    SDL_RenderDrawLine(r, inset, inset, inset, bottom);
    SDL_SetRenderDrawColor(r, dark, dark, dark, 255);
    SDL_RenderDrawLine(r, inset, bottom, right, bottom);
    SDL_RenderDrawLine(r, right, inset, right, bottom);
  };
  int inset = 0;
  if ((g_screen.looks & kScreenDialogFrame) != 0) {
    ring(0, 192, 0);
    ring(1, 255, 128);
    ring(2, 192, 192);
    inset = static_cast<int>(kScreenDialogFrameWidth);
  }
  if ((g_screen.looks & kScreenThinBorder) != 0) ring(inset, 0, 0);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
}

void sdl_close() {
  give_focus_back();
  release_window();
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void sdl_set_title(const char *title) {
  if (g_screen.window == nullptr) return;
  SDL_SetWindowTitle(g_screen.window, title);
  g_screen.title = title;
}

void sdl_update(const uint32_t *pixels, uint32_t pitch, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (g_screen.texture == nullptr || width == 0 || height == 0) return;
  const SDL_Rect rect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)};
  SDL_UpdateTexture(g_screen.texture, &rect, pixels + size_t{y} * pitch + x, static_cast<int>(pitch * 4));
}

void sdl_present() {
  if (g_screen.renderer == nullptr) return;
  SDL_RenderClear(g_screen.renderer);
  if (g_screen.frame != 0) draw_frame();
  SDL_RenderCopy(g_screen.renderer, g_screen.texture, nullptr, g_screen.scaled ? nullptr : &g_screen.dest);
  SDL_RenderPresent(g_screen.renderer);
  ++g_screen.presents;
}

// Moves the scripted events whose time has come to the due list.
void run_script() {
  const uint32_t elapsed = SDL_GetTicks() - g_screen.script_start;
  for (auto item = g_screen.scripted.begin(); item != g_screen.scripted.end();) {
    if (item->at > (item->by_time ? elapsed : g_screen.presents)) {
      ++item;
      continue;
    }
    if (item->focus >= 0) g_screen.lost_focus = item->focus == 0;
    else g_screen.due.push_back(item->event);
    item = g_screen.scripted.erase(item);
  }
}

uint32_t key_code(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE: return kScreenKeyEscape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kScreenKeyEnter;
    case SDLK_TAB: return kScreenKeyTab;
    case SDLK_BACKSPACE: return kScreenKeyBackspace;
    case SDLK_PAGEUP: return kScreenKeyPageUp;
    case SDLK_PAGEDOWN: return kScreenKeyPageDown;
    case SDLK_END: return kScreenKeyEnd;
    case SDLK_HOME: return kScreenKeyHome;
    case SDLK_LEFT: return kScreenKeyLeft;
    case SDLK_UP: return kScreenKeyUp;
    case SDLK_RIGHT: return kScreenKeyRight;
    case SDLK_DOWN: return kScreenKeyDown;
    case SDLK_INSERT: return kScreenKeyInsert;
    case SDLK_DELETE: return kScreenKeyDelete;
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return kScreenKeyF1 + static_cast<uint32_t>(key - SDLK_F1);
  return 0;
}

bool translate(const SDL_Event &sdl, ScreenEvent &event) {
  switch (sdl.type) {
    case SDL_QUIT: event.kind = ScreenEvent::Kind::kQuit; return true;
    case SDL_WINDOWEVENT:
      if (sdl.window.event == SDL_WINDOWEVENT_CLOSE) event.kind = ScreenEvent::Kind::kClose;
      else if (sdl.window.event == SDL_WINDOWEVENT_EXPOSED) event.kind = ScreenEvent::Kind::kExpose;
      else return false;
      return true;
    case SDL_TEXTINPUT: {
      const auto c = static_cast<unsigned char>(sdl.text.text[0]);
      if (c == 0 || c >= 0x80) return false;  // one-byte characters only
      event.kind = ScreenEvent::Kind::kText;
      event.key = c;
      return true;
    }
    case SDL_KEYDOWN: {
      event.kind = ScreenEvent::Kind::kKey;
      event.key = key_code(sdl.key.keysym.sym);
      const Uint16 mod = sdl.key.keysym.mod;
      event.shift = (mod & KMOD_SHIFT) != 0;
      event.ctrl = (mod & KMOD_CTRL) != 0;
      event.alt = (mod & KMOD_ALT) != 0;
      return event.key != 0;
    }
    case SDL_MOUSEBUTTONUP:
      if (sdl.button.button == SDL_BUTTON_LEFT) event.kind = ScreenEvent::Kind::kLeftClick;
      else if (sdl.button.button == SDL_BUTTON_RIGHT) event.kind = ScreenEvent::Kind::kRightClick;
      else return false;
      return true;
    default: return false;
  }
}

// True for the news that another client destroyed the window (on X).
bool destroyed_from_outside(const SDL_Event &sdl) {
  if (sdl.type != SDL_SYSWMEVENT || sdl.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  Display *display = nullptr;
  ::Window window = None;
  return x11_window(display, window) && x11_destroyed(sdl.syswm.msg->msg.x11.event, window);
}

// Opens the window again as it was. SDL's objects of the window gone make requests about
// it as they go: their errors are ignored.
void reopen_destroyed_window() {
  Display *display = nullptr;
  ::Window window = None;
  if (x11_window(display, window)) x11_with_errors_ignored(display, release_window);
  const std::string title = g_screen.title;
  sdl_open(title.c_str(), g_screen.x, g_screen.y, g_screen.width, g_screen.height, g_screen.looks & ~kExclusive);
  sdl_show();
}

bool sdl_next_event(ScreenEvent &event) {
  event = ScreenEvent{};
  run_script();
  if (!g_screen.due.empty()) {
    event = g_screen.due.front();
    g_screen.due.pop_front();
    return true;
  }
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_Event sdl;
  while (SDL_PollEvent(&sdl) != 0) {
    // A window destroyed from outside is one the user closed: the play ends as on a close
    // request, and what follows (the logo) shows in the window opened again.
    if (destroyed_from_outside(sdl)) {
      reopen_destroyed_window();
      event.kind = ScreenEvent::Kind::kClose;
      return true;
    }
    if (translate(sdl, event)) return true;
  }
  return false;
}

bool sdl_has_focus() {
  run_script();
  if (g_screen.window == nullptr || g_screen.lost_focus) return false;
  // A driver that shows nothing never gives a window the focus: its window counts as
  // focused.
  if (shows_nothing(SDL_GetCurrentVideoDriver())) return true;
  return (SDL_GetWindowFlags(g_screen.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool sdl_window_rect(int &x, int &y, int &width, int &height) {
  if (g_screen.window == nullptr) return false;
  SDL_GetWindowPosition(g_screen.window, &x, &y);
  SDL_GetWindowSize(g_screen.window, &width, &height);
  // The window manager's frame, where it tells it.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(g_screen.window, &top, &left, &bottom, &right) == 0) {
    x -= left, y -= top, width += left + right, height += top + bottom;
  }
  return true;
}

void sdl_desktop_size(uint32_t &width, uint32_t &height) {
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    width = static_cast<uint32_t>(mode.w);
    height = static_cast<uint32_t>(mode.h);
    return;
  }
  width = 1024;
  height = 768;
}

bool sdl_display_missing() { return g_screen.no_display; }

const ScreenBackend kSdlScreen{"SDL2",         sdl_open,         sdl_show,        sdl_close,
                               sdl_set_title,  sdl_update,       sdl_present,     sdl_next_event,
                               sdl_has_focus,  sdl_desktop_size, sdl_window_rect, sdl_set_mode,
                               sdl_display_missing};
const ScreenBackend *g_backend = &kSdlScreen;

}  // namespace

const ScreenBackend &sdl_screen_backend() { return kSdlScreen; }
const ScreenBackend &screen() { return *g_backend; }
void set_screen_backend(const ScreenBackend *backend) { g_backend = backend != nullptr ? backend : &kSdlScreen; }

void screen_dump(const uint32_t *pixels, uint32_t pitch, uint32_t width, uint32_t height) {
  static const char *path = std::getenv("TOV_SCREEN_DUMP");
  if (path == nullptr) return;
  std::FILE *file = std::fopen(path, "ab");
  if (file == nullptr) return;
  const uint32_t size[2] = {width, height};
  std::fwrite(size, sizeof(size), 1, file);
  for (uint32_t y = 0; y < height; ++y) std::fwrite(pixels + size_t{y} * pitch, 4, width, file);
  std::fclose(file);
}

}  // namespace tov::platform
