// Names typed into the choosers and the main window's boxes: the full path each text
// stands for, and what Return on it does in each kind of chooser, against real folders.
// Names in the tool dialogs' fields, typed or picked, as the tools get them, and the
// name fields that become switches.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/temp_dir.h"
#include "frontend/choosers.h"
#include "frontend/dialog_fixture.h"
#include "frontend/read_back.h"
#include "frontend/dialogs/compressor_form.h"
#include "frontend/dialogs/converter_dialog.h"
#include "frontend/dialogs/exe_compiler_dialog.h"
#include "frontend/dialogs/mixer_dialog.h"
#include "frontend/dialogs/tool_dialogs.h"
#include "frontend/selection.h"
#include "frontend/typed_path.h"

namespace tov::frontend {
namespace {

// HOME set to a folder for the life of the object, and put back afterwards.
class HomeAt {
 public:
  explicit HomeAt(const char *home) {
    if (const char *old = std::getenv("HOME")) old_ = old;
    if (home)
      ::setenv("HOME", home, 1);
    else
      ::unsetenv("HOME");
  }
  ~HomeAt() {
    if (old_)
      ::setenv("HOME", old_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

TEST(TypedPath, ReadsTheTextAgainstTheFolder) {
  const HomeAt home("/home/me");
  const struct {
    const char *typed, *folder, *path;
  } cases[] = {
      {"~", "/w", "/home/me"},
      {"~/", "/w", "/home/me/"},
      {"~/clip.mrv", "/w", "/home/me/clip.mrv"},
      {"~/../other/x", "/w", "/home/other/x"},
      // "~" in front of anything but "/" or the end names a user, or else a file.
      {"~draft.lst", "/w", "/w/~draft.lst"},
      {"~no-such-user/x", "/w", "/w/~no-such-user/x"},
      {"~~", "/w", "/w/~~"},
      {"~.", "/w", "/w/~."},
      {"./~", "/w", "/w/~"},
      {"x/~/y", "/w", "/w/x/~/y"},
      {"a~/x", "/w", "/w/a~/x"},
      {"name", "/w/f", "/w/f/name"},
      {"name/", "/w/f", "/w/f/name/"},
      {"./name", "/w/f", "/w/f/name"},
      {"../name", "/w/f", "/w/name"},
      {"../../../../name", "/w/f", "/name"},
      {"a/./b//c/../d", "/w", "/w/a/b/d"},
      {"/abs/name", "/w", "/abs/name"},
      {"/abs/../name/", "/w", "/name/"},
      {"my clip.mrv", "/w", "/w/my clip.mrv"},
      {" lead and trail ", "/w", "/w/ lead and trail "},
      // The last piece may be the start of a longer name and stays as typed.
      {".", "/w/f", "/w/f/."},
      {"..", "/w/f", "/w/f/.."},
      {"sub/.con", "/w", "/w/sub/.con"},
      {"", "/w", "/w/"},
      {"x", "/", "/x"},
      {"..", "/", "/.."},
      {"../x", "/", "/x"},
      {"x", "", "/x"},  // the chooser's list of roots has no folder
  };
  for (const auto &c : cases) EXPECT_EQ(typed_path(c.typed, c.folder), c.path) << "'" << c.typed << "' in " << c.folder;
}

// Another user's home folder, and the user's own from the password entry when HOME is
// unset or empty, as a shell reads them.
TEST(TypedPath, TildeNamesHomeFoldersFromThePasswordEntries) {
  const passwd *root = ::getpwnam("root");
  ASSERT_NE(root, nullptr);
  const std::string root_home = root->pw_dir;
  EXPECT_EQ(typed_path("~root", "/w"), root_home);
  EXPECT_EQ(typed_path("~root/x", "/w"), typed_path(root_home + "/x", "/"));
  EXPECT_EQ(expand_home("~root/x y"), root_home + "/x y");
  const passwd *own = ::getpwuid(::getuid());
  ASSERT_NE(own, nullptr);
  const std::string own_home = own->pw_dir;
  for (const char *home : {static_cast<const char *>(nullptr), ""}) {
    const HomeAt no_home(home);
    EXPECT_EQ(expand_home("~"), own_home);
    EXPECT_EQ(expand_home("~/x"), own_home + "/x");
  }
}

// Names picked from a list and put where a typed name is read later: each reads back as
// the file picked in the folder shown, whatever a "~" would stand for.
TEST(TypedPath, PickedNamesReadBackAsThemselves) {
  const HomeAt home("/home/me");
  for (const std::vector<std::string> &picked : std::vector<std::vector<std::string>>{
           {"~"}, {"~root"}, {"~no-such-user-54"}, {"my clip.mrv"}, {"~", "b.mrv", "~root", "c d.mrv"}}) {
    const std::vector<std::string> taken = selected_names(picked_as_typed(selection_text(picked)));
    ASSERT_EQ(taken.size(), picked.size());
    for (size_t i = 0; i < picked.size(); ++i) EXPECT_EQ(typed_path(taken[i], "/w"), "/w/" + picked[i]);
  }
  EXPECT_EQ(picked_as_typed("~"), "./~");
  EXPECT_EQ(picked_as_typed("~x.mrv"), "~x.mrv");
}

// A user with neither HOME nor a password entry: "~" stands for no folder and stays the
// name a shell leaves it as. Run as a user id that has no entry, in a child process.
TEST(TypedPath, NoHomeAtAllLeavesTheTildeAName) {
  constexpr uid_t kUnknownUser = 54321;
  if (::getuid() != 0) GTEST_SKIP() << "only root can become a user without a password entry";
  ASSERT_EQ(::getpwuid(kUnknownUser), nullptr);
  EXPECT_EXIT(
      {
        ::unsetenv("HOME");
        const bool ok = ::setuid(kUnknownUser) == 0 && typed_path("~", "/w") == "/w/~" &&
                        typed_path("~/x", "/w") == "/w/~/x" && expand_home("~/x") == "~/x";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Return in each kind of chooser, in a folder "media" of a scratch folder w that holds
// home/x (the home folder), media/name/, media/clip.mrv, "media/my clip.mrv" and the
// file w/name.
TEST(TypedReturn, EachKindOfChooserOnEachText) {
  const test::TempDir scratch;
  const std::string w = scratch.path().string(), home = w + "/home", media = w + "/media";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(media + "/name");
  for (const std::string &file : {home + "/x", media + "/clip.mrv", media + "/my clip.mrv", w + "/name"})
    test::write_all(file, {'x'});
  const HomeAt home_at(home.c_str());
  using Step = TypedChoice::Step;
  constexpr Step pick = TypedChoice::pick, enter = TypedChoice::enter, no_folder = TypedChoice::no_folder,
                 no_file = TypedChoice::no_file;
  const struct {
    std::string typed;
    TypedChoice open, save, folder;
  } cases[] = {
      {"~", {enter, home}, {enter, home}, {pick, home}},
      {"~/", {enter, home}, {enter, home}, {pick, home}},
      {"~/x", {pick, home + "/x"}, {pick, home + "/x"}, {no_folder, home + "/x"}},
      {"~/new.mrv", {no_file, home + "/new.mrv"}, {pick, home + "/new.mrv"}, {no_folder, home + "/new.mrv"}},
      {"name/", {enter, media + "/name"}, {enter, media + "/name"}, {pick, media + "/name"}},
      {"name", {enter, media + "/name"}, {enter, media + "/name"}, {pick, media + "/name"}},
      {"./name", {enter, media + "/name"}, {enter, media + "/name"}, {pick, media + "/name"}},
      {"../name", {pick, w + "/name"}, {pick, w + "/name"}, {no_folder, w + "/name"}},
      {"..", {enter, w}, {enter, w}, {pick, w}},
      {"name/..", {enter, media}, {enter, media}, {pick, media}},
      {".", {enter, media}, {enter, media}, {pick, media}},
      {media + "/name", {enter, media + "/name"}, {enter, media + "/name"}, {pick, media + "/name"}},
      {media + "/clip.mrv", {pick, media + "/clip.mrv"}, {pick, media + "/clip.mrv"}, {no_folder, media + "/clip.mrv"}},
      {"/", {enter, "/"}, {enter, "/"}, {pick, "/"}},
      // A missing folder, and names inside one or inside a file.
      {"nothere", {no_file, media + "/nothere"}, {pick, media + "/nothere"}, {no_folder, media + "/nothere"}},
      {"nothere/", {no_folder, media + "/nothere/"}, {no_folder, media + "/nothere/"},
       {no_folder, media + "/nothere/"}},
      {"nothere/x.mrv", {no_folder, media + "/nothere/x.mrv"}, {no_folder, media + "/nothere/x.mrv"},
       {no_folder, media + "/nothere/x.mrv"}},
      {"clip.mrv/x", {no_folder, media + "/clip.mrv/x"}, {no_folder, media + "/clip.mrv/x"},
       {no_folder, media + "/clip.mrv/x"}},
      {"my clip.mrv", {pick, media + "/my clip.mrv"}, {pick, media + "/my clip.mrv"},
       {no_folder, media + "/my clip.mrv"}},
      {"my clip", {no_file, media + "/my clip"}, {pick, media + "/my clip"}, {no_folder, media + "/my clip"}},
  };
  const auto shown = [](const TypedChoice &choice) { return std::to_string(choice.step) + " " + choice.path; };
  for (const auto &c : cases) {
    EXPECT_EQ(shown(typed_return(ChooserKind::open, c.typed, media)), shown(c.open)) << "open: '" << c.typed << "'";
    EXPECT_EQ(shown(typed_return(ChooserKind::save, c.typed, media)), shown(c.save)) << "save: '" << c.typed << "'";
    EXPECT_EQ(shown(typed_return(ChooserKind::folder, c.typed, media)), shown(c.folder))
        << "folder: '" << c.typed << "'";
  }
}

// The name a save chooser hands back, for every output type: one whose file name has no
// extension gets the type's own.
TEST(SaveChooser, ANameWithoutAnExtensionGetsTheTypes) {
  for (size_t type = 0; type < kOutputTypeCount; ++type) {
    const std::string extension = OutputTypeTable[type].extension;
    const struct {
      std::string chosen, saved;
    } cases[] = {
        {"/w/x", "/w/x." + extension},
        {"/w/my clip", "/w/my clip." + extension},
        {"/w.d/x", "/w.d/x." + extension},
        {"/w/x.", "/w/x." + extension},
        {"/w/.draft", "/w/.draft." + extension},
        {"/w/~", "/w/~." + extension},
        {"/w/x." + extension, "/w/x." + extension},
        {"/w/X.ZZZ", "/w/X.ZZZ"},
        {"/w/a.b.c", "/w/a.b.c"},
        {"/w/.draft.x", "/w/.draft.x"},
    };
    for (const auto &c : cases) EXPECT_EQ(with_default_extension(c.chosen, type), c.saved) << "type " << type;
  }
}

// Every field of the tool dialogs that holds a file or folder name, typed and taken with
// OK: the tools start without a shell, so the argument vector they get holds the name as
// the user meant it, "~" read as the home folder.
TEST(TypedNames, EachDialogNameFieldHandsTheToolTheNameMeant) {
  test::DialogFixture f;
  for (const char *program : {"Vemo.EXE", "Morv.EXE"}) f.programs.add(program);
  const std::string clip = f.file("clip.avi", "RIFF....AVI "), vemo = f.file("clip.vmo", "VMOf0000"),
                    morvel = f.file("clip.mrv", "MRV2xxxx"), wav = f.file("tune.wav", "RIFF0000");
  f.settings.path = f.data.path().string();
  const std::string home = f.data.file("home");
  std::filesystem::create_directories(home);
  const HomeAt home_at(home.c_str());
  const passwd *root = ::getpwnam("root");
  ASSERT_NE(root, nullptr);
  const std::string root_home = root->pw_dir;
  const std::filesystem::path here = std::filesystem::current_path();
  ToolDialogs dialogs(f.ui, f.launcher, f.batch, f.settings, f.actions, [&f](ToolForm &form) { return f.run(form); });
  using Open = std::function<void()>;
  const Open vemo_compressor = [&] { dialogs.open(149, {clip}); };
  const Open morvel_compressor = [&] { dialogs.open(150, {clip}); };
  const Open mixer = [&] { open_mixer(f.context, {wav, vemo}); };
  const Open converter = [&] { open_converter(f.context, {clip}); };
  const Open exe_compiler = [&] { open_exe_compiler(f.context, morvel, "", true); };
  constexpr int kMorvelPaletteFromFile = 584, kMorvelPaletteFile = 585;
  const struct {
    const char *place;
    const Open &open;
    int field, enable;  // enable: a radio button the field needs chosen, or 0
  } places[] = {
      {"Vemo compressor output", vemo_compressor, kOutputName, 0},
      {"Morvel compressor output", morvel_compressor, kOutputName, 0},
      {"Morvel compressor palette", morvel_compressor, kMorvelPaletteFile, kMorvelPaletteFromFile},
      {"mixer sound", mixer, mixer_id::sound, 0},
      {"mixer output", mixer, mixer_id::output, 0},
      {"converter output", converter, conv_id::output, 0},
      {"converter palette", converter, conv_id::palette_file, conv_id::from_file},
      {"EXE compiler inputs", exe_compiler, exe_id::inputs, 0},
      {"EXE compiler output", exe_compiler, exe_id::output, 0},
  };
  const struct {
    std::string typed, meant;
  } texts[] = {
      {"~/n", home + "/n"},
      {" ~/n ", home + "/n"},
      {"~root/n", root_home + "/n"},
      {"~no-such-user-54/n", "~no-such-user-54/n"},
      {"~n", "~n"},
  };
  for (const auto &place : places) {
    for (const auto &text : texts) {
      f.run = [&](ToolForm &form) {
        form.init();
        if (place.enable) test::click(form, place.enable);
        form.controls[place.field].text = text.typed;
        return form.command(1).close_id;
      };
      f.spawner.started.clear();
      place.open();
      std::filesystem::current_path(here);
      ASSERT_EQ(f.spawner.started.size(), 1u) << place.place << ": '" << text.typed << "'";
      const auto &argv = f.spawner.started.back();
      const bool found = std::any_of(argv.begin() + 1, argv.end(), [&](const std::string &argument) {
        const size_t at = argument.find(text.meant);
        return at != std::string::npos && (at == 0 || argument[at - 1] == '&') &&
               argument.find("~/") == std::string::npos;
      });
      std::string shown;
      for (const auto &argument : argv) shown += " [" + argument + "]";
      EXPECT_TRUE(found) << place.place << ": '" << text.typed << "' gave" << shown;
    }
  }
}

// Every field that a dialog fills from the main window's selection, taken with OK as it
// is: the tool, started in the folder shown, gets the file picked there (or the output
// name made from it), whatever a "~" typed as that text would stand for.
TEST(TypedNames, PickedNamesReachTheToolAsPicked) {
  test::DialogFixture f;
  for (const char *program : {"Vemo.EXE", "Morv.EXE"}) f.programs.add(program);
  f.file("clip.vmo", "VMOf0000");
  f.file("clip.mrv", "MRV2xxxx");
  const std::filesystem::path folder = f.data.path();
  f.settings.path = folder.string();
  const HomeAt home_at(f.data.file("home").c_str());
  const std::filesystem::path here = std::filesystem::current_path();
  ToolDialogs dialogs(f.ui, f.launcher, f.batch, f.settings, f.actions, [&f](ToolForm &form) { return f.run(form); });
  f.run = [](ToolForm &form) {
    form.init();
    return form.command(1).close_id;
  };
  using Open = std::function<void(const std::string &picked)>;
  const struct {
    const char *place;
    Open open;
    const char *prefix, *extension;  // what the field's name adds to the picked name
  } places[] = {
      {"mixer sound", [&](const std::string &picked) { open_mixer(f.context, {"clip.vmo", picked}); }, "", ""},
      {"EXE compiler inputs",
       [&](const std::string &picked) { open_exe_compiler(f.context, selection_text({picked, "clip.mrv"}), "", true); },
       "", ""},
      {"EXE compiler output", [&](const std::string &picked) { open_exe_compiler(f.context, picked, "", true); }, "",
       ".exe"},
      {"converter output", [&](const std::string &picked) { open_converter(f.context, {picked}); }, "New_", ".avi"},
      {"Vemo compressor output", [&](const std::string &picked) { dialogs.open(149, {picked}); }, "", ".vmo"},
      {"Morvel compressor output", [&](const std::string &picked) { dialogs.open(150, {picked}); }, "", ".mrv"},
  };
  for (const std::string picked : {"~", "~root", "~no-such-user-54"}) {
    f.file(picked, "RIFF....AVI ");
    for (const auto &place : places) {
      f.spawner.started.clear();
      std::filesystem::current_path(folder);
      place.open(picked);
      std::filesystem::current_path(here);
      ASSERT_EQ(f.spawner.started.size(), 1u) << place.place << ": '" << picked << "'";
      const auto &argv = f.spawner.started.back();
      const bool found = std::any_of(argv.begin() + 1, argv.end(), [&](const std::string &argument) {
        return (folder / argument).lexically_normal() == folder / (place.prefix + picked + place.extension);
      });
      std::string shown;
      for (const auto &argument : argv) shown += " [" + argument + "]";
      EXPECT_TRUE(found) << place.place << ": '" << picked << "' gave" << shown;
    }
  }
}

// Every name field that becomes a switch, taken with OK and with Batch: a name that a
// switch can carry reaches the tool whole, as its switch reader takes it from its
// arguments; one that none can carry is refused with a notice naming it, and nothing
// starts.
TEST(NameSwitches, EachFieldPassesTheNameWholeOrRefusesIt) {
  test::DialogFixture f;
  for (const char *program : {"Vemo.EXE", "Morv.EXE"}) f.programs.add(program);
  const std::string clip = f.file("clip.avi", "RIFF....AVI ");
  f.settings.path = f.data.path().string();
  const std::filesystem::path here = std::filesystem::current_path();
  ToolDialogs dialogs(f.ui, f.launcher, f.batch, f.settings, f.actions, [&f](ToolForm &form) { return f.run(form); });
  constexpr int kMorvelPaletteFromFile = 584, kMorvelPaletteFile = 585;
  const struct {
    const char *place;
    std::function<void()> open;
    char letter;
    int field, enable;  // enable: the radio button the field needs chosen
  } places[] = {
      {"converter palette", [&] { open_converter(f.context, {clip}); }, '&', conv_id::palette_file,
       conv_id::from_file},
      {"Morvel compressor palette", [&] { dialogs.open(150, {clip}); }, '&', kMorvelPaletteFile,
       kMorvelPaletteFromFile},
  };
  const struct {
    std::string name;
    bool refused;
  } names[] = {
      {"pal.bmp", false},     {"my pal.bmp", false},   {"/p/a b/pal.bmp", false},
      {"pal\"1.bmp", true},   {"\"pal.bmp\"", true}, {std::string("pal\x01.bmp"), true},
  };
  for (const auto &place : places) {
    for (const auto &c : names) {
      const std::string where = std::string(place.place) + ": '" + row_text(c.name) + "'";
      f.run = [&](ToolForm &form) {
        form.init();
        test::click(form, place.enable);
        form.controls[place.field].text = c.name;
        if (!c.refused) return form.command(1).close_id;
        for (const int button : {1, 620}) {
          const FormReply reply = form.command(button);
          EXPECT_EQ(reply.kind, FormReply::Kind::notice) << where << ", button " << button;
          EXPECT_EQ(reply.text, unquotable_text(c.name)) << where << ", button " << button;
        }
        return form.command(2).close_id;
      };
      f.spawner.started.clear();
      place.open();
      std::filesystem::current_path(here);
      if (c.refused) {
        EXPECT_TRUE(f.spawner.started.empty()) << where;
        continue;
      }
      ASSERT_EQ(f.spawner.started.size(), 1u) << where;
      EXPECT_EQ(test::ReadBack::from_argv(f.spawner.started.back()).text(place.letter), c.name) << where;
    }
  }
}

}  // namespace
}  // namespace tov::frontend
