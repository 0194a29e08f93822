// The player window and its display buffer: the 8-bit buffer the Morvel decoder draws
// into, its palette and usable colour range, the display types, the rectangle queue, and
// the window's key queue and click counters that the play loop drains.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui.h"
#include "player/player_blitter.h"

namespace tov::player {

// Display types (a request of 0 picks one).
inline constexpr uint32_t kDisplayAutomatic = 0;
inline constexpr uint32_t kDisplayFull320x240 = 1;
inline constexpr uint32_t kDisplayFull320x200 = 2;
inline constexpr uint32_t kDisplayFullDirect = 3;
inline constexpr uint32_t kDisplayStandard = 4;
inline constexpr uint32_t kDisplaySection = 5;
// Type request bits beside the type.
inline constexpr uint32_t kRequestNoDirect = 0x80;
inline constexpr uint32_t kRequestSmoothing = 0x100;
inline constexpr uint32_t kRequestInterlaced = 0x200;

// Rectangle queue modes.
inline constexpr uint32_t kQueueDirect = 0;
inline constexpr uint32_t kQueueFlush = 1;
inline constexpr uint32_t kQueueStore = 2;

// DisplayBlit's answer when it redrew the whole buffer.
inline constexpr int kRedrewAll = 256;

struct QueuedRect {
  int32_t dest_x, dest_y, x, y, width, height;
};

struct DisplayBuffer {
  uint32_t bottom_up = 0;
  uint32_t rect_kind = 1;
  uint32_t type = 0;
  uint32_t full_screen = 0;
  uint32_t width = 0, height = 0, pitch = 0;
  uint32_t stretched = 0;
  uint32_t dest_width = 0, dest_height = 0;
  uint64_t screen_colours = 0;
  uint32_t palette_entries = 0;
  uint32_t usable_count = 0;
  uint32_t reserved_low = 0;
  uint32_t usable_high = 0;
  uint8_t palette[256 * 4] = {};  // blue, green, red, 0
  uint32_t palette_layout = kPaletteLayoutBgrx;
  uint32_t redraw_all = 0;
  uint32_t painted = 0;
  uint8_t *pixels = nullptr;
  std::vector<uint8_t> memory;
  // The direct path onto the emulated screen surface (type 5 with a screen format).
  Blitter *blitter = nullptr;
  uint32_t blitter_flags = 0;
  uint32_t direct_used = 0;
  uint32_t direct_active = 0;
  uint32_t surface_bytes = 0;  // 1 or 2 bytes per pixel
  std::vector<uint8_t> surface;
  // What the window shows, 0x00RRGGBB, destination size.
  std::vector<uint32_t> canvas;
  // The rectangle queue.
  uint32_t queue_mode = kQueueDirect;
  uint32_t queue_capacity = 0;
  std::vector<QueuedRect> queue;  // empty until the play loop asks for it
  uint32_t queued = 0;
};

// The screen's surface for the direct path, from TOV_SCREEN_FORMAT: "8", "555" or
// "565"; anything else (or nothing) is a 24-bit screen without a direct path.
uint32_t screen_format_setting();

// The display type's name for the summary.
const char *display_type_name(uint32_t type);

// Opens a buffer of width x height for the type request; destination size 0 means the
// buffer size. Null when the type requested cannot serve the video.
DisplayBuffer *DisplayOpen(uint32_t request, uint32_t width, uint32_t height, uint32_t dest_width,
                           uint32_t dest_height);
// Takes 256 entries (layout as BlitterSetPalette's) into the usable range of the buffer.
void DisplaySetPalette(DisplayBuffer *buffer, const uint8_t *entries, uint32_t layout);
// Puts a rectangle of the buffer on the screen (see the queue modes). kRedrewAll when
// the whole buffer was drawn, else 0; null gives 0.
int DisplayBlit(DisplayBuffer *buffer, int32_t dest_x, int32_t dest_y, int32_t x, int32_t y, int32_t width,
                int32_t height);
void DisplayClose(DisplayBuffer *buffer);
// Takes the stretching away: the destination becomes the buffer's own size (the software
// blitter goes to 1x) and the window shrinks to it. Full-screen buffers are left alone.
void display_use_own_size(DisplayBuffer *buffer);
// Clears every row of the buffer and draws it whole.
void clear_display(DisplayBuffer *buffer);
// The queue's capacity for the buffer: (width / 64) x (height / 4) / 2, at least 16.
uint32_t queue_capacity(uint32_t width, uint32_t height);

// Switches to display mode n: 1 = 640x400, 2 = 640x480, 3 = 800x600, 4 = 1024x768, in
// which the player window then shows exclusively full screen; 0 goes back to the desktop.
// False (and no change) for a mode the display does not offer.
bool SetDisplayResolution(int n);

// The player window: opened by the first call, reused later. True when the window and a
// display buffer for the video are ready.
bool OpenPlayerWindow(uint32_t width, uint32_t height, int32_t x, int32_t y, uint32_t display_flags);
// The buffer of the player window, or null.
DisplayBuffer *player_display();
// The player window's place and size on the screen; false while it is not open.
bool player_window_rect(platform::UiRect &rect);
void set_player_caption(const char *caption);
// True while the player window exists.
bool player_window_open();
// Takes every waiting window event: keys into the key queue, clicks into the counters,
// exposure redraws. False once the window system or a stop signal asked the program to
// quit.
bool pump_player_window();
// True when the quit came from outside (a signal), not from the window.
bool quit_requested();
bool player_window_has_focus();
// The key queue: up to 64 codes.
bool take_key(uint8_t &code);
uint32_t left_clicks();
// Closes the buffer and the window.
void close_player_window();
// Closes the buffer and the window, then goes back to the desktop's display mode where
// another was asked for.
void close_player_screen();

}  // namespace tov::player
