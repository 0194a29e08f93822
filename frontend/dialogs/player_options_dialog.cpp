// The player options dialogs.
#include "frontend/dialogs/player_options_dialog.h"

#include "frontend/classify.h"
#include "frontend/dialogs/compressor_form.h"
#include "frontend/dialogs/exe_compiler_dialog.h"
#include "frontend/selection.h"
#include "platform/profile.h"
#include "tov_text.h"

namespace tov::frontend {

namespace {

using namespace play_id;

// Builds the two player option dialogs and translates their controls to and from a switch string.
// init resets the controls and fills them from the string, command reacts to clicks, and apply
// writes the controls back; playing, the EXE compiler and the quick-play setting use the string
// apply has just stored. One flag picks Vemo or Morvel, since the two share most identifiers but
// pack several switches differently. Each packing is spelled out twice, in a read and a write
// method, and the pair has to change together. The string belongs to the caller and is edited in
// place.
constexpr std::initializer_list<int> kDisableKeys = {no_pause_key, no_skip_key, no_cancel_key};

// An entry's position is what the d switch stores, with 0 for no full screen, so inserting a size
// in the middle would change the meaning of strings already stored. 640x480, for example, is entry
// 8.
std::vector<std::string> vemo_resolutions() {
  std::vector<std::string> out = {"Don't switch to full screen."};
  for (const char *size : {"320x200", "320x240", "320x400", "400x300", "480x360", "512x384", "640x400", "640x480",
                           "800x600", "960x720", "1024x768", "1152x852", "1280x1024"})
    out.push_back(std::string(size) + " full screen.");
  return out;
}

// The controls both dialogs share, with the texts of the kind.
void add_common(DialogTemplate &t, bool morvel) {
  auto &c = t.controls;
  c.push_back(group_box(0, " Playback options: ", 6, 4, 368, 128));
  c.push_back(check_box(loop, "Loop the playback (blank for infinite):", 12, 16, 140));
  // The number boxes of loop and rate carry the identifier right after their check box; the
  // optional-number helpers and command reach them as box + 1.
  c.push_back(number_box(loop_count, 152, 16, 30));
  c.push_back(check_box(rate, "Use this frame rate (blank for fast):", 190, 16, 140));
  c.push_back(number_box(rate_value, 332, 16, 30));
  c.push_back(check_box(summary, "Show a playback summary", 12, 30, 170));
  c.push_back(check_box(statistics, morvel ? "Show frame numbers in caption" : "Show runtime playback statistics", 190,
                        30, 170));
  c.push_back(check_box(no_skip, "Don't skip frames", 12, 44, 170));
  c.push_back(check_box(no_pause, "Don't pause when focus is lost", 190, 44, 170));
  c.push_back(check_box(
      hide_cursor,
      morvel ? "Hide Windows mouse cursor in the Morvel window" : "Hide Windows mouse cursor in the Vemo window", 12,
      72, 300));
  c.push_back(group_box(0, " Sound options: ", 6, 136, 368, 26));
  c.push_back(text_label(0, morvel ? "Play tracks (masked):" : "Sound track number:", 12, 146, 80));
  c.push_back(number_box(track, 94, 146, 30));
  c.push_back(check_box(sound_driver, morvel ? "Use DirectSound" : "Use waveOut for output", 140, 146, 100));
  c.push_back(group_box(0, " File buffering: ", 6, 166, 368, 54));
  c.push_back(check_box(preload, "Preload the entire file into memory", 12, 176, 170));
  c.push_back(check_box(fill, morvel ? "Fill read ahead on file open" : "Don't fill in open", 190, 176, 170));
  c.push_back(text_label(
      0, morvel ? "Total memory to use for the read ahead buffer (in bytes):" : "Read ahead memory (in bytes):", 12,
      190, 250));
  c.push_back(number_box(read_ahead, 264, 190, 60));
  c.push_back(text_label(0, "Simulated read speed (bytes per second):", 12, 204, 250));
  c.push_back(number_box(read_speed, 264, 204, 60));
  c.push_back(group_box(0, " Screen position and scaling: ", 6, 224, 368, 42));
  const char *places[] = {"Left:", "Top:", "Width:", "Height:"};
  for (int i = 0; i < 4; ++i) {
    c.push_back(text_label(0, places[i], 12 + i * 90, 234, 28));
    // left + i relies on left, top, width and height having consecutive identifiers in the order
    // of the labels.
    c.push_back(number_box(left + i, 42 + i * 90, 234, 40));
  }
  c.push_back(group_box(0, " Window style: ", 6, 270, 240, 54));
  c.push_back(radio_button(title_bar, "Title bar and border", 12, 280, 110));
  c.push_back(radio_button(thick, "Thick border / no title bar", 124, 280, 118));
  // Vemo has no thin button, so code that serves both dialogs must test for the control before
  // touching it.
  if (morvel) c.push_back(radio_button(thin, "Thin border / no title bar", 124, 294, 118));
  c.push_back(radio_button(bare, "No title bar or border", 12, 294, 110));
  c.push_back(check_box(on_top, "Always on top?", 12, 308, 110));
  c.push_back(group_box(0, " Disable: ", 250, 270, 124, 54));
  c.push_back(check_box(no_pause_key, "Pause (space bar)", 256, 280, 110));
  c.push_back(check_box(no_skip_key, "Skip to next (period)", 256, 294, 110));
  c.push_back(check_box(no_cancel_key, "Cancel (escape)", 256, 308, 110));
  add_button_row(t, 6, 330,
                 {{1, "&Play"},
                  {2, "&Cancel"},
                  {600, "&Defaults"},
                  {set_quick, "Set as Q&uick"},
                  {601, "Make &EXE"},
                  {602, "&Help"},
                  {603, "FA&Qs"}});
}

DialogTemplate build_vemo() {
  DialogTemplate t;
  t.name = "VEMOPLAY";
  t.caption = "Advanced Vemo Player";
  t.w = 380;
  t.h = 350;
  add_common(t, false);
  auto &c = t.controls;
  c.push_back(check_box(clear_black, "Clear outside window to black", 12, 58, 170));
  c.push_back(check_box(grayscale, "Display as grayscale (faster)", 190, 58, 170));
  c.push_back(text_label(0, "Full screen:", 12, 86, 60));
  c.push_back(list_box(resolution, 74, 86, 120, vemo_resolutions()));
  // The position goes into the hundreds of the d switch, so this order is part of the stored
  // format too.
  c.push_back(list_box(depth, 200, 86, 160,
                       {"at 16-bits", "at 24-bits", "at 32-bits", "at 8-bits", "at least high-color (16, 32, then 24)",
                        "try true-color (32, 24, then 16)", "only true-color (32, then 24)"}));
  c.push_back(text_label(0, "Blitting style:", 12, 102, 60));
  c.push_back(
      list_box(blit, 74, 102, 220,
               {"Choose blitting style automatically.", "DirectDraw to primary surface (best quality, very fast)",
                "DIB Section (best quality, most compatible)", "DirectDraw YV12 overlay", "DirectDraw YUY2 overlay",
                "DirectDraw UYVY overlay", "DirectDraw YV12 off-screen", "DirectDraw YUY2 off-screen",
                "DirectDraw UYVY off-screen", "DirectDraw RGB video memory off-screen",
                "DirectDraw RGB system memory off-screen"}));
  c.push_back(check_box(single_thread, "Don't use multi-threaded I/O", 190, 204, 170));
  c.push_back(text_label(0, "Decompression scaling:", 12, 250, 80));
  c.push_back(list_box(scaling, 94, 250, 150,
                       {"As file was compressed", "2x height doubled", "2x height interlaced", "2x width doubled",
                        "2x width and height doubled", "2x width and height interlaced",
                        "1x interlaced for slow machines", "Force no scaling"}));
  return t;
}

DialogTemplate build_morvel() {
  DialogTemplate t;
  t.name = "MRVPLAY";
  t.caption = "Advanced Morvel Player";
  t.w = 380;
  t.h = 350;
  add_common(t, true);
  auto &c = t.controls;
  c.push_back(text_label(0, "Resolution:", 12, 86, 60));
  c.push_back(list_box(resolution, 74, 86, 100, {"Current", "640x400", "640x480", "800x600", "1024x768"}));
  c.push_back(text_label(0, "Palette:", 190, 86, 40));
  c.push_back(list_box(palette, 232, 86, 100, {"Remap if necessary", "Remap to system", "Never remap"}));
  c.push_back(text_label(0, "Blitting style:", 12, 102, 60));
  c.push_back(
      list_box(blit, 74, 102, 110,
               {"Choose automatically", "320x240 DispDIB", "320x200 DispDIB", "Standard DIBs", "DIBSection or WinG"}));
  // The identifier depth is a check box here but a list in the Vemo dialog, so shared code cannot
  // treat it alike in both.
  c.push_back(check_box(depth, "No blit acceleration", 190, 102, 120));
  c.push_back(check_box(sound_only, "Sound only", 250, 146, 80));
  c.push_back(text_label(0, "On 2x zoom:", 12, 250, 50));
  c.push_back(list_box(zoom, 64, 250, 100, {"Doubled pixels", "Interlaced pixels", "Smoothed pixels"}));
  c.push_back(text_label(0, "Height scale:", 180, 250, 50));
  c.push_back(
      list_box(scaling, 232, 250, 100, {"As compressed", "Height interlaced", "Height doubled", "Force no scaling"}));
  return t;
}

// The size of a list of the template.
size_t list_size(const DialogTemplate &t, int id) {
  // Taking the bound for clamp_index from the template keeps it in step when entries are added or
  // removed.
  for (const auto &spec : t.controls)
    if (spec.id == id) return spec.entries.size();
  return 0;
}

// "L" and "F": a number into the field or a bare flag; either checks the box.
void read_optional_number(SwitchReader &in, char letter, FormControls &controls, int box) {
  // A byte no switch value can hold tells a missing switch from an empty value.
  const std::string value = in.text(letter, "\x01");
  const bool found = value != "\x01";
  // A switch with an empty value and a bare flag both give a blank field with the box ticked; a
  // missing switch gives a blank field with the box unticked.
  controls[box + 1].text = found ? value : std::string();
  controls[box].checked = found || in.flag(letter);
  controls[box + 1].enabled = controls[box].checked;
}

// A ticked box is pushed even when its field is blank, which the labels define as infinite or
// fast. An unticked box pushes nothing, so a number left in its field is gone at the next init.
void write_optional_number(std::vector<SwitchValue> &out, char letter, const FormControls &controls, int box) {
  if (controls.at(box).checked) out.push_back({letter, switch_value(controls, box + 1), false});
}

// Assigns each listed box either way, so a flag that is not in the string also clears its box.
void read_flags(SwitchReader &in, FormControls &controls, std::initializer_list<std::pair<int, char>> flags) {
  for (const auto &[id, letter] : flags) controls[id].checked = in.flag(letter);
}

// The controls are const, hence at, which throws for an identifier the form does not hold: a list
// passed here may name only controls of the dialog in use.
void write_flags(std::vector<SwitchValue> &out, const FormControls &controls,
                 std::initializer_list<std::pair<int, char>> flags) {
  for (const auto &[id, letter] : flags)
    if (controls.at(id).checked) out.push_back(flag_switch(letter));
}

void read_texts(SwitchReader &in, FormControls &controls, std::initializer_list<std::pair<int, char>> texts) {
  for (const auto &[id, letter] : texts) controls[id].text = in.text(letter);
}

void write_texts(std::vector<SwitchValue> &out, const FormControls &controls,
                 std::initializer_list<std::pair<int, char>> texts) {
  for (const auto &[id, letter] : texts) out.push_back(text_switch(letter, controls, id));
}

// A key's bit follows from its place in kDisableKeys: pause is 1, skip 2, cancel 4. A stored 5
// therefore ticks pause and cancel. Reordering that list would change what stored strings mean.
void read_disabled_keys(SwitchReader &in, FormControls &controls) {
  const int32_t bits = in.number('U', 0);
  int bit = 1;
  for (const int id : kDisableKeys) {
    controls[id].checked = (bits & bit) != 0;
    bit <<= 1;
  }
}

// Walks the same list as read_disabled_keys, so both sides agree on the bits; with no box ticked
// the result is 0, the value the reader assumes for a missing switch.
int disabled_keys(const FormControls &controls) {
  int bits = 0, bit = 1;
  for (const int id : kDisableKeys) {
    if (controls.at(id).checked) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

}  // namespace

// Both templates are built once, on the first call, and live until the program ends, so callers
// may keep the reference and ask for it repeatedly.
const DialogTemplate &player_options_template(bool morvel) {
  static const DialogTemplate vemo = build_vemo();
  static const DialogTemplate morv = build_morvel();
  return morvel ? morv : vemo;
}

// Also serves the Defaults button: command empties stored_ first, so the defaults are whatever the
// readers yield for an empty string.
void PlayerOptionsForm::init() {
  std::string shown = RemoveCharNumbers(names_, '|');
  // The limit applies to the names alone; the player prefix and the dots are added afterwards.
  if (!morvel_) shown = shown.substr(0, 255);
  title = std::string(morvel_ ? "Morvel" : "Vemo") + " Player - " + shown + " ...";
  // Has to come before the switches are read: read_morvel ticks one window style button and leaves
  // the other three as it finds them.
  reset_controls(controls, dialog_template());
  SwitchReader in(stored_);
  read_optional_number(in, 'L', controls, loop);
  read_optional_number(in, 'F', controls, rate);
  read_flags(in, controls, {{summary, 'S'}, {statistics, 'Q'}, {no_skip, 'N'}, {no_pause, 'J'}});
  if (morvel_)
    read_morvel(in);
  else
    read_vemo(in);
  read_disabled_keys(in, controls);
  read_texts(
      in, controls,
      {{read_ahead, 'E'}, {read_speed, 'M'}, {track, 'T'}, {left, 'X'}, {top, 'Y'}, {width, 'W'}, {height, 'H'}});
}

void PlayerOptionsForm::read_vemo(SwitchReader &in) {
  read_flags(
      in, controls,
      {{preload, 'P'}, {single_thread, 'K'}, {fill, 'G'}, {clear_black, 'R'}, {hide_cursor, 'C'}, {sound_driver, 'Z'}});
  // The last two digits are the window style, numbered by the order in the braces below, and the
  // hundreds mean always on top. 102 is no title bar or border, on top.
  const int32_t style = in.number('I', 0);
  check_only(controls, {title_bar, thick, bare}, clamp_index(style % 100, 3));
  controls[on_top].checked = style / 100 != 0;
  // 103 is "2x width doubled" in grayscale. Hundreds other than 1 leave grayscale unticked.
  const int32_t scale = in.number('A', 0);
  controls[scaling].selected = clamp_index(scale % 100, list_size(dialog_template(), scaling));
  controls[grayscale].checked = scale / 100 == 1;
  // Resolution in the last two digits, color depth in the hundreds: 508 is 640x480 with "try
  // true-color".
  const int32_t screen = in.number('D', 0);
  controls[resolution].selected = clamp_index(screen % 100, list_size(dialog_template(), resolution));
  controls[depth].selected = clamp_index(screen / 100, list_size(dialog_template(), depth));
  controls[depth].enabled = screen != 0;
  controls[blit].selected = clamp_index(in.number('B', 0), list_size(dialog_template(), blit));
}

void PlayerOptionsForm::read_morvel(SwitchReader &in) {
  read_flags(in, controls, {{sound_driver, 'Z'}, {sound_only, 'O'}, {preload, 'P'}, {fill, 'G'}});
  // Morvel numbers the styles differently from Vemo: 2 thin, 3 thick, 4 bare, anything else the
  // title bar. The hundreds mean on top and the thousands a hidden cursor, so 1103 is a thick
  // border, on top, cursor hidden.
  const int32_t style = in.number('I', 0);
  controls[hide_cursor].checked = style / 1000 != 0;
  controls[on_top].checked = style % 1000 / 100 != 0;
  const int32_t frame = style % 100;
  controls[frame == 4 ? bare : frame == 2 ? thin : frame == 3 ? thick : title_bar].checked = true;
  const auto &t = dialog_template();
  controls[resolution].selected = clamp_index(in.number('D', 0), list_size(t, resolution));
  controls[palette].selected = clamp_index(in.number('R', 0), list_size(t, palette));
  controls[scaling].selected = clamp_index(in.number('A', 0), list_size(t, scaling));
  // The low seven bits are the blitting style; the two bits above them (384) hold the zoom choice
  // 0 to 2, or 3 for no blit acceleration. 258 is 256 + 2: smoothed pixels with "320x200 DispDIB".
  const int32_t video = in.number('V', 0);
  controls[blit].selected = clamp_index(video & 127, list_size(t, blit));
  controls[depth].checked = (video & 384) == 384;
  // Uses the depth box set just above. With both bits set there is no zoom value to read, so the
  // list shows its first entry.
  controls[zoom].selected = controls[depth].checked ? 0 : clamp_index((video & 384) / 128, list_size(t, zoom));
}

// Replaces the stored string instead of patching it: a switch that is not pushed here or in the
// player's write method does not survive the first apply.
void PlayerOptionsForm::apply() {
  std::vector<SwitchValue> out;
  write_optional_number(out, 'l', controls, loop);
  write_optional_number(out, 'f', controls, rate);
  write_flags(out, controls, {{summary, 's'}, {statistics, 'q'}, {no_skip, 'n'}, {no_pause, 'j'}});
  if (morvel_)
    write_morvel(out);
  else
    write_vemo(out);
  stored_ = rebuild_switches(out);
}

void PlayerOptionsForm::write_vemo(std::vector<SwitchValue> &out) {
  write_flags(
      out, controls,
      {{preload, 'p'}, {single_thread, 'k'}, {fill, 'g'}, {clear_black, 'r'}, {hide_cursor, 'c'}, {sound_driver, 'z'}});
  // These numbers have to match the brace order in read_vemo. A thick border on top gives 101; a
  // plain title bar gives 0, which is also what the reader assumes when the switch is missing.
  write_if_nonzero('i',
                   (controls[thick].checked  ? 1
                    : controls[bare].checked ? 2
                                             : 0) +
                       (controls[on_top].checked ? 100 : 0),
                   out);
  write_texts(out, controls, {{left, 'x'}, {top, 'y'}, {width, 'w'}});
  write_if_nonzero('a', controls[scaling].selected + (controls[grayscale].checked ? 100 : 0), out);
  write_texts(out, controls, {{height, 'h'}, {read_ahead, 'e'}, {read_speed, 'm'}, {track, 't'}});
  write_if_nonzero('u', disabled_keys(controls), out);
  // Without full screen the color depth is not stored and returns to its first entry at the next
  // init. 1024x768 at 32-bits is 11 + 200 = 211.
  if (controls[resolution].selected != 0)
    out.push_back(number_switch('d', controls[resolution].selected + 100 * controls[depth].selected));
  write_if_nonzero('b', controls[blit].selected, out);
}

void PlayerOptionsForm::write_morvel(std::vector<SwitchValue> &out) {
  write_flags(out, controls, {{sound_driver, 'z'}, {sound_only, 'o'}, {preload, 'p'}, {fill, 'g'}});
  // The inverse of the style choice in read_morvel. A thin border with a hidden cursor adds up to
  // 2 + 1000 = 1002.
  const int frame = controls[thick].checked ? 3 : controls[thin].checked ? 2 : controls[bare].checked ? 4 : 0;
  write_if_nonzero('i', frame + (controls[on_top].checked ? 100 : 0) + (controls[hide_cursor].checked ? 1000 : 0), out);
  write_texts(
      out, controls,
      {{left, 'x'}, {top, 'y'}, {width, 'w'}, {height, 'h'}, {read_ahead, 'e'}, {read_speed, 'm'}, {track, 't'}});
  write_if_nonzero('u', disabled_keys(controls), out);
  write_if_nonzero('d', controls[resolution].selected, out);
  write_if_nonzero('r', controls[palette].selected, out);
  write_if_nonzero('a', controls[scaling].selected, out);
  // The OR cannot mix the parts, because the five blitting styles stay below 128. "Standard DIBs"
  // with smoothed pixels is 3 | 256 = 259. A ticked "No blit acceleration" takes both zoom bits,
  // so the zoom choice is then not stored.
  write_if_nonzero('v', controls[blit].selected | (controls[depth].checked ? 384 : 128 * controls[zoom].selected), out);
}

FormReply PlayerOptionsForm::command(int id) {
  switch (id) {
    case 1:
      // Storing first makes the player start with what the controls show now. The empty reply
      // keeps the dialog open for another try.
      apply();
      context_.launcher.LaunchTool(player_options_command(morvel_, names_, stored_, context_.launcher.owner()),
                                   morvel_ ? "Morvel Player" : "Vemo Player");
      return {};
    // Closing this way stores the controls as well, so the edits are there when the dialog is next
    // opened on the same string.
    case 2: apply(); return close_reply(id);
    case loop:
    case rate: controls[id + 1].enabled = controls[id].checked; return {};
    case resolution:
      // Morvel's depth is the unrelated "No blit acceleration" box, which must stay usable at any
      // resolution.
      if (!morvel_) controls[depth].enabled = controls[resolution].selected != 0;
      return {};
    case 600:
      // The caller's string is emptied at once, not at the next apply.
      stored_.clear();
      init();
      return {};
    case 601:
      apply();
      open_exe_compiler(context_, names_, stored_, morvel_);
      return {};
    case 602: return page_reply(kHelpPage);
    case 603: return page_reply(morvel_ ? kMorvelFaqPage : kFaqPage);
    case set_quick:
      if (context_.ui.ask("Set the quick options...",
                          "Do you want to use the current settings as the quick play (Explorer double-click) settings?",
                          platform::UiButtons::yes_no) != platform::UiAnswer::yes)
        return {};
      // Runs only after a yes, so declining leaves the stored string as it was. If the profile
      // write then fails, the string has still taken the new settings.
      apply();
      if (!platform::profile_set_string(kSection, morvel_ ? "MorvQuickPlay" : "VemoQuickPlay", stored_.c_str()))
        return notice_reply("The quick play settings could not be stored.");
      return {};
    default:
      // The view has already toggled the clicked button; this clears its rivals. The count test
      // keeps operator[] from adding a thin entry to the Vemo controls.
      if (id == title_bar || id == thick || id == thin || id == bare)
        for (const int other : {title_bar, thick, thin, bare})
          if (controls.count(other) != 0) controls[other].checked = other == id;
      return {};
  }
}

ToolCommand player_options_command(bool morvel, const std::string &names, const std::string &switches, uint64_t owner) {
  // The list starts with a blank before its first quoted name; the quote test looks past it.
  const std::string text = trimmed(names);
  // A list such as "a" "b" brings its own quotes and gets blanks around it; a bare name gets
  // double quotes. Empty text is tested first, so text[0] is read only when it exists, and it
  // takes the double quotes.
  const char quote = !text.empty() && text[0] == '"' ? ' ' : '"';
  return morvel ? commands::morvel_player_options(quote, text, switches, owner)
                : commands::vemo_player_options(quote, text, switches, owner);
}

// A kind other than kMorvelVideo opens the Vemo dialog. The form holds references to the context
// and to the player's entry in the settings, so both must outlive it. The closing identifier is
// ignored, since command has already stored the result.
void open_player_options(DialogContext &context, int kind, const std::string &names) {
  const bool morvel = kind == kMorvelVideo;
  PlayerOptionsForm form(context, morvel, names, context.settings.switches[morvel ? kMorvPlay : kVemoPlay]);
  context.run(form);
}

}  // namespace tov::frontend
