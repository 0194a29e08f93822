// The play loop: plays the names of the playlist one after the other in the player
// window, then the logo clip once, and shows the summary when asked to.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "platform/clock.h"
#include "platform/desktop_open.h"
#include "platform/display/display.h"
#include "platform/file_calls.h"
#include "platform/hold_point.h"
#include "player/frame_wait.h"
#include "player/input_name.h"
#include "player/logo_clip.h"
#include "player/morvel_playback.h"
#include "player/play_stats.h"
#include "player/player_blitter.h"
#include "player/player_start.h"
#include "player/player_window.h"
#include "player/show_message.h"
#include "player/stop_signals.h"
#include "player/switches.h"

namespace tov::player {
namespace {

// Runs a whole playing session. PlayFiles takes the first name and play_list opens one handle per
// name. play_file then repeats a round of palette, decode, blit and wait until the file ends;
// keys, clicks, focus and timing are handled inside the wait. Run carries state from file to file,
// and the FileEnd passed back up decides between the next name, dropping the list and leaving at
// once. The logo follows only if some file opened, and it goes through the same functions with a
// clip held in memory.
constexpr uint32_t kControlNoPause = 0x1;
constexpr uint32_t kControlNoSkip = 0x2;
constexpr uint32_t kControlNoEscape = 0x4;
constexpr uint32_t kLogoMilliseconds = 2200;
constexpr uint32_t kNoHeightScaling = 0x300000;
constexpr char kLogoPage[] = TOV_MAKER_SITE "/morvplw?from=morvplw&ver=4.1d";

// What one run keeps from file to file.
struct Run {
  // Names still to be played. They are taken from this copy, so command_text() keeps the full list
  // for another pass.
  std::string playlist;
  bool several_files = false;
  bool opened_a_file = false;
  bool logo_playing = false;
  bool logo_played = false;
  // Tick count at which the logo is cut off, even if its clip has frames left.
  uint32_t logo_end = 0;
  // 0 or 0xFF, flipped with ~, so test it against 0 and not against 1.
  uint8_t paused = 0;
  // Lets a single frame through while paused; play_file clears it again after each decoded frame.
  bool step = false;
  bool sound_active = true;
  // The click count already dealt with. A differing left_clicks() means something new, and several
  // clicks between two passes count as one.
  uint32_t clicks_seen = 0;
  MorvPlaybackStats stats{};
  MorvSummaryFacts facts;
};

// How a file ended.
enum class FileEnd { kNext, kAbandon, kQuit };

// Empties the command text as well as the remaining names, since play_list would otherwise refill
// the list from it for another loop.
void abandon_playlist(Run &run) {
  run.playlist.clear();
  command_text()[0] = 0;
}

// Frame time in whole milliseconds. A positive header value is already in milliseconds, a negative
// one is in hundredths: -3336 gives 33. Dividing before negating keeps the most negative value
// from overflowing. 0 means no fixed rate.
uint32_t frame_period(const MorvHandle *h) {
  const int32_t t = h->header.frame_time;
  return t > 0 ? static_cast<uint32_t>(t) : t < 0 ? static_cast<uint32_t>(-(t / 100)) : 0;
}

// Runs before the frame is decoded, because matching colours may remap the trees the decoder
// reads. Nothing happens unless the handle reports a changed palette.
void set_palette(MorvHandle *h, DisplayBuffer *b) {
  const auto &o = g_player_options;
  if (h->palette_changed == 0 || o.sound_only != 0 || b == nullptr) return;
  uint8_t system[768];
  const uint8_t *entries = h->palette;
  if (o.remap == 1) {
    // The screen's own palette in place of the video's.
    for (int i = 0; i < 256; ++i) {
      // Display entries are blue, green, red, filler, while the video's palette order is red,
      // green, blue, hence the swapped offsets.
      system[i * 3] = b->palette[i * 4 + 2];
      system[i * 3 + 1] = b->palette[i * 4 + 1];
      system[i * 3 + 2] = b->palette[i * 4];
    }
    entries = system;
  }
  DisplaySetPalette(b, entries, 0);
  // Colours are matched only when the display cannot hold all 256, and remap 2 turns this off. The
  // excluded index 1000 lies outside 0 to 255, so no colour is exempt.
  if (b->usable_count < 256 && o.remap != 2) MorvMatchPalette(h, b->palette, b->palette_entries, kPaletteLayoutBgrx, 1000);
}

void whole_blit(DisplayBuffer *b) {
  DisplayBlit(b, 0, 0, 0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height));
}

void show_frame(MorvHandle *h, DisplayBuffer *b) {
  if (b == nullptr) return;
  if (g_player_options.sound_only != 0) {
    const uint32_t frames = std::max<uint32_t>(1, h->header.frame_count);
    // Progress bar length, at least one pixel: frame index 50 of 100 on a 160 pixel line gives 50
    // * 160 / 100 + 1 = 81. The frame count is raised to 1 above so that a header with none does
    // not divide by zero.
    const auto n = static_cast<uint8_t>(uint64_t{h->frame_index} * b->width / frames + 1);
    const uint32_t bar = std::min<uint32_t>(n, b->width);
    std::memset(b->pixels, 9, bar);
    std::memset(b->pixels + bar, 0, b->width - bar);
    whole_blit(b);
    return;
  }
  if (b->queue.empty()) b->queue.resize(b->queue_capacity);
  // The frame's rectangles are queued first and sent together by the empty flush blit below.
  // Direct mode is restored at the end so that other blits, such as whole_blit, are not held back.
  b->queue_mode = kQueueStore;
  b->queued = 0;
  MorvRect rect;
  while (MorvNextUpdateRect(h, static_cast<int>(b->rect_kind), &rect) != 0) {
    // A full redraw has already put the whole picture on screen, so the remaining rectangles need
    // no blit.
    if (DisplayBlit(b, 0, 0, static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y),
                    static_cast<int32_t>(rect.width), static_cast<int32_t>(rect.height)) == kRedrewAll) {
      break;
    }
  }
  // The mode is tested again because the flush applies only while it is still kQueueStore after
  // the loop.
  if (b->queue_mode == kQueueStore) {
    b->queue_mode = kQueueFlush;
    DisplayBlit(b, 0, 0, 0, 0, 0, 0);
  }
  b->queue_mode = kQueueDirect;
}

// Acts on one key code; true when the file ends.
bool act_on_key(Run &run, MorvHandle *h, uint8_t code, FileEnd &end) {
  const uint32_t mask = g_player_options.control_mask;
  switch (code) {
    case 13:
      // Enter steps one frame and has no effect unless paused.
      if (run.paused != 0) run.step = true;
      return false;
    case 27:
    case 241:
      if ((mask & kControlNoEscape) != 0) return false;
      end = FileEnd::kAbandon;
      return true;
    case 32:
      if ((mask & kControlNoPause) != 0) return false;
      // Uses the pause state from before the flip: 0 (playing) switches the sound off, 0xFF
      // (paused) switches it on. Swapping these two lines would reverse that.
      MorvSetSoundActive(h, run.paused);
      run.paused = static_cast<uint8_t>(~run.paused);
      return false;
    case 46:
      if ((mask & kControlNoSkip) != 0) return false;
      end = FileEnd::kNext;
      return true;
    default: return false;
  }
}

// The wait between frames; returns when the next frame may be shown or the file ends
// (then true with end set).
bool wait_for_frame(Run &run, MorvHandle *h, bool at_end, uint32_t period, WaitBudget &wait, FileEnd &end) {
  const auto &o = g_player_options;
  wait.countdown = static_cast<int32_t>(period);
  for (;;) {
    if (left_clicks() != run.clicks_seen) {
      // Clicks during an ordinary file are marked as seen too, so they do not open the page once
      // the logo starts.
      run.clicks_seen = left_clicks();
      if (run.logo_playing) {
        // A missing opener does nothing.
        platform::desktop_open(kLogoPage);
        end = FileEnd::kNext;
        return true;
      }
    }
    if (!pump_player_window()) {
      end = FileEnd::kQuit;
      return true;
    }
    uint8_t code = 0;
    if (take_key(code) && act_on_key(run, h, code, end)) return true;
    const bool focused = player_window_has_focus();
    if (focused || o.keep_playing_unfocused != 0) {
      // If the driver refuses the device, sound_active stays false and the next pass tries again.
      if (!run.sound_active && MorvSetSoundActive(h, 1) != 0) run.sound_active = true;
    } else if (run.sound_active) {
      run.sound_active = false;
      MorvSetSoundActive(h, 0);
    }
    // Asked on each pass that gets this far, paused or not, since a call made before the frame is
    // due also reads a block ahead.
    const bool too_early = MorvFrameWait(h) != 0;
    wait_budget_step(wait, WaitPass{too_early, run.paused != 0, focused, o.keep_playing_unfocused != 0},
                     platform::tick_count_ms,
                     [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // The signed difference stays right when the 32-bit tick count wraps between setting logo_end
    // and reaching it.
    if (run.logo_playing && static_cast<int32_t>(platform::tick_count_ms() - run.logo_end) > 0) {
      end = FileEnd::kNext;
      return true;
    }
    // Sound switched off by lost focus holds the picture as well. The at_end test comes after
    // this, so the last frame keeps its full time on screen before the file ends.
    if (too_early || !run.sound_active || (run.paused != 0 && !run.step)) continue;
    if (at_end) {
      end = FileEnd::kNext;
      return true;
    }
    return false;
  }
}

// Plays one opened file to its end.
FileEnd play_file(Run &run, MorvHandle *h) {
  auto &o = g_player_options;
  const uint32_t period = frame_period(h);
  WaitBudget wait;
  // A stop signal that came while the file opened ends the run before any window.
  platform::hold_point("window");
  end_if_stopped();
  if (o.resolution != 0) SetDisplayResolution(o.resolution);
  const bool sound_only = o.sound_only != 0;
  // Sound-only playing needs just a one-line window, 160 pixels wide, for the progress bar.
  if (!OpenPlayerWindow(sound_only ? 160 : h->header.width, sound_only ? 1 : h->header.height, o.x, o.y,
                        o.display_flags)) {
    // With no display the run ends at once, failing (see WinMain).
    if (platform::screen().display_missing()) {
      std::fputs("MorvPlw: no display can be opened\n", stderr);
      return FileEnd::kQuit;
    }
    ShowMessage(kPlayerCaption, " Error opening graphics buffer.", nullptr, nullptr, 1);
    return FileEnd::kAbandon;
  }
  DisplayBuffer *b = player_display();
  if (!sound_only) {
    // Centres the video: 640 pixels in a 704 pixel buffer start at 32. The subtraction is
    // unsigned, so the buffer must be no smaller than the video.
    const uint32_t left = (b->width - h->header.width) / 2;
    const uint32_t top = (b->height - h->header.height) / 2;
    MorvSetOutputBuffer(h, left, top, static_cast<int32_t>(b->pitch), b->height, b->pixels,
                        b->bottom_up != 0 ? kMorvOutputBottomUp : 0);
  }
  // A frame count of 0 would wrap to a huge last frame, so it is treated as frame 0.
  const uint32_t last_frame = h->header.frame_count == 0 ? 0 : h->header.frame_count - 1;
  bool at_end = false;
  char caption[48];
  for (;;) {
    set_palette(h, b);
    if (o.differences_only != 0) clear_display(b);
    MorvDecodeFrame(h);
    show_frame(h, b);
    platform::hold_point(run.logo_playing ? "logo" : "play");
    if (o.frame_in_caption != 0) {
      std::snprintf(caption, sizeof(caption), "MorvPlay - Frame: %u", h->frame_index + 1);
      set_player_caption(caption);
    }
    // With several files the loop count is left alone here, because play_list counts whole passes
    // of the list. For a single file, loops of 3 shows it three times. The last showing does not
    // advance, and wait_for_frame then ends the file.
    if (h->frame_index == last_frame && (run.several_files || --o.loops == 0)) {
      at_end = true;
    } else {
      MorvAdvanceFrame(h);
    }
    run.step = false;
    FileEnd end = FileEnd::kNext;
    if (wait_for_frame(run, h, at_end, period, wait, end)) return end;
  }
}

// Opens the current name (or the logo); null after the error box.
MorvHandle *open_current(Run &run, const std::string &name, bool fits, int *fd) {
  const auto &o = g_player_options;
  MorvSetReadSpeed(static_cast<uint32_t>(std::max(0, o.read_speed)));
  MorvSetRateOverride(o.frame_rate);
  *fd = -1;
  if (run.logo_playing) {
    // The time limit starts before the clip is opened, so opening counts towards it.
    run.logo_end = platform::tick_count_ms() + kLogoMilliseconds;
    return MorvOpen(MorvSource::memory(kLogoClip, kLogoClipSize), o.open_flags | kMorvOpenMemory, 0);
  }
  // A name that did not fit is never opened and goes straight to the error box.
  MorvHandle *h = fits ? open_input_video(name, fd) : nullptr;
  if (h == nullptr) {
    // A named file is reported as the file tried (with ".Mrv" when that was appended).
    const InputName input = parse_input_name(name);
    const std::string &tried = input.kind == InputName::Kind::kFile ? input.file : name;
    ShowMessage(kPlayerCaption, " Error opening file: ", tried.c_str(), ".", 1);
  }
  return h;
}

// Plays the playlist (or the logo); false when the run must end at once.
bool play_list(Run &run, std::string name, bool fits) {
  while (!name.empty()) {
    end_if_stopped();
    int fd = -1;
    MorvHandle *h = open_current(run, name, fits, &fd);
    // A name that fails to open ends the list, but true still lets the logo play if an earlier
    // file had opened.
    if (h == nullptr) return true;
    run.opened_a_file = true;
    const FileEnd end = play_file(run, h);
    if (!run.logo_playing) {
      // Must come before the handle is closed. Each file overwrites the figures, so the summary
      // describes the last one played; the logo is left out.
      MorvCollectStats(h, &run.stats);
      run.facts.busiest_second = h->busiest_second;
      run.facts.busiest_second_start = h->busiest_second_start;
    }
    // Order matters: the player's state is looked up by handle, so it goes before MorvClose, and
    // the descriptor is closed only after the handle that was opened with it.
    MorvReleasePlayback(h);
    MorvClose(h);
    if (fd >= 0) platform::file_close(fd);
    if (end == FileEnd::kQuit) return false;
    if (end == FileEnd::kAbandon) abandon_playlist(run);
    if (run.logo_playing) return true;
    // One pass of a several-file list is over; loops of 2 refills the list once.
    if (run.several_files && run.playlist.empty() && end != FileEnd::kAbandon && --g_player_options.loops != 0) {
      run.playlist = command_text();
    }
    name.clear();
    if (!take_input_name(run.playlist, name, fits)) break;
  }
  return true;
}

// Resets what the user's switches and the last file left behind. Escape is allowed again, pause is
// lifted, and one loop makes the clip end at its last frame.
void prepare_logo(Run &run) {
  auto &o = g_player_options;
  run.logo_playing = true;
  run.logo_played = true;
  o.loops = 1;
  o.control_mask &= ~kControlNoEscape;
  run.playlist.clear();
  run.paused = 0;
  o.stretch_width = 0;
  o.stretch_height = 0;
  o.frame_in_caption = 0;
  if (DisplayBuffer *b = player_display(); b != nullptr) {
    clear_display(b);
    display_use_own_size(b);
  }
  o.display_flags |= kDisplayKeepPicture;
  o.open_flags = (o.open_flags & ~kMorvOpenRateOverride) | kNoHeightScaling;
}

// The display facts are gathered before the screen closes, as the summary is shown afterwards.
void teardown(Run &run) {
  DisplayBuffer *b = player_display();
  if (b != nullptr) {
    run.facts.display_blitter = display_type_name(b->type);
    if (b->blitter != nullptr && b->direct_used != 0) {
      char name[kBlitterNameSize];
      run.facts.display_blitter += std::string(" with accelerated blitting (") + BlitterGetName(b->blitter, name) + ")";
    }
    run.facts.screen_colors = b->screen_colours;
  }
  close_player_screen();
}

}  // namespace

void PlayFiles(const char *command_line) {
  Run run;
  if (!prepare_play_list(command_line)) return;
  if (g_player_options.no_mmx != 0) BlitterUseMMX(0);
  run.playlist = command_text();
  std::string name;
  bool fits = true;
  take_input_name(run.playlist, name, fits);
  run.several_files = run.playlist[0] != 0;
  run.stats.frames_played = 0;
  listen_for_stop_signals(true);
  bool go_on = play_list(run, name, fits);
  if (go_on && run.opened_a_file) {
    prepare_logo(run);
    // The name only has to be non-empty to enter the loop; the clip itself comes from memory.
    // Quitting skips both the logo and the summary.
    go_on = play_list(run, "logo", true);
  }
  teardown(run);
  listen_for_stop_signals(false);
  if (go_on && g_player_options.summary != 0) ShowSummary(run.stats, run.facts);
}

}  // namespace tov::player
