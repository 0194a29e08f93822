// The player's options and the switch parser that fills them from the command text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::player {

// Display flags (read by the window and display buffer).
inline constexpr uint32_t kDisplayTypeMask = 0x1F;
inline constexpr uint32_t kDisplayTypeStandard = 24;
inline constexpr uint32_t kDisplayNoDirectDraw = 0x20;
inline constexpr uint32_t kDisplaySmoothing = 0x40;
inline constexpr uint32_t kDisplayInterlaced = 0x80;
inline constexpr uint32_t kDisplayDoubleBuffered = 0x100;
inline constexpr uint32_t kDisplayNoCaption = 0x200;
inline constexpr uint32_t kDisplayKeepPicture = 0x1000;
inline constexpr uint32_t kDisplayNoDialogFrame = 0x4000;
inline constexpr uint32_t kDisplayThinBorder = 0x8000;
inline constexpr uint32_t kDisplayOnTop = 0x10000;

inline constexpr uint32_t kDefaultOpenFlags = 0xFE000;  // all seven sound tracks

struct PlayerOptions {
  int32_t x = -1;
  int32_t y = -1;
  int32_t extra_buffer = -1;
  int32_t loops = 1;
  int32_t frame_rate = -1;
  uint32_t open_flags = kDefaultOpenFlags;
  int32_t read_speed = 0;
  uint32_t control_mask = 0;
  uint32_t display_flags = 0;
  int32_t stretch_width = 0;
  int32_t stretch_height = 0;
  int32_t resolution = 0;
  uint8_t remap = 0;
  uint8_t summary = 0;
  uint8_t differences_only = 0;
  uint8_t frame_in_caption = 0;
  uint8_t sound_only = 0;
  uint8_t keep_playing_unfocused = 0;
  uint8_t direct_sound = 0;
  uint8_t no_mmx = 0;
  // "/I" with 1000 or more: the window shows the program's own cursor (none) in place of
  // the arrow.
  bool hide_cursor = false;
};

// The process-wide options; reset_player_options brings back the defaults.
extern PlayerOptions g_player_options;
void reset_player_options();

// The player caption, the default caption of every box.
inline constexpr char kPlayerCaption[] = "MorvPlay";
// The program's banner (the owner report) and the usage box caption.
extern const char kPlayerBanner[];
extern const char kUsageCaption[];
// The usage text, with its leading blank and "\r\n" line ends.
extern const char kUsageText[];

// Shows the usage box.
void show_usage();

// Takes every switch out of text (capacity bytes with its NUL) into g_player_options, so
// that what remains is the list of input names. Returns 1 when every switch was
// understood; 0 after the usage box was shown (an unknown or repeated switch, or stored
// quick-play switches that do not fit in the text).
int ParseSwitches(char *text, size_t capacity);

}  // namespace tov::player
