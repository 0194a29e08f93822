// The filters the file choosers open with: each dialog's request lands on the entry its
// label names, and every entry is one the chooser can filter by.
#include <FL/filename.H>
#include <gtest/gtest.h>

#include "frontend/choosers.h"
#include "frontend/dialog_forms.h"
#include "frontend/dialogs/exe_compiler_dialog.h"

namespace tov::frontend {
namespace {

// The entry's text as the chooser shows it: "name (pattern)".
std::string shown(const std::string &entry) {
  const size_t tab = entry.find('\t');
  return entry.substr(0, tab) + " (" + entry.substr(tab + 1) + ")";
}

std::string pattern_of(const std::string &entry) { return entry.substr(entry.find('\t') + 1); }

std::string opened_on(const FormReply &reply) {
  EXPECT_EQ(reply.kind, FormReply::Kind::choose_open_name);
  const ChooserFilters filters = open_chooser_filters(static_cast<size_t>(reply.chooser_type));
  return shown(filters.entries.at(static_cast<size_t>(filters.selected)));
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
  EXPECT_EQ(shown(all.entries[static_cast<size_t>(all.selected)]).rfind("All media files (", 0), 0u);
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
    EXPECT_EQ(entry.substr(0, entry.find('\t')).find('('), std::string::npos) << entry;
    EXPECT_EQ(fl_filename_match(c.file, pattern_of(entry).c_str()) != 0, c.listed) << shown(entry) << " " << c.file;
  }
  EXPECT_EQ(open.entries.size(), 6u);
  EXPECT_EQ(shown(open.entries[3]), "Vemo files (*.{vmo,exe})");
  EXPECT_EQ(shown(open.entries[5]), "All files (*)");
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
    EXPECT_EQ(shown(filters.entries[0]), c.shown);
    EXPECT_TRUE(fl_filename_match(c.file, pattern_of(filters.entries[0]).c_str()));
    EXPECT_EQ(shown(filters.entries[1]), "All files (*)");
  }
}

}  // namespace
}  // namespace tov::frontend
