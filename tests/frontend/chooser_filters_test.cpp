// The filters the file choosers open with: each dialog's request lands on the entry its
// label names, every entry is one the chooser can filter by, and every filter menu shows
// text short enough to fit the screen.
#include <FL/filename.H>
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/choosers.h"
#include "frontend/dialog_forms.h"
#include "frontend/dialogs/exe_compiler_dialog.h"
#include "frontend/main_window.h"
#include "frontend/selection.h"

namespace tov::frontend {
namespace {

// The chooser filters by the text between an entry's first parenthesis and its last.
std::string pattern_of(const std::string &entry) {
  const size_t open = entry.find('(');
  return entry.substr(open + 1, entry.rfind(')') - open - 1);
}

std::string opened_on(const FormReply &reply) {
  EXPECT_EQ(reply.kind, FormReply::Kind::choose_open_name);
  const ChooserFilters filters = open_chooser_filters(static_cast<size_t>(reply.chooser_type));
  return filters.entries.at(static_cast<size_t>(filters.selected));
}

TEST(ChooserFilters, EachDialogOpensOnTheEntryItNames) {
  std::string switches, hint;
  std::string morvel_switches = " /&pal.bmp";  // a palette from a file: its "..." is enabled
  auto morvel = test::make_morvel_compressor(morvel_switches, hint);
  morvel->init();
  auto converter = test::make_converter(switches, hint);
  converter->init();
  std::string mixer_switches;
  MixerForm mixer(false, mixer_switches, "clip.vmo", "tune.wav");
  mixer.init();
  test::QuietFrontEnd front;
  ExeCompilerKept kept;
  ExeCompilerForm exe_vemo(front.context, kept, false, false, "a.vmo", "");
  ExeCompilerForm exe_morvel(front.context, kept, true, false, "a.mrv", "");
  exe_vemo.init();
  exe_morvel.init();
  const struct {
    const char *request;
    FormReply reply;
    const char *label;
  } cases[] = {
      {"Morvel compressor palette", morvel->command(586), "All graphics files ("},
      {"converter palette", converter->command(conv_id::palette_browse), "All graphics files ("},
      {"mixer sound", mixer.command(mixer_id::sound_browse), "All sound files ("},
      {"EXE inputs, Vemo", exe_vemo.command(exe_id::inputs_browse), "Vemo files ("},
      {"EXE inputs, Morvel", exe_morvel.command(exe_id::inputs_browse), "Morvel files ("},
  };
  for (const auto &c : cases)
    EXPECT_EQ(opened_on(c.reply).rfind(c.label, 0), 0u) << c.request << ": " << opened_on(c.reply);
  // The list editor's "Add..." asks for the first entry by its index.
  const ChooserFilters all = open_chooser_filters(kAllMediaFiles);
  EXPECT_EQ(all.entries[static_cast<size_t>(all.selected)].rfind("All media files (", 0), 0u);
}

TEST(ChooserFilters, IndexesCountFromOneAndStayInTheList) {
  const struct {
    size_t index;
    int selected;
  } cases[] = {{1, 0}, {2, 1}, {6, 5}, {0, 0}, {7, 5}, {1000, 5}};
  for (const auto &c : cases) EXPECT_EQ(open_chooser_filters(c.index).selected, c.selected) << c.index;
}

TEST(ChooserFilters, EntriesFilterByTheirPatterns) {
  // The name holds no parenthesis (the chooser takes the pattern from the first one), and
  // the pattern picks the files of the entry's kind, without regard to case.
  const ChooserFilters open = open_chooser_filters(1);
  const struct {
    size_t entry;
    const char *file;
    bool listed;
  } cases[] = {
      {0, "clip.mrv", true},   {0, "CLIP.VMO", true},   {0, "movie.qtx", true}, {0, "list.list", true},
      {0, "notes.txt", false}, {0, "mrv", false},       {1, "still.tiff", true}, {1, "tune.wav", false},
      {2, "tune.wav", true},   {2, "still.png", false}, {3, "a.vmo", true},      {3, "a.exe", true},
      {3, "a.mrv", false},     {4, "a.mrv", true},      {5, "README", true},     {5, "a.b", true},
  };
  for (const auto &c : cases) {
    const std::string &entry = open.entries.at(c.entry);
    EXPECT_EQ(entry.find('('), entry.rfind(" (") + 1) << entry;
    EXPECT_EQ(fl_filename_match(c.file, pattern_of(entry).c_str()) != 0, c.listed) << entry << " " << c.file;
  }
  EXPECT_EQ(open.entries.size(), 6u);
  EXPECT_EQ(open.entries[3], "Vemo files (*.{vmo,exe})");
  EXPECT_EQ(open.entries[5], "All files (*)");
  // The chooser takes the entries separated by tabs.
  const std::string text = open.text();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 5);
}

TEST(ChooserFilters, SaveChoosersShowTheOutputTypesLabel) {
  const struct {
    size_t type;
    const char *shown;
    const char *file;
  } cases[] = {
      {0, "Vemo Video files (*.vmo)", "out.vmo"},
      {2, "List files (*.{lst,list})", "a.list"},
      {10, "TIFF files (*.{tif,tiff})", "a.tiff"},
      {99, "EXE files (*.exe)", "a.exe"},  // past the table: its last row
  };
  for (const auto &c : cases) {
    const ChooserFilters filters = save_chooser_filters(c.type);
    ASSERT_EQ(filters.entries.size(), 2u);
    EXPECT_EQ(filters.entries[0], c.shown);
    EXPECT_TRUE(fl_filename_match(c.file, pattern_of(filters.entries[0]).c_str()));
    EXPECT_EQ(filters.entries[1], "All files (*)");
  }
}

TEST(FilterMenus, LongEntriesAreCutAfterASeparator) {
  const struct {
    const char *label;
    const char *shown;
  } cases[] = {
      // The main window's entries, as labelled.
      {kMediaFilters[0].label, "All media files (*.vmo;*.mrv;*.wav;*.avi;\u2026)"},
      {kMediaFilters[1].label, "All graphics files (*.vmo;*.mrv;*.avi;*.mov;\u2026)"},
      {kMediaFilters[2].label, "All sound files (*.vmo;*.mrv;*.wav;*.mp3;\u2026)"},
      {kMediaFilters[3].label, "Vemo files (*.vmo)"},
      // The chooser's entries: the brace left open is closed after "…".
      {"All sound files (*.{vmo,mrv,wav,mp3,avi,mov,qt*,lst,list,mp4,dv*,raw,exe})",
       "All sound files (*.{vmo,mrv,wav,mp3,avi,\u2026})"},
      {"List files (*.{lst,list})", "List files (*.{lst,list})"},
      // At the limit a label stays whole; one past it, it is cut.
      {"Exactly forty-eight bytes (*.a;*.b;*.c;*.d;*.ef)", "Exactly forty-eight bytes (*.a;*.b;*.c;*.d;*.ef)"},
      {"Exactly forty-nine bytes! (*.a;*.b;*.c;*.d;*.efg)", "Exactly forty-nine bytes! (*.a;*.b;*.c;*.d;\u2026)"},
      // No cut fits: the name alone.
      {"Long names (*.a_pattern_far_too_long_to_keep_any_of;*.b)", "Long names"},
      {"No separator (*.a_single_pattern_too_long_to_keep_whole)", "No separator"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(filter_menu_text(c.label), c.shown) << c.label;
    EXPECT_LE(filter_menu_text(c.label).size(), kFilterMenuTextMax) << c.label;
  }
}

TEST(FilterMenus, EveryMenuEntryFits) {
  // The main window's menu and every chooser's: each entry shows its name, short enough.
  std::vector<std::string> labels;
  for (const auto &filter : kMediaFilters) labels.emplace_back(filter.label);
  for (const auto &entry : open_chooser_filters(kAllMediaFiles).entries) labels.push_back(entry);
  for (size_t type = 0; type < kOutputTypeCount; ++type)
    for (const auto &entry : save_chooser_filters(type).entries) labels.push_back(entry);
  for (const auto &label : labels) {
    const std::string shown = filter_menu_text(label);
    EXPECT_LE(shown.size(), kFilterMenuTextMax) << label;
    EXPECT_EQ(shown.rfind(label.substr(0, label.find(" (")), 0), 0u) << label;
  }
}

}  // namespace
}  // namespace tov::frontend
