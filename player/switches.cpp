// The player's switch table: parsing the command text into the player's options.
#include "player/switches.h"

#include <cstring>

#include "core/text.h"
#include "morvel/morvel_handle.h"
#include "platform/profile.h"
#include "player/show_message.h"
#include "player/sound_drivers.h"
#include "tov_text.h"

namespace tov::player {

// Parsing works by removal: each helper cuts its switch out of the text and the result goes into
// this one shared record, until only input names should remain. Stored quick-play switches are
// appended first so that they pass through the same steps as typed ones. A slash left outside
// quotes at the end means a switch nobody took, which brings up the usage box. Parsing does not
// reset the record, so values from an earlier parse stay unless reset_player_options is called.
PlayerOptions g_player_options;

// Only the options go back to their defaults; a sound driver that "/Z" installed stays installed.
void reset_player_options() { g_player_options = PlayerOptions{}; }

#define TOV_PLAYER_NOTICE "Morvel player of the Tov video tools."
const char kPlayerBanner[] = "MorvPlay - V4.1d  " TOV_PLAYER_NOTICE;
const char kUsageCaption[] = "MorvPlay  V 4.1d - " TOV_PLAYER_NOTICE;
#undef TOV_PLAYER_NOTICE

const char kUsageText[] =
    " SYNTAX: MorvPly <Morv1 Morv2...> [/Switches]\r\n"
    "  Switches:\r\n"
    "    /P  \t- Preload the entire Morvel animation.\r\n"
    "    /L##\t- Loop the animation (/L for infinite).\r\n"
    "    /F##\t- Use this frame rate (/F for fast).\r\n"
    "    /T##\t- Play the specified sound tracks.\r\n"
    "    /S  \t- Show the playback summary when finished.\r\n"
    "    /X##\t- Specifies the X coordinate of the playback.\r\n"
    "    /Y##\t- Specifies the Y coordinate of the playback.\r\n"
    "    /B  \t- Double-buffer (slower, but reduces tearing).\r\n"
    "    /M##\t- Simulate this read speed (in bytes/second).\r\n"
    "    /E##\t- Use this much extra memory for buffering.\r\n"
    "    /G  \t- Fill the extra memory buffer in MorvOpen.\r\n"
    "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\r\n"
    "    /N  \t- Never skip frames when falling behind.\r\n"
    "    /C  \t- Don't clear the buffer in between animations.\r\n"
    "    /O  \t- Play sound tracks only - no video.\r\n"
    "    /K  \t- Only show differences between frames.\r\n"
    "    /A##\t- Height scaling: 1=Interlace, 2=Double, 3=Force none.\r\n"
    "    /Z  \t- Use DirectSound for sound output.\r\n"
    "    /Q  \t- Show current frame number in caption.\r\n"
    "    /I# \t- Window style: 1=thin border, 2=thin, no caption, 3=no caption, 4=nothing.\r\n"
    "        \t    Add 100 for always-on-top.  Add 1000 to hide the cursor.\r\n"
    "    /J  \t- Don't pause the video when the focus is lost.\r\n"
    "    /R##\t- Remap options: 1=remap to current system palette, 2=don't remap at all.\r\n"
    "    /W##\t- Stretch to this width in pixels (slow!!)\r\n"
    "    /H##\t- Stretch to this height in pixels (slow!!)\r\n"
    "    /@  \t- Don't use MMX (even if supported by the CPU).\r\n"
    "    /D##\t- Display resolution: 1=640x400, 2=640x480, 3=800x600, 4=1024x768.\r\n"
    "    /V##\t- Video type: 1=320x240, 2=320x200, 3=Standard, 4=DIBSection.\r\n"
    "        \t    Add 128 for interlaced, 256 for smoothing, or 384 for no DirectDraw.";

void show_usage() { ShowMessage(kUsageCaption, kUsageText, nullptr, nullptr, 0); }

namespace {

// The bits that "/I" owns; take_window_style replaces them as a group.
constexpr uint32_t kStyleBits = kDisplayNoCaption | kDisplayNoDialogFrame | kDisplayThinBorder | kDisplayOnTop;

// The first number switch of character, removed from text; false when there is none.
bool take_number(char *text, int character, int32_t &value) {
  // The value cannot tell a given 0 from a missing switch, so a shortened text is the sign that
  // one was taken. The caller's value is overwritten either way and counts only when the result is
  // true.
  const size_t before = std::strlen(text);
  value = GetSwitchNum(text, character, 0);
  return std::strlen(text) != before;
}

bool take_flag(char *text, int character) { return GetSwitch(text, character) != 0; }

void set_bits(uint32_t &word, uint32_t bits, bool on) { word = on ? word | bits : word & ~bits; }

// Replaces the type number in the low five bits and leaves the other display flags alone; type
// must fit in kDisplayTypeMask.
void set_display_type(uint32_t type) {
  auto &flags = g_player_options.display_flags;
  flags = (flags & ~kDisplayTypeMask) | type;
}

// Appends the stored quick-play switches; false when they do not fit.
bool append_quick_play(char *text, size_t capacity) {
  char stored[257];
  platform::profile_get_string("Tov Video Tools", "MorvQuickPlay", "", stored, sizeof(stored));
  // Nothing stored counts as success, and the text stays as it was.
  if (stored[0] == 0) return true;
  const size_t length = std::strlen(text);
  // The two ones are the joining blank and the closing NUL: 10 characters plus 5 stored need a
  // capacity of 17. The check comes before any write, so a refusal leaves text unchanged.
  if (length + 1 + std::strlen(stored) + 1 > capacity) return false;
  // A blank keeps the stored switches apart from a name at the end of the text.
  text[length] = ' ';
  std::strcpy(text + length + 1, stored);
  return true;
}

void take_window_style(int32_t value) {
  auto &options = g_player_options;
  // The number is read in decimal parts. 1102 hides the cursor and leaves 102; its last two
  // digits, 2, choose a thin border without caption, and the remaining 1 hundred puts the window
  // on top.
  if (value >= 1000) {
    options.hide_cursor = true;
    value %= 1000;
  }
  uint32_t style = 0;
  switch (value % 100) {
    case 1: style = kDisplayNoDialogFrame | kDisplayThinBorder; break;
    case 2: style = kDisplayNoCaption | kDisplayNoDialogFrame | kDisplayThinBorder; break;
    case 3: style = kDisplayNoCaption; break;
    case 4: style = kDisplayNoCaption | kDisplayNoDialogFrame; break;
    default: break;
  }
  if (value / 100 != 0) style |= kDisplayOnTop;
  // Old style bits are cleared first, so a value of 0 gives the plain window again, while bits of
  // other switches survive.
  options.display_flags = (options.display_flags & ~kStyleBits) | style;
}

void take_video_type(int32_t value) {
  auto &flags = g_player_options.display_flags;
  // These two bits form one choice, not two independent flags: 384 turns DirectDraw off and sets
  // neither smoothing nor interlacing.
  const auto bits = static_cast<uint32_t>(value) & 0x180u;
  if (bits == 0x180) flags |= kDisplayNoDirectDraw;
  if (bits == 0x100) flags |= kDisplaySmoothing;
  if (bits == 0x80) flags |= kDisplayInterlaced;
  const int32_t type = static_cast<int32_t>(static_cast<uint32_t>(value) & ~0x180u);
  // Types 1 to 4 become 22 to 25, so 259 means smoothing (256) with type 3, stored as 24,
  // kDisplayTypeStandard. Outside that range, as with a plain 128, the earlier type stays.
  if (type >= 1 && type <= 4) set_display_type(static_cast<uint32_t>(type) + 21);
}

void take_frame_rate(int32_t value) {
  // Small negative rates are scaled by a hundred, so -30 is stored as -3000. -1 is exempt: it is
  // the default and sets no override bit.
  if (value >= -1500 && value <= -2) value *= 100;
  g_player_options.frame_rate = value;
  if (value != -1) g_player_options.open_flags |= kMorvOpenRateOverride;
}

// The switches that only set a field, a flag byte or an open or display bit.
void take_simple_switches(char *text) {
  auto &o = g_player_options;
  int32_t value = 0;
  if (take_number(text, 'X', value)) o.x = value;
  if (take_number(text, 'Y', value)) o.y = value;
  if (take_flag(text, 'B')) o.display_flags |= kDisplayDoubleBuffered;
  if (take_flag(text, 'C')) o.display_flags |= kDisplayKeepPicture;
  if (take_flag(text, 'O')) o.sound_only = 1;
  if (take_number(text, 'M', value)) {
    o.read_speed = value;
    // A speed of 0 also clears the bit, so the flag is set exactly when the stored speed is
    // nonzero.
    set_bits(o.open_flags, kMorvOpenReadSpeed, value != 0);
  }
  if (take_number(text, 'E', value)) o.extra_buffer = value;
  bool loops_given = false;
  // A count of 0 is taken out of the text but leaves loops unchanged.
  if (take_number(text, 'L', value) && value != 0) {
    o.loops = value;
    loops_given = true;
  }
  // The bare form is tried only when no nonzero count was taken; after a count, a further bare
  // "/L" stays in the text and ends in the usage box.
  if (!loops_given && take_flag(text, 'L')) o.loops = -1;
  if (take_flag(text, 'P')) o.open_flags |= kMorvOpenReadAll;
  if (take_flag(text, 'N')) o.open_flags |= kMorvOpenNeverSkip;
  if (take_flag(text, '@')) o.no_mmx = 1;
  if (take_flag(text, 'G')) o.open_flags |= kMorvOpenFillRing;
  if (take_number(text, 'T', value)) {
    // The low seven bits select tracks, replacing the default of all seven: 5 is binary 101 and
    // picks the first and third, and 0 picks none.
    o.open_flags = (o.open_flags & ~kMorvOpenTrackMask) | (static_cast<uint32_t>(value) & 0x7F) * kMorvOpenTrack0;
  }
  // 1 to 3 are scaled into the layout field and other values below 255 clear it. From 255 up the
  // switch is removed but the layout stays.
  if (take_number(text, 'A', value) && value < 255) {
    const uint32_t layout = value >= 1 && value <= 3 ? static_cast<uint32_t>(value) * kMorvOpenInterlaced : 0;
    o.open_flags = (o.open_flags & ~kMorvOpenLayoutMask) | layout;
  }
}

}  // namespace

int ParseSwitches(char *text, size_t capacity) {
  auto &o = g_player_options;
  Trim(text);
  // This has to come before the other switches are taken, because the appended ones would
  // otherwise be found only by the final slash check.
  if (take_flag(text, '!') && !append_quick_play(text, capacity)) {
    show_usage();
    return 0;
  }
  take_simple_switches(text);
  int32_t value = 0;
  if (take_number(text, 'F', value)) take_frame_rate(value);
  // Looked for after the numbered form, so when both are present the bare one wins and the rate
  // becomes 0.
  if (take_flag(text, 'F')) {
    o.frame_rate = 0;
    o.open_flags |= kMorvOpenRateOverride;
  }
  if (take_number(text, 'U', value)) o.control_mask = static_cast<uint32_t>(value);
  if (take_flag(text, 'S')) o.summary = 1;
  if (take_flag(text, 'K')) o.differences_only = 1;
  if (take_flag(text, 'Q')) o.frame_in_caption = 1;
  // The driver is installed right here, during parsing, and remains so even if a later leftover
  // switch makes the parse fail.
  if (take_flag(text, 'Z')) o.direct_sound = MorvInstallDirectSoundDriver(nullptr) ? 1 : 0;
  if (take_number(text, 'I', value)) take_window_style(value);
  if (take_number(text, 'R', value)) o.remap = static_cast<uint8_t>(value);
  if (take_number(text, 'V', value)) take_video_type(value);
  if (take_flag(text, 'J')) o.keep_playing_unfocused = 1;
  if (take_number(text, 'H', value)) o.stretch_height = value;
  if (take_number(text, 'W', value)) o.stretch_width = value;
  if (take_number(text, 'D', value)) o.resolution = value;
  // Placed after "/V" so that sound-only play overrides the type chosen there; the smoothing,
  // interlace and DirectDraw bits are kept.
  if (o.sound_only != 0) set_display_type(kDisplayTypeStandard);
  // Options already taken are not rolled back when this fails, so after a 0 the record holds a
  // partial result.
  if (next_unquoted_slash(text) != nullptr) {
    show_usage();
    return 0;
  }
  return 1;
}

}  // namespace tov::player
