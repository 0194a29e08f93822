/*
 * Checks the helpers that turn a set of picked names into one line of text and back, refuse names
 * that quoting cannot carry, and derive extensions, shortened paths and output names. Most cases
 * are plain string in, string out and touch no file. Where a helper may talk to the user, a FakeUi
 * stands in: answers is filled before the call, and the boxes raised are read from shown or
 * texts() after it.
 */
#include "frontend/selection.h"

#include <gtest/gtest.h>

#include "frontend/choosers.h"
#include "frontend/fake_ui.h"

namespace tov::frontend {
namespace {

TEST(SelectionTest, NamesOfSelectionTexts) {
  const struct {
    const char *text;
    std::vector<std::string> names;
  } cases[] = {
      {"clip one.vmo", {"clip one.vmo"}},  // one unquoted name with blanks
      {"  \"a.vmo\" \"b c.mrv\"  ", {"a.vmo", "b c.mrv"}},
      {"\"never closed.vmo", {"never closed.vmo"}},  // the rest, and no further name
      {"\"a\"\"b\"", {"a", "b"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(selected_names(c.text), c.names) << c.text;
}

// A lone name is written bare even with a blank in it, because the reader takes unquoted text as
// one name. From two names on, each is quoted, since a blank alone could not tell where one ends.
TEST(SelectionTest, SelectionTextRoundTrips) {
  EXPECT_EQ(selection_text({"one name.mrv"}), "one name.mrv");
  EXPECT_EQ(selection_text({"a.vmo", "b c.mrv"}), "\"a.vmo\" \"b c.mrv\"");
  EXPECT_EQ(selected_names(selection_text({"a.vmo", "b c.mrv"})), (std::vector<std::string>{"a.vmo", "b c.mrv"}));
}

TEST(SelectionTest, NamesThatBreakQuotingAreRefused) {
  EXPECT_TRUE(name_is_quotable("clip (1).vmo"));
  // Bytes above 0x7F must pass. Where plain char is signed they are negative, so a bare "below
  // 0x20" test for control characters would refuse them.
  EXPECT_TRUE(name_is_quotable("caf\xc3\xa9.mrv"));
  EXPECT_FALSE(name_is_quotable("say \"hi\".vmo"));
  EXPECT_FALSE(name_is_quotable("tab\there.vmo"));
  test::FakeUi ui;
  // One bad name fails the whole set, and the user sees a single notice.
  EXPECT_FALSE(check_quotable(ui, {"ok.vmo", "bad\n.vmo"}));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].caption, "Notice...");
}

TEST(SelectionTest, ExtensionsAndFolders) {
  // The dot is looked for in the last path piece only, so the one in "dir.x" gives "noext" no
  // extension.
  EXPECT_EQ(name_extension("dir.x/list.LST"), ".LST");
  EXPECT_EQ(name_extension("dir.x/noext"), "");
  EXPECT_TRUE(extension_is(".List", {".lst", ".list"}));
  EXPECT_EQ(StripFolder("/home/u/clip.vmo", "/HOME/u/"), "/home/u/clip.vmo");  // another folder here
  EXPECT_EQ(StripFolder("Media/x", "media"), "Media/x");
  EXPECT_EQ(StripFolder("/home/u/clip.vmo", "/home/u"), "clip.vmo");
  EXPECT_EQ(StripFolder("/home/v/clip.vmo", "/home/u"), "/home/v/clip.vmo");
  EXPECT_EQ(StripFolder("clip.vmo", "/home/u"), "clip.vmo");
  // The character goes together with the digits behind it: "#77" vanishes while "x:12:" stays. In
  // the next case the last ":" has no digits and is still removed.
  EXPECT_EQ(RemoveCharNumbers("/l104 /#77 x:12:", '#'), "/l104 / x:12:");
  EXPECT_EQ(RemoveCharNumbers("a:1234567/b:", ':'), "a/b");
  EXPECT_EQ(QuoteName("a b.vmo"), "\"a b.vmo\"");
  EXPECT_EQ(QuoteName("/out/a.vmo"), "\"/out/a.vmo\"");
  EXPECT_EQ(ReplaceExtension("d.x/clip", "mrv"), "d.x/clip.mrv");
  EXPECT_EQ(ReplaceExtension("clip.old.avi", "vmo"), "clip.old.vmo");
}

// Only "/" separates folders: "\\" and ":" are characters of a file name to every helper
// that takes a name apart.
TEST(SelectionTest, BackslashAndColonAreCharactersOfAName) {
  EXPECT_EQ(file_name_start("/m/back\\sl.mrv"), 3u);
  EXPECT_EQ(file_name_start("c:back\\sl.mrv"), 0u);
  // With no "/" in the text the whole of it is the file name, so its extension runs from the dot
  // in "dir.x" to the end.
  EXPECT_EQ(name_extension("dir.x\\noext"), ".x\\noext");
  EXPECT_EQ(name_extension("dir.x:noext"), ".x:noext");
  EXPECT_EQ(StripFolder("/m/back\\sl.mrv", "/m"), "back\\sl.mrv");
  // The text "/m" matches at the front, but the next character is not "/", so nothing is stripped.
  EXPECT_EQ(StripFolder("/m\\sl.mrv", "/m"), "/m\\sl.mrv");
  EXPECT_EQ(DefaultOutputName("dir\\clip.mrv", 1), "New_dir\\clip.mrv");
  EXPECT_EQ(DefaultOutputName("c:clip.mrv", 1), "New_c:clip.mrv");
}

TEST(SelectionTest, QuotedChoices) {
  // A name that quoting would break is left out, named in a notice; the others stay.
  test::FakeUi ui;
  // Each kept name is followed by a blank, the last one too. "/Media/a.vmo" keeps its folder
  // because the comparison minds case.
  EXPECT_EQ(QuoteSelectedNames(ui, {"/Media/a.vmo", "/media/\"q\".mrv", "/media/b c.mrv", "/other/d.mrv"}, "/media/"),
            "\"/Media/a.vmo\" \"b c.mrv\" \"/other/d.mrv\" ");
  EXPECT_EQ(ui.texts(), std::vector<std::string>{unquotable_text("/media/\"q\".mrv")});
}

TEST(SelectionTest, DefaultOutputNames) {
  EXPECT_EQ(DefaultOutputName("clip.vmo", 0), "New_clip.vmo");
  EXPECT_EQ(DefaultOutputName("dir\\clip????.bmp*1-50", 0), "dir\\clip.vmo");
  EXPECT_EQ(DefaultOutputName("dir/CLIP.MRV", 1), "dir/New_CLIP.MRV");
  EXPECT_EQ(DefaultOutputName("clip.avi", 1), "clip.mrv");
  EXPECT_EQ(DefaultOutputName("pic.tiff", 10), "pic.tif");
}

// A null third argument means batch is not on offer, so two names are refused outright. With a
// flag to fill, the user is asked first: yes gives the first name and sets the flag, cancel ends
// silently, and no leads to the notice.
TEST(SelectionTest, SingleSelectionCheck) {
  using platform::UiAnswer;
  test::FakeUi ui;
  EXPECT_EQ(CheckSingleSelection(ui, {"a.vmo"}, nullptr), "a.vmo");
  EXPECT_FALSE(CheckSingleSelection(ui, {}, nullptr));
  EXPECT_EQ(ui.texts().back(), "You haven't highlighted a file.");
  EXPECT_FALSE(CheckSingleSelection(ui, {"a", "b"}, nullptr));
  EXPECT_EQ(ui.texts().back().rfind("You must only highlight a single file.", 0), 0u);

  bool batch = false;
  ui.answers = {UiAnswer::yes};
  EXPECT_EQ(CheckSingleSelection(ui, {"a", "b"}, &batch), "a");
  EXPECT_TRUE(batch);
  ui.shown.clear();
  ui.answers = {UiAnswer::cancel};
  EXPECT_FALSE(CheckSingleSelection(ui, {"a", "b"}, &batch));
  EXPECT_EQ(ui.shown.size(), 1u);  // the question only
  ui.answers = {UiAnswer::no};
  EXPECT_FALSE(CheckSingleSelection(ui, {"a", "b"}, &batch));
  EXPECT_EQ(ui.shown.back().caption, "Notice...");
}

}  // namespace
}  // namespace tov::frontend
