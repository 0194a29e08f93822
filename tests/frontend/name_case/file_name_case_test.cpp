// A name finds the file the user means whatever the case of its letters: every place of
// the suite that builds, looks up or compares a file name, across the player, the media
// readers, the core helpers and the front end. These live in static libraries and in
// libtovutil, so this program links the static ones beside the front end.
#include <FL/filename.H>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/self_play.h"
#include "core/temp_dir.h"
#include "support/flic_rla_builders.h"
#include "frontend/choosers.h"
#include "frontend/classify.h"
#include "frontend/dialogs/converter_dialog.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/fake_ui.h"
#include "frontend/launcher.h"
#include "frontend/main_window.h"
#include "frontend/selection.h"
#include "media/gfile/list_file.h"
#include "support/morvel_clip.h"
#include "platform/file_names.h"
#include "player/input_name.h"
#include "tov_flic.h"
#include "tov_gfile.h"
#include "tov_ogfile.h"
#include "tov_path.h"
#include "tov_sound.h"

namespace tov {
namespace {

using test::TempDir;
using test::write_all;

// The three spellings a user's files come in: as the suite writes the extension, with a
// capital first letter, and all in capitals.
std::vector<std::string> spellings(const std::string &lower) {
  std::string capital = lower, upper = lower;
  for (size_t i = 0; i < lower.size(); ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])));
    if (i == 0 || (lower[0] == '.' && i == 1)) capital[i] = upper[i];
  }
  return {lower, capital, upper};
}

std::vector<uint8_t> morvel_clip(const std::string &) {
  test::ClipSpec spec;
  spec.frames = 2;
  return test::make_clip(spec);
}

// An 8-bit mono wave file of four samples.
std::vector<uint8_t> wave_file(const std::string &) {
  return {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
          0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 128, 128, 128, 128};
}

std::vector<uint8_t> flic_file(const std::string &) {
  return test::build_flic(test::FlicHeader{}, {{{16, std::vector<uint8_t>(8 * 4, 0)}}});
}

std::vector<uint8_t> text(const std::string &line) { return {line.begin(), line.end()}; }
// An empty file: where only the name matters.
std::vector<uint8_t> none(const std::string &) { return {}; }

GFile *open_gfile(const std::string &name) {
  return GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr, nullptr);
}

// The GFile a name opens is of the kind and under the name expected.
bool gfile_opens(const std::string &name, uint32_t kind, const std::string &file) {
  GFile *opened = open_gfile(name);
  const bool found = opened != nullptr && opened->type_code == kind && opened->name == file;
  GFileClose(opened);
  return found;
}

// The pattern a chooser entry filters by: the text between its first "(" and its last ")".
std::string chooser_pattern(const std::string &entry) {
  const size_t open = entry.find('(');
  return entry.substr(open + 1, entry.rfind(')') - open - 1);
}

// A place of the suite and what it is asked: folder is the scratch folder (with its "/"),
// file the user's file in it, spelled with one of the spellings of extension.
struct Place {
  const char *what;
  const char *extension;  // as the suite writes it
  std::function<std::vector<uint8_t>(const std::string &folder)> content;
  std::function<bool(const std::string &folder, const std::string &file)> finds;
};

const Place kPlaces[] = {
    {"the player appends .Mrv to a bare name", ".mrv", none,
     [](const std::string &folder, const std::string &file) { return player::parse_input_name(folder + "c5").file == file; }},
    {"the player opens a video stored inside a named file", ".mrv", none,
     [](const std::string &folder, const std::string &file) {
       return player::parse_input_name(folder + "c5.mrv|0").file == file;
     }},
    {"GFile appends its default extension", ".mrv", morvel_clip,
     [](const std::string &folder, const std::string &file) { return gfile_opens(folder + "c5", GFILE_MORVEL, file); }},
    {"GFile opens a name with its extension", ".mrv", morvel_clip,
     [](const std::string &folder, const std::string &file) {
       return gfile_opens(folder + "c5.mrv", GFILE_MORVEL, file);
     }},
    {"GFile opens a list file", ".lst",
     [](const std::string &folder) {
       write_all(folder + "clip.mrv", morvel_clip({}));
       return text(folder + "clip.mrv\r\n");
     },
     [](const std::string &folder, const std::string &file) { return gfile_opens(folder + "c5.lst", GFILE_LIST, file); }},
    {"the Flic reader appends .flc", ".flc", flic_file,
     [](const std::string &folder, const std::string &file) {
       TOVFlic *flic = TOVFlicOpen((folder + "c5").c_str());
       char opened[256] = {};
       if (flic != nullptr) TOVFlicGetName(flic, opened);
       TOVFlicClose(flic);
       return file == opened;
     }},
    {"SFile appends .wav", ".wav", wave_file,
     [](const std::string &folder, const std::string &file) {
       SFile *sound = SFileOpen((folder + "c5").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
       const bool found = sound != nullptr && sound->name == file;
       SFileClose(sound);
       return found;
     }},
    {"GFile and SFile tell a list file by its extension", ".lst", none,
     [](const std::string &, const std::string &file) { return is_list_name(file.c_str()); }},
    {"a self-playing program is told by its name", ".exe", none,
     [](const std::string &, const std::string &file) { return has_self_play_name(file.c_str()); }},
    {"an output that is its input is refused", ".mrv", none,
     [](const std::string &folder, const std::string &file) {
       return CheckForDup(file.c_str(), (folder + "c5.mrv").c_str()) == 0;
     }},
    {"an output's extension picks its kind", ".png", none,
     [](const std::string &, const std::string &file) {
       OGFile *out = OGFileCreate(0, file.c_str(), 1, 15, 1, 4, 2, 4, nullptr, OGFILE_NEVER_ASK, 0);
       const bool picked = out != nullptr && out->type_code == OGFILE_PNG;
       OGFileClose(out);
       return picked;
     }},
    {"the front end classifies a selected video", ".mrv", morvel_clip,
     [](const std::string &folder, const std::string &) {
       test::FakeUi ui;
       return frontend::ClassifyVideo(ui, folder + "c5.mrv", false).kind == frontend::kMorvelVideo;
     }},
    {"the front end starts a sibling program", ".exe", [](const std::string &) { return text("#!/bin/sh\n"); },
     [](const std::string &folder, const std::string &file) {
       ::chmod(file.c_str(), 0755);
       return frontend::find_program(folder, "c5.exe") == file;
     }},
    {"the main window's file list filters by extension", ".mrv", none,
     [](const std::string &, const std::string &file) {
       const std::string name = file.substr(file.rfind('/') + 1);
       return frontend::matches_patterns(name, frontend::kMediaFilters[frontend::kMorvelFiles - 1].patterns);
     }},
    {"the file chooser filters by extension", ".mrv", none,
     [](const std::string &, const std::string &file) {
       const auto filters = frontend::open_chooser_filters(frontend::kMorvelFiles);
       const std::string pattern = chooser_pattern(filters.entries[static_cast<size_t>(filters.selected)]);
       return fl_filename_match(file.c_str(), pattern.c_str()) != 0;
     }},
    {"the front end opens a list file by its extension", ".lst", none,
     [](const std::string &, const std::string &file) {
       return frontend::extension_is(frontend::name_extension(file), {".lst", ".list"});
     }},
    {"the list editor opens a list file", ".lst", none,
     [](const std::string &, const std::string &file) {
       test::FakeUi ui;
       frontend::ListEditor editor(ui, {});
       editor.open({file.substr(0, file.size() - 4) + ".lst"});
       return editor.list_name() == file && ui.shown.empty();
     }},
    {"a proposed output that is the input gets New_", ".mrv", none,
     [](const std::string &, const std::string &file) {
       const size_t start = file.rfind('/') + 1;
       return frontend::DefaultOutputName(file, 1) == file.substr(0, start) + "New_" + file.substr(start);
     }},
};

TEST(FileNameCase, EveryPlaceFindsTheFileWhateverTheCaseOfItsExtension) {
  for (const Place &place : kPlaces) {
    for (const std::string &extension : spellings(place.extension)) {
      TempDir folder;
      const std::string file = folder.file("c5" + extension);
      write_all(file, place.content(folder.path().string() + "/"));
      EXPECT_TRUE(place.finds(folder.path().string() + "/", file)) << place.what << ": c5" << extension;
    }
  }
}

// The converter takes a leading "New_" off an output name in any spelling.
TEST(FileNameCase, TheConverterDropsNewInAnySpelling) {
  for (const std::string &prefix : spellings("new_"))
    EXPECT_EQ(frontend::without_new_prefix("out/" + prefix + "c5.mrv"), "out/c5.mrv") << prefix;
}

// The lookup itself: the exact spelling first, else the one entry that differs only in
// case; no choice between several, and the folders on the way taken as spelt.
TEST(FileNameCase, TheLookupTakesTheExactSpellingFirstAndNeverGuesses) {
  TempDir folder;
  const auto in = [&](const std::string &name) { return folder.file(name); };
  for (const char *name : {"both.mrv", "both.MRV", "one.Mrv", "two.MRV", "two.Mrv", "Sub/"}) {
    if (std::string(name).back() == '/')
      ::mkdir(in(name).c_str(), 0755);
    else
      write_all(in(name), {});
  }
  write_all(in("Sub/inner.mrv"), {});
  struct Case {
    const char *name, *found;
  } const cases[] = {
      {"both.mrv", "both.mrv"},   {"both.MRV", "both.MRV"},   {"one.mrv", "one.Mrv"},
      {"ONE.MRV", "one.Mrv"},     {"two.mrv", "two.mrv"},     {"none.mrv", "none.mrv"},
      {"sub", "Sub"},             {"Sub/INNER.MRV", "Sub/inner.mrv"},
      {"sub/inner.mrv", "sub/inner.mrv"},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::find_file_any_case(in(c.name)), in(c.found)) << c.name;
  // A relative name is looked for in the current folder, and comes back relative.
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(platform::find_file_any_case("ONE.mrv"), "one.Mrv");
  std::filesystem::current_path(here);
}

}  // namespace
}  // namespace tov
