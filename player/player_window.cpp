// The player window and its display buffer. The buffer holds the 8-bit picture; every
// blit turns the rectangles it draws into 32-bit pixels of the window's canvas through
// the stored palette (or, on the direct path, through the software blitter into the
// emulated screen surface and from there to the canvas) and shows the canvas.
#include "player/player_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/display/display.h"
#include "platform/ui.h"
#include "player/stop_signals.h"
#include "player/switches.h"

namespace tov::player {
namespace {

constexpr uint32_t kKeyQueueSize = 64;
constexpr uint32_t kStaticColours = 20;  // of an 8-bit screen: 10 at each end

// State of the one player window. It owns buffer, which DisplayOpen creates and DisplayClose
// frees. quit and the click counts survive close_player_window, so once quit is set
// pump_player_window keeps returning false.
struct PlayerWindow {
  bool open = false;
  bool quit = false;
  DisplayBuffer *buffer = nullptr;
  uint8_t keys[kKeyQueueSize] = {};
  uint32_t key_count = 0;
  uint32_t left_clicks = 0;
  uint32_t right_clicks = 0;
  uint32_t looks = 0;
  bool mode_asked = false;  // a display mode was asked for and not given back yet
};
PlayerWindow g_window;

// Takes a palette entry in blue, green, red order and packs it with red on top: bytes 0, 128, 255
// give 0xFF8000.
uint32_t rgb_word(const uint8_t *bgrx) {
  return uint32_t{bgrx[2]} << 16 | uint32_t{bgrx[1]} << 8 | bgrx[0];
}

// The screen's palette before a video sets its own: the twenty static colours (red,
// green, blue) at both ends, black between. An 8-bit screen keeps them reserved.
constexpr uint8_t kStaticLow[10][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                       {0, 0, 128},   {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                       {192, 220, 192}, {166, 202, 240}};
constexpr uint8_t kStaticHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                        {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                        {0, 255, 255},   {255, 255, 255}};

// The tables list red first and the palette blue first, so component c goes to byte 2 - c. The
// high table starts at entry 246 and ends at 255.
void fill_static_colours(DisplayBuffer &b) {
  for (uint32_t i = 0; i < 10; ++i) {
    for (uint32_t c = 0; c < 3; ++c) {
      b.palette[i * 4 + 2 - c] = kStaticLow[i][c];
      b.palette[(246 + i) * 4 + 2 - c] = kStaticHigh[i][c];
    }
  }
}

// Source row y of the buffer (bottom-up buffers store the top row last).
const uint8_t *buffer_row(const DisplayBuffer &b, uint32_t y) {
  // In a bottom-up buffer of 204 rows, y 0 is stored row 203 and y 203 is stored row 0.
  const uint32_t row = b.bottom_up != 0 ? b.height - 1 - y : y;
  return b.pixels + size_t{row} * b.pitch;
}

// Draws a rectangle of the buffer into the canvas, scaled to the destination size.
void draw_palette_rect(DisplayBuffer &b, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t &cx,
                       uint32_t &cy, uint32_t &cw, uint32_t &ch) {
  // Both edges are scaled and rounded the same way and the size is their difference, so the canvas
  // ranges of neighbouring rectangles meet without gap or overlap. Going from 100 to 150 columns,
  // column 1 covers 1 to 2 and column 2 begins at 3.
  cx = static_cast<uint32_t>(uint64_t{x} * b.dest_width / b.width);
  cy = static_cast<uint32_t>(uint64_t{y} * b.dest_height / b.height);
  const auto cx_end = static_cast<uint32_t>(uint64_t{x + width} * b.dest_width / b.width);
  const auto cy_end = static_cast<uint32_t>(uint64_t{y + height} * b.dest_height / b.height);
  cw = cx_end - cx;
  ch = cy_end - cy;
  // Converting the palette once per rectangle leaves the inner loop with two lookups per pixel.
  uint32_t colours[256];
  for (uint32_t i = 0; i < 256; ++i) colours[i] = rgb_word(b.palette + i * 4);
  // The source column of every destination column of the rectangle.
  thread_local std::vector<uint32_t> columns;
  // The vector is kept between calls, so it seldom has to allocate.
  columns.resize(cw);
  // Counts from the canvas's left edge, not the rectangle's, so a partial draw picks the same
  // source columns as a full redraw.
  for (uint32_t dx = 0; dx < cw; ++dx) columns[dx] = static_cast<uint32_t>(uint64_t{cx + dx} * b.width / b.dest_width);
  for (uint32_t dy = cy; dy < cy_end; ++dy) {
    const uint8_t *row = buffer_row(b, static_cast<uint32_t>(uint64_t{dy} * b.height / b.dest_height));
    uint32_t *out = b.canvas.data() + size_t{dy} * b.dest_width + cx;
    for (uint32_t dx = 0; dx < cw; ++dx) out[dx] = colours[row[columns[dx]]];
  }
}

// The emulated screen surface's pixels of a canvas rectangle, as the screen shows them.
void surface_to_canvas(DisplayBuffer &b, uint32_t cx, uint32_t cy, uint32_t cw, uint32_t ch) {
  // Surface and canvas have the same size in pixels, so one pair of coordinates serves both. Their
  // rows follow each other without padding.
  for (uint32_t dy = cy; dy < cy + ch; ++dy) {
    const uint8_t *row = b.surface.data() + size_t{dy} * b.dest_width * b.surface_bytes;
    uint32_t *out = b.canvas.data() + size_t{dy} * b.dest_width;
    for (uint32_t dx = cx; dx < cx + cw; ++dx) {
      if (b.surface_bytes == 1) {
        // An 8-bit surface holds palette indices, so the colour is looked up in the palette of
        // this moment.
        out[dx] = rgb_word(b.palette + row[dx] * 4);
        continue;
      }
      const uint32_t w = uint32_t{row[dx * 2]} | uint32_t{row[dx * 2 + 1]} << 8;
      uint32_t r, g, bl;
      if ((b.blitter_flags & kBlitFormatMask) == kBlit565) {
        // The components are widened to 8 bits by repeating their top bits below, so that full
        // intensity stays full: 6-bit 63 becomes 252 | 3 = 255, and 5-bit 31 becomes 248 | 7 =
        // 255. A plain shift would leave white slightly grey.
        r = w >> 11 & 31, g = w >> 5 & 63, bl = w & 31;
        g = g << 2 | g >> 4;
      } else {
        r = w >> 10 & 31, g = w >> 5 & 31, bl = w & 31;
        g = g << 3 | g >> 2;
      }
      r = r << 3 | r >> 2;
      bl = bl << 3 | bl >> 2;
      out[dx] = r << 16 | g << 8 | bl;
    }
  }
}

// Draws one rectangle into the canvas and passes the changed area to the screen, but does not
// present it. show_canvas does that once after the last rectangle, so a flushed queue appears
// together. A negative position drops the rectangle whole instead of clipping it.
void draw_one(DisplayBuffer &b, const QueuedRect &r) {
  if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0) return;
  auto x = static_cast<uint32_t>(r.x), y = static_cast<uint32_t>(r.y);
  if (x >= b.width || y >= b.height) return;
  // x is below b.width here, so the subtraction cannot wrap. In a buffer 320 wide, x 300 and width
  // 40 leave 20.
  const uint32_t width = std::min(static_cast<uint32_t>(r.width), b.width - x);
  const uint32_t height = std::min(static_cast<uint32_t>(r.height), b.height - y);
  uint32_t cx, cy, cw, ch;
  if (b.blitter != nullptr) {
    // The direct path: the software blitter writes the screen surface.
    const uint32_t zoom = b.stretched ? 2 : 1;
    const BlitterSurface surface{b.surface.data(), int64_t{b.dest_width} * b.surface_bytes, b.dest_width,
                                 b.dest_height};
    const BlitterSource source{b.pixels, static_cast<int64_t>(b.pitch), b.width, b.height};
    BlitterBlit(b.blitter, surface, r.x, r.y, source, r.x, r.y, static_cast<int32_t>(width),
                static_cast<int32_t>(height));
    // BlitterBlit takes source pixels and scales them itself; the canvas rectangle has to be
    // scaled here to match.
    cx = x * zoom, cy = y * zoom, cw = width * zoom, ch = height * zoom;
    surface_to_canvas(b, cx, cy, cw, ch);
  } else {
    draw_palette_rect(b, x, y, width, height, cx, cy, cw, ch);
  }
  platform::screen().update(b.canvas.data(), b.dest_width, cx, cy, cw, ch);
}

void show_canvas(DisplayBuffer &b) {
  platform::screen().present();
  platform::screen_dump(b.canvas.data(), b.dest_width, b.dest_width, b.dest_height);
}

// Key codes of the window's key events; 0 for none.
uint32_t key_event_code(const platform::ScreenEvent &e) {
  using platform::ScreenEvent;
  if (e.kind == ScreenEvent::Kind::kText) return e.key;
  // The same code as Alt+F4 below: F4 is vk 115, and 115 + 126 = 241. A reader of the keys handles
  // both alike.
  if (e.kind == ScreenEvent::Kind::kClose) return 241;
  if (e.kind != ScreenEvent::Kind::kKey) return 0;
  if (e.key == platform::kScreenKeyTab) return e.shift ? 137 : 9;
  if (e.key < 0x100) return e.key;
  if (e.key >= platform::kScreenKeyF1 && e.key < platform::kScreenKeyF1 + 10) {
    const uint32_t vk = 112 + e.key - platform::kScreenKeyF1;
    // The four groups adjoin without overlap: plain keys 208 to 217, Shift 218 to 227, Ctrl 228 to
    // 237 and Alt 238 to 247. Alt goes before Shift, and Shift before Ctrl.
    if (e.alt) return vk == 121 ? 247 : vk + 126;
    return e.shift ? vk + 106 : e.ctrl ? vk + 116 : vk + 96;
  }
  static constexpr uint32_t kNavigation[] = {33, 34, 35, 36, 37, 38, 39, 40, 45, 46};
  // The subtraction is unsigned, so a key below the Page Up code wraps to a large index and fails
  // the range check. The table order must match the order of the platform's key codes.
  const uint32_t index = e.key - platform::kScreenKeyPageUp;
  return index < 10 ? kNavigation[index] + 128 : 0;
}

// Code 0 means no key and is dropped. When the queue is full the newest key is lost and the
// waiting ones stay.
void queue_key(uint32_t code) {
  if (code != 0 && g_window.key_count < kKeyQueueSize) g_window.keys[g_window.key_count++] = static_cast<uint8_t>(code);
}

}  // namespace

// The match is exact; an unset or different value gives 0, which DisplayOpen takes as a 24-bit
// screen without the direct path.
uint32_t screen_format_setting() {
  const char *text = std::getenv("TOV_SCREEN_FORMAT");
  if (text == nullptr) return 0;
  if (std::strcmp(text, "8") == 0) return 8;
  if (std::strcmp(text, "555") == 0) return 555;
  if (std::strcmp(text, "565") == 0) return 565;
  return 0;
}

const char *display_type_name(uint32_t type) {
  static constexpr const char *kNames[] = {"Automatic",
                                           "Full screen 320x240",
                                           "Full screen 320x200",
                                           "Full screen 320x200 direct",
                                           "Standard Windows DIBs",
                                           "DIBSection"};
  return type < 6 ? kNames[type] : "";
}

// The divisions round down in the order written: 320 x 200 gives 5 * 50 / 2 = 125. A width below
// 64 makes the product 0, and the minimum of 16 applies.
uint32_t queue_capacity(uint32_t width, uint32_t height) { return std::max<uint32_t>(16, width / 64 * (height / 4) / 2); }

// Makes a buffer that the caller frees with DisplayClose. Null means a size or type that is
// refused, or no memory. The buffer may come out larger than asked for in the full-screen types,
// so callers must use its own width and height.
DisplayBuffer *DisplayOpen(uint32_t request, uint32_t width, uint32_t height, uint32_t dest_width,
                           uint32_t dest_height) {
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return nullptr;
  if (dest_width == 0) dest_width = width;
  if (dest_height == 0) dest_height = height;
  if (dest_width > 8192 || dest_height > 8192) return nullptr;
  const bool stretched = dest_width != width || dest_height != height;
  // The low five bits hold the display type and the request flags lie above them. Type 0 becomes
  // the DIB section.
  const uint32_t asked = request & 0x1F;
  uint32_t type = asked == 0 ? kDisplaySection : asked;
  if (type > kDisplaySection) return nullptr;
  if (type >= kDisplayFull320x240 && type <= kDisplayFullDirect) {
    const uint32_t most_height = type == kDisplayFull320x240 ? 240 : 200;
    if (width > 320 || height > most_height || stretched) return nullptr;
  }
  auto *b = new (std::nothrow) DisplayBuffer;
  if (b == nullptr) return nullptr;
  b->type = type;
  b->full_screen = type <= kDisplayFullDirect ? 1 : 0;
  b->width = width;
  b->height = height;
  // A picture of up to 200 rows still gets a buffer of 204; the direct type below is 320 x 200
  // whatever was asked.
  if (type == kDisplayFull320x240 && height <= 200) b->height = 204;
  if (type == kDisplayFullDirect) b->width = 320, b->height = 200;
  // Rows are padded to a multiple of 8 bytes: width 322 gives pitch 328. Code that walks the rows
  // must step by pitch, not width.
  b->pitch = (b->width + 7) & ~7u;
  b->stretched = stretched ? 1 : 0;
  b->dest_width = b->full_screen != 0 ? b->width : dest_width;
  b->dest_height = b->full_screen != 0 ? b->height : dest_height;
  const uint32_t format = b->full_screen != 0 ? 0 : screen_format_setting();
  b->screen_colours = format == 8 ? 256 : format == 555 ? 32768 : format == 565 ? 65536 : 1u << 24;
  b->palette_entries = 256;
  const bool eight_bit = b->screen_colours == 256;
  // On an 8-bit screen entries 10 to 245 are usable, 236 of them; otherwise the whole range of 256
  // is.
  b->reserved_low = eight_bit ? kStaticColours / 2 : 0;
  b->usable_high = eight_bit ? 256 - kStaticColours / 2 : 256;
  b->usable_count = b->usable_high - b->reserved_low;
  b->bottom_up = type <= kDisplayFull320x200 ? 1 : 0;
  b->rect_kind = type == kDisplayFullDirect ? 2 : 1;
  if (type == kDisplaySection) {
    // Tests whether both stretch factors are multiples of a quarter. From 320 to 400 columns, 1600
    // % 320 is 0 and the factor passes; to 500, 2000 % 320 is 80 and it does not.
    const bool quarter = dest_width * 4 % width != 0 || dest_height * 4 % height != 0;
    b->rect_kind = quarter ? 1 : 0;
  }
  b->queue_capacity = queue_capacity(b->width, b->height);
  try {
    b->memory.assign(size_t{b->pitch} * b->height, 0);
    b->canvas.assign(size_t{b->dest_width} * b->dest_height, 0);
  } catch (const std::bad_alloc &) {
    delete b;
    return nullptr;
  }
  // Points into memory, so resizing that vector later would leave pixels dangling.
  b->pixels = b->memory.data();
  fill_static_colours(*b);
  // The direct path: an emulated screen surface of the setting's format, at 1x or 2x.
  const bool zoom_fits = !stretched || (dest_width == width * 2 && dest_height == height * 2);
  // The blitter can only copy at 1x or 2x, the same in both directions: 320 x 240 shown at 640 x
  // 480 qualifies, at 640 x 240 it does not. Other sizes take the palette path in draw_one.
  if (type == kDisplaySection && format != 0 && zoom_fits && (request & kRequestNoDirect) == 0) {
    uint32_t zoom = kBlitSingle;
    if (stretched) {
      // Smoothing wins when both kinds are requested, and neither has an effect at 1x.
      zoom = (request & kRequestSmoothing) != 0 ? kBlitSmoothing
             : (request & kRequestInterlaced) != 0 ? kBlitInterlaced
                                                    : kBlitDoubled;
    }
    b->blitter_flags = zoom | (format == 565 ? kBlit565 : format == 555 ? kBlit555 : 0);
    b->surface_bytes = format == 8 ? 1 : 2;
    b->surface.assign(size_t{b->dest_width} * b->dest_height * b->surface_bytes, 0);
    // If no blitter could be opened the buffer remains usable, since draw_one then converts
    // through the palette. The static colours are handed over at once so that the blitter's tables
    // match the buffer before the first blit.
    b->blitter = BlitterOpen(b->blitter_flags);
    if (b->blitter != nullptr) BlitterSetPalette(b->blitter, b->palette, kPaletteLayoutBgrx);
  }
  return b;
}

void DisplaySetPalette(DisplayBuffer *b, const uint8_t *entries, uint32_t layout) {
  if (b == nullptr) return;
  b->painted = 1;
  // The reserved entries at both ends of an 8-bit screen's palette keep their static colours,
  // whatever the caller passes for them.
  for (uint32_t i = b->reserved_low; i < b->usable_high; ++i) {
    uint8_t rgb[3];
    palette_entry_rgb(entries, layout, i, rgb);
    // A usable colour must differ from every reserved colour above the range, or the
    // screen would merge the two entries.
    for (uint32_t k = b->usable_high; k < 256; ++k) {
      const uint8_t *reserved = b->palette + k * 4;
      if (rgb[0] == reserved[2] && rgb[1] == reserved[1] && rgb[2] == reserved[0]) {
        // Moves red by one step, down when its low two bits are both set and up otherwise, so 255
        // becomes 254 instead of wrapping to 0, and 128 becomes 129. The loop over k has nothing
        // to do unless the screen is 8-bit, as usable_high is otherwise 256.
        rgb[0] = (rgb[0] & 3) == 3 ? static_cast<uint8_t>(rgb[0] - 1) : static_cast<uint8_t>(rgb[0] + 1);
      }
    }
    b->palette[i * 4] = rgb[2];
    b->palette[i * 4 + 1] = rgb[1];
    b->palette[i * 4 + 2] = rgb[0];
    b->palette[i * 4 + 3] = 0;
  }
  // The canvas holds finished 32-bit pixels made with the old palette, so the next undeferred blit
  // must convert the whole buffer again.
  if (b->screen_colours > 256) b->redraw_all = 1;
  // An 8-bit surface shows the new colours without being rewritten.
  if (b->surface_bytes == 1) b->redraw_all = 1;
  // The blitter gets the stored palette, not the caller's entries, so it works with the reserved
  // and adjusted colours too.
  if (b->blitter != nullptr) BlitterSetPalette(b->blitter, b->palette, kPaletteLayoutBgrx);
}

// Draws, queues or flushes, depending on queue_mode. kRedrewAll tells the caller that the whole
// buffer was drawn, not just its rectangle; 0 covers a partial draw, a queued rectangle, a null
// buffer and the full-screen direct type.
int DisplayBlit(DisplayBuffer *b, int32_t dest_x, int32_t dest_y, int32_t x, int32_t y, int32_t width,
                int32_t height) {
  if (b == nullptr) return 0;
  // Both limits are checked because DisplayOpen sets queue_capacity without sizing the queue. A
  // rectangle that finds no room falls through and is drawn at once.
  if (b->queue_mode == kQueueStore && b->queued < b->queue_capacity && b->queued < b->queue.size()) {
    b->queue[b->queued++] = QueuedRect{dest_x, dest_y, x, y, width, height};
    return 0;
  }
  b->painted = 1;
  int result = 0;
  if (b->full_screen != 0) {
    // The full-screen window takes the whole buffer every time.
    draw_one(*b, QueuedRect{0, 0, 0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height)});
    show_canvas(*b);
    return b->type == kDisplayFullDirect ? 0 : kRedrewAll;
  }
  QueuedRect whole{0, 0, 0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height)};
  if (b->blitter != nullptr && b->direct_active == 0) {
    // The first blit on the direct path finds a surface that holds no picture yet, so a single
    // rectangle would leave the rest blank.
    b->direct_used = 1;
    b->direct_active = 1;
    b->redraw_all = 1;
  }
  if (b->redraw_all != 0) {
    // A full redraw covers whatever was queued, so the queue is emptied and the mode goes back to
    // direct drawing.
    b->redraw_all = 0;
    b->queue_mode = kQueueDirect;
    b->queued = 0;
    draw_one(*b, whole);
    result = kRedrewAll;
  } else if (b->queue_mode == kQueueFlush) {
    // A flush draws the stored rectangles in the order they came and ignores the arguments of this
    // call. The mode stays at flush until it is changed elsewhere or a full redraw resets it.
    for (uint32_t i = 0; i < b->queued; ++i) draw_one(*b, b->queue[i]);
    b->queued = 0;
  } else {
    draw_one(*b, QueuedRect{dest_x, dest_y, x, y, width, height});
  }
  // A rectangle drawn at once while queueing (a full queue) waits for the flush to show.
  if (b->queue_mode != kQueueStore) show_canvas(*b);
  return result;
}

// Fills the picture with index 0, which shows as whatever colour entry 0 has, then blits it. In
// store mode that blit may just be queued.
void clear_display(DisplayBuffer *b) {
  if (b == nullptr) return;
  for (uint32_t y = 0; y < b->height; ++y) std::memset(b->pixels + size_t{y} * b->pitch, 0, b->width);
  DisplayBlit(b, 0, 0, 0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height));
}

// Drops the stretch of a windowed buffer; full-screen and unstretched buffers are left alone. The
// picture in pixels is kept, but canvas and surface are replaced by blank ones of the new size,
// hence the full redraw at the next drawn blit.
void display_use_own_size(DisplayBuffer *b) {
  if (b == nullptr || b->full_screen != 0 || (b->dest_width == b->width && b->dest_height == b->height)) return;
  b->dest_width = b->width;
  b->dest_height = b->height;
  b->stretched = 0;
  if (b->type == kDisplaySection) b->rect_kind = 0;
  b->canvas.assign(size_t{b->width} * b->height, 0);
  if (b->blitter != nullptr) {
    // Clears the zoom kind and keeps the colour format bits, so the colour words already built
    // still fit the surface.
    b->blitter_flags = (b->blitter_flags & ~kBlitZoomMask) | kBlitSingle;
    BlitterSetMode(b->blitter, b->blitter_flags);
    b->surface.assign(size_t{b->width} * b->height * b->surface_bytes, 0);
  }
  b->redraw_all = 1;
  // A buffer that is not the player window's must not resize that window.
  if (g_window.open && b == g_window.buffer) {
    platform::screen().open(kPlayerCaption, g_player_options.x, g_player_options.y, b->width, b->height,
                            g_window.looks);
  }
}

void DisplayClose(DisplayBuffer *b) {
  if (b == nullptr) return;
  // The blitter has its own allocation, reachable through b alone, so it goes first.
  BlitterClose(b->blitter);
  delete b;
}

// Modes 1 to 4 are asked for by number and 0 gives the mode back; other numbers return false and
// change nothing.
bool SetDisplayResolution(int n) {
  static constexpr uint32_t kModes[4][2] = {{640, 400}, {640, 480}, {800, 600}, {1024, 768}};
  if (n == 0) {
    g_window.mode_asked = false;
    return platform::screen().set_mode(0, 0);
  }
  if (n < 1 || n > 4) return false;
  // Set before the outcome is known, so close_player_screen gives the mode back even after a
  // failed request.
  g_window.mode_asked = true;
  return platform::screen().set_mode(kModes[n - 1][0], kModes[n - 1][1]);
}

// Turns the display flags into a DisplayOpen request, settles the stretch size, then reuses the
// present window or builds a new buffer and window. False means that buffer or window could not be
// made, and g_window.buffer is then null.
bool OpenPlayerWindow(uint32_t width, uint32_t height, int32_t x, int32_t y, uint32_t display_flags) {
  const uint32_t code = display_flags & kDisplayTypeMask;
  uint32_t request = code == 22   ? kDisplayFull320x240
                     : code == 23 ? ((display_flags & kDisplayDoubleBuffered) != 0 ? kDisplayFull320x200
                                                                                   : kDisplayFullDirect)
                     : code == 24 ? kDisplayStandard
                     : code == 25 ? kDisplaySection
                                  : kDisplayAutomatic;
  if ((display_flags & kDisplayNoDirectDraw) != 0) request |= kRequestNoDirect;
  if ((display_flags & kDisplaySmoothing) != 0) request |= kRequestSmoothing;
  if ((display_flags & kDisplayInterlaced) != 0) request |= kRequestInterlaced;
  // Stretch sizes: -1 the desktop, another negative value a multiple of the first video.
  auto &options = g_player_options;
  uint32_t desktop_width = 0, desktop_height = 0;
  platform::screen().desktop_size(desktop_width, desktop_height);
  // The result is written back to the options, so it is worked out once: with a first video 320
  // wide, -2 becomes 640 and stays 640 for later, wider videos.
  if (options.stretch_width == -1) options.stretch_width = static_cast<int32_t>(desktop_width);
  else if (options.stretch_width < 0) options.stretch_width = -options.stretch_width * static_cast<int32_t>(width);
  if (options.stretch_height == -1) options.stretch_height = static_cast<int32_t>(desktop_height);
  else if (options.stretch_height < 0) options.stretch_height = -options.stretch_height * static_cast<int32_t>(height);
  DisplayBuffer *&buffer = g_window.buffer;
  // A window large enough for the new video is kept as it is, so the new type, request flags and
  // stretch size do not reach it. With kDisplayKeepPicture the last picture stays visible.
  if (g_window.open && buffer != nullptr && buffer->width >= width && buffer->height >= height) {
    if ((display_flags & kDisplayKeepPicture) == 0) clear_display(buffer);
    return true;
  }
  // buffer is a reference to g_window.buffer, so the assignment below also replaces the pointer
  // just freed.
  DisplayClose(buffer);
  buffer = DisplayOpen(request, width, height, static_cast<uint32_t>(std::max(0, options.stretch_width)),
                       static_cast<uint32_t>(std::max(0, options.stretch_height)));
  if (buffer == nullptr) return false;
  uint32_t looks = 0;
  if ((display_flags & kDisplayNoCaption) != 0) looks |= platform::kScreenNoCaption;
  // This flag works the other way round from its neighbours: the frame is asked for when the flag
  // is absent.
  if ((display_flags & kDisplayNoDialogFrame) == 0) looks |= platform::kScreenDialogFrame;
  if ((display_flags & kDisplayThinBorder) != 0) looks |= platform::kScreenThinBorder;
  if ((display_flags & kDisplayOnTop) != 0) looks |= platform::kScreenOnTop;
  if (buffer->full_screen != 0) looks |= platform::kScreenFullScreen;
  if (options.hide_cursor) looks |= platform::kScreenHideCursor;
  // The window takes the stretched size, since that is the size of the canvas.
  if (!platform::screen().open(kPlayerCaption, x, y, buffer->dest_width, buffer->dest_height, looks)) {
    DisplayClose(buffer);
    buffer = nullptr;
    return false;
  }
  g_window.open = true;
  g_window.looks = looks;
  // A stop signal that came while the window was made ends the run before it shows.
  end_if_stopped();
  platform::screen().show();
  clear_display(buffer);
  return true;
}

DisplayBuffer *player_display() { return g_window.buffer; }

bool player_window_rect(platform::UiRect &rect) {
  return g_window.open && platform::screen().window_rect(rect.x, rect.y, rect.w, rect.h);
}
bool player_window_open() { return g_window.open; }
void set_player_caption(const char *caption) {
  if (g_window.open) platform::screen().set_title(caption);
}

// Handles the waiting events and returns false once the run should end. After quit is set the loop
// stops and later events stay unread.
bool pump_player_window() {
  if (stop_signal_came()) g_window.quit = true;
  platform::ScreenEvent event;
  while (!g_window.quit && platform::screen().next_event(event)) {
    using Kind = platform::ScreenEvent::Kind;
    switch (event.kind) {
      case Kind::kQuit: g_window.quit = true; break;
      case Kind::kLeftClick: ++g_window.left_clicks; break;
      case Kind::kRightClick: ++g_window.right_clicks; break;
      case Kind::kExpose: {
        DisplayBuffer *b = g_window.buffer;
        // Repaints only in direct mode: in store mode the blit would be queued, and in flush mode
        // it would draw the queued rectangles instead of the whole buffer.
        if (b != nullptr && b->queue_mode == kQueueDirect) {
          DisplayBlit(b, 0, 0, 0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height));
        }
        break;
      }
      // Closing the window also arrives here: it queues code 241 and leaves quit alone, so the
      // reader of the keys decides what follows.
      default: queue_key(key_event_code(event)); break;
    }
  }
  return !g_window.quit;
}

bool quit_requested() { return g_window.quit; }

bool player_window_has_focus() { return g_window.open && g_window.buffer != nullptr && platform::screen().has_focus(); }

// Hands out the oldest key and moves the rest down one place. The count is lowered inside the
// call, so it is already the number of bytes to move.
bool take_key(uint8_t &code) {
  if (g_window.key_count == 0) return false;
  code = g_window.keys[0];
  std::memmove(g_window.keys, g_window.keys + 1, --g_window.key_count);
  return true;
}

uint32_t left_clicks() { return g_window.left_clicks; }

void close_player_window() {
  // The boxes' display connection opens before the window's closes, so that the X server
  // keeps a client of ours for a box that follows (the summary): a server left with none
  // resets, and the reset drops the connection that comes right after.
  if (g_window.open) platform::ui_form();
  // Frees the buffer and clears its pointer, so player_display returns null afterwards and a
  // second call does no harm. Keys still waiting are discarded below, so they cannot reach the
  // next window.
  DisplayClose(g_window.buffer);
  g_window.buffer = nullptr;
  if (g_window.open) platform::screen().close();
  g_window.open = false;
  g_window.key_count = 0;
}

void close_player_screen() {
  close_player_window();
  // The mode is given back after the window has closed, and only if one was asked for;
  // SetDisplayResolution(0) clears the mark, so repeating the call does not reset the screen
  // twice.
  if (g_window.mode_asked) SetDisplayResolution(0);
}

}  // namespace tov::player
