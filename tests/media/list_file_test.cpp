// The list-file and numbered-sequence walk: sequences with their ranges, comments,
// repeats, rewinds, long lines, and the sound readers' defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../core/temp_dir.h"
#include "gfile_fixtures.h"
#include "media/gfile/list_file.h"

namespace tov {
namespace {

// Walks a list (text written to a file) or a name, giving "name S E" per call, with "*"
// after a sequence member or repeat and "!" for a refused line.
struct Walk {
  // Declared first, so it is destroyed last: the destructor body has closed the list file by the
  // time this member goes.
  test::GFileScratch dir;
  // These two states carry the position from one call to the next. They live in the object rather
  // than in take(), so a second take() goes on where the first one stopped.
  GFileSequenceState sequence{};
  GFileRepeatState repeat{};
  // Holds the name when the walk is not over a file. walk() hands out a pointer into this string,
  // so it must stay unchanged while a ListWalk made from it is in use.
  std::string own;
  // Tells the walk what exists under a name. The default asks the disk; a test can pass its own
  // answers for places where it should not create files.
  EntryLookup lookup;
  Walk(const std::string &text, bool is_file, EntryLookup what_exists = entry_kind_on_disk)
      : lookup(std::move(what_exists)) {
    if (is_file) {
      const std::string name = dir.file("list.lst");
      test::write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
      sequence.list_file = TOVFileOpen(4096, name.c_str(), TOVFILE_READ);
    } else {
      own = text;
    }
  }
  ~Walk() { TOVFileClose(sequence.list_file); }
  ListWalk walk() { return {own.c_str(), &sequence, &repeat, lookup}; }
  // Makes exactly count calls and does not stop at the end of the list, so a test can also see the
  // end entry, an empty name shown as " 0 0", and what follows it.
  std::vector<std::string> take(int count, ListMode mode = ListMode::kPicture) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      char name[kListNameMax + 1];
      // Both numbers begin at 9, so an expected "0 0" shows that the call wrote them and did not
      // just leave them alone.
      uint32_t start = 9;
      uint32_t end = 9;
      const ListEntry entry = list_next_name(walk(), mode, name, start, end);
      std::string item = std::string(name) + " " + std::to_string(start) + " " + std::to_string(end);
      if (entry == ListEntry::kMember) item += "*";
      // A refusal replaces the whole item, so no expectation depends on the name or range left
      // behind by a refused line.
      if (entry == ListEntry::kError) item = "!";
      out.push_back(item);
    }
    return out;
  }
};

using Names = std::vector<std::string>;

// One row of the table. calls must equal the number of expected names, because take() returns one
// item per call.
struct WalkCase {
  const char *what;
  const char *text;
  bool is_file;
  int calls;
  Names expected;
};

TEST(ListFile, WalksTable) {
  const std::string long_name(140, 'a');
  // Range switches on a sequence count members from 1, not file numbers: with *8-12, /S2 is 8 + 2
  // - 1 = 9 and /E3 is 8 + 3 - 1 = 10. A plain file has no star on its first play and gets one on
  // its repeats, while sequence members have it from the start. In picture mode a lone /E4 becomes
  // 1 to 4.
  const WalkCase cases[] = {
      {"sequence with first and last", "frame??.tga*8-12", false, 7,
       {"frame08.tga 0 0*", "frame09.tga 0 0*", "frame10.tga 0 0*", "frame11.tga 0 0*", "frame12.tga 0 0*",
        " 0 0", "frame08.tga 0 0*"}},
      {"range counted from the first number", "frame??.tga*8-12 /S2 /E3", false, 3,
       {"frame09.tga 0 0*", "frame10.tga 0 0*", " 0 0"}},
      {"digits beyond the template dropped", "frame?.tga*8-12", false, 5,
       {"frame8.tga 0 0*", "frame9.tga 0 0*", "frame0.tga 0 0*", "frame1.tga 0 0*", "frame2.tga 0 0*"}},
      {"bare template runs from /S to /E", "f???.png /S5 /E6", false, 3, {"f005.png 0 0*", "f006.png 0 0*", " 0 0"}},
      {"/E 0 gives the first file only", "f??.png*7 /E0", false, 2, {"f07.png 0 0*", " 0 0"}},
      {"comment in the middle", "a.avi\r\n# b.avi\r\nc.avi\r\n", true, 3, {"a.avi 0 0", "c.avi 0 0", " 0 0"}},
      {"/L3 plays three times", "clip.avi /L3\nnext.avi\n", true, 5,
       {"clip.avi 0 0", "clip.avi 0 0*", "clip.avi 0 0*", "next.avi 0 0", " 0 0"}},
      {"/L0 and /L1 play once", "a.avi /L0\nb.avi /L1\n", true, 3, {"a.avi 0 0", "b.avi 0 0", " 0 0"}},
      {"ranges kept, whole range as 0 0", "a.avi /S1\nb.avi /S3 /E9\nc.avi /E4\n", true, 3,
       {"a.avi 0 0", "b.avi 3 9", "c.avi 1 4"}},
      {"empty last line rewinds and starts over", "a.avi\nb.avi\n\n", true, 4,
       {"a.avi 0 0", "b.avi 0 0", " 0 0", "a.avi 0 0"}},
      {"empty lines inside are skipped", "a.avi\n\n\n  \nb.avi", true, 3, {"a.avi 0 0", "b.avi 0 0", " 0 0"}},
      {"sequence inside a list", "a.avi\ns?.bmp*1-2\nb.avi\n", true, 4,
       {"a.avi 0 0", "s1.bmp 0 0*", "s2.bmp 0 0*", "b.avi 0 0"}},
      {"repeated sequence plays its run again", "s?.bmp*1-2 /L2\nb.avi\n", true, 5,
       {"s1.bmp 0 0*", "s2.bmp 0 0*", "s1.bmp 0 0*", "s2.bmp 0 0*", "b.avi 0 0"}},
  };
  for (const WalkCase &c : cases) {
    // A new Walk per row keeps the position and repeat count of one row out of the next.
    Walk walk(c.text, c.is_file);
    EXPECT_EQ(walk.take(c.calls), c.expected) << c.what;
  }
}

// Replaces every "@" of text with folder.
std::string in_folder(std::string text, const std::string &folder) {
  // The search resumes behind the inserted folder, so an "@" in the folder's own path is not
  // replaced again. With folder "/t@x", "@/a" becomes "/t@x/a" and the next search starts at index
  // 4.
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
    text.replace(at, 1, folder);
  return text;
}

TEST(ListFile, SwitchesAreReadOnlyWhereTheyStart) {
  // Folders that read like switches stay in the name in both modes; switches written in
  // front of the name still count. Each row gives the picture walk, then the sound walk;
  // "@" stands for a folder that holds the file clip.flc and the folder s4 with c8.flc.
  test::GFileScratch files;
  // These walks use the disk lookup, so the glued-switch rows need real entries. The folder has to
  // exist before the file inside it is written.
  std::filesystem::create_directory(files.file("s4"));
  test::write_file(files.file("clip.flc"), {1});
  // No none.flc is created: its row expects "/S3" to remain part of the name because no such file
  // exists.
  test::write_file(files.file("s4/c8.flc"), {1});
  // Cuts the last character of the path, since the rows write their own slash after "@" and the
  // names are compared as exact text.
  const std::string folder = files.file("").substr(0, files.file("").size() - 1);
  struct Case {
    const char *what;
    const char *text;
    bool is_file;
    int calls;
    // In picture mode one given switch fills in the other: /E20 alone gives 1 20, and /S4 alone
    // gives 4 with 1073741823 as its end.
    Names picture;
    // In sound mode the switch that was not given stays 0: /E20 alone gives 0 20 and /S4 alone
    // gives 4 0. A numbered sequence also differs: *8-12 with /S2 begins at 08 here but at 09 for
    // pictures.
    Names sound;
  } cases[] = {
      {"absolute s4 with an end", "/m/s4/clip.avi /E20\n", true, 1, {"/m/s4/clip.avi 1 20"}, {"/m/s4/clip.avi 0 20"}},
      {"blanks before an absolute name", "  /m/s4/clip.avi /E20\n", true, 1, {"/m/s4/clip.avi 1 20"},
       {"/m/s4/clip.avi 0 20"}},
      {"absolute e10 with a start", "/m/e10/clip.avi /S4\n", true, 1, {"/m/e10/clip.avi 4 1073741823"},
       {"/m/e10/clip.avi 4 0"}},
      {"absolute l3 without switches", "/m/l3/clip.avi\nnext.avi\n", true, 2, {"/m/l3/clip.avi 0 0", "next.avi 0 0"},
       {"/m/l3/clip.avi 0 0", "next.avi 0 0"}},
      {"absolute S1x with a repeat", "/m/S1x/clip.avi /L2\nnext.avi\n", true, 3,
       {"/m/S1x/clip.avi 0 0", "/m/S1x/clip.avi 0 0*", "next.avi 0 0"},
       {"/m/S1x/clip.avi 0 0", "/m/S1x/clip.avi 0 0*", "next.avi 0 0"}},
      {"relative folders", "m/s4/a.avi /S2 /E3\nm/e10/b.avi\nm/l3/c.avi\nm/S1x/d.avi\n", true, 4,
       {"m/s4/a.avi 2 3", "m/e10/b.avi 0 0", "m/l3/c.avi 0 0", "m/S1x/d.avi 0 0"},
       {"m/s4/a.avi 2 3", "m/e10/b.avi 0 0", "m/l3/c.avi 0 0", "m/S1x/d.avi 0 0"}},
      {"blanks in the name", "/m/my clips/s4/a b.avi /S7 /L2\n", true, 2,
       {"/m/my clips/s4/a b.avi 7 1073741823", "/m/my clips/s4/a b.avi 7 1073741823*"},
       {"/m/my clips/s4/a b.avi 7 0", "/m/my clips/s4/a b.avi 7 0*"}},
      {"blank in a relative first folder", "my clips/e10/a.avi\n", true, 1, {"my clips/e10/a.avi 0 0"},
       {"my clips/e10/a.avi 0 0"}},
      {"switches first", "/S3 /E5 clip.avi\n  /L2 b c.avi\n", true, 3, {"clip.avi 3 5", "b c.avi 0 0", "b c.avi 0 0*"},
       {"clip.avi 3 5", "b c.avi 0 0", "b c.avi 0 0*"}},
      {"first word with a second slash is a name", "/S3/x.avi /E5\n", true, 1, {"/S3/x.avi 1 5"}, {"/S3/x.avi 0 5"}},
      {"switches first, then a name with folders", "/E5 /m/s4/clip.mrv\n/L2 /E5 /m/l3/a.avi /S2\n", true, 3,
       {"/m/s4/clip.mrv 1 5", "/m/l3/a.avi 2 5", "/m/l3/a.avi 2 5*"},
       {"/m/s4/clip.mrv 0 5", "/m/l3/a.avi 2 5", "/m/l3/a.avi 2 5*"}},
      {"an existing first word is a name", "/tmp /E2\n", true, 1, {"/tmp 1 2"}, {"/tmp 0 2"}},
      {"quoted names are read without their quotes", "\"clip.avi\"/E20\n\"/m/s4/c8.flc\" /L2\n", true, 3,
       {"clip.avi 1 20", "/m/s4/c8.flc 0 0", "/m/s4/c8.flc 0 0*"},
       {"clip.avi 0 20", "/m/s4/c8.flc 0 0", "/m/s4/c8.flc 0 0*"}},
      {"a switch glued to an existing file", "@/clip.flc/S3\n@/s4/c8.flc/E9/L2\n@/s4/none.flc/S3\n", true, 4,
       {"@/clip.flc 3 1073741823", "@/s4/c8.flc 1 9", "@/s4/c8.flc 1 9*", "@/s4/none.flc/S3 0 0"},
       {"@/clip.flc 3 0", "@/s4/c8.flc 0 9", "@/s4/c8.flc 0 9*", "@/s4/none.flc/S3 0 0"}},
      {"names that start with # behind a quote or a folder", "\"#a.avi\" /L2\n./#b.avi\n/L2 #c.avi\nd.avi\n", true,
       4, {"#a.avi 0 0", "#a.avi 0 0*", "./#b.avi 0 0", "d.avi 0 0"},
       {"#a.avi 0 0", "#a.avi 0 0*", "./#b.avi 0 0", "d.avi 0 0"}},
      {"sequence in an s4 folder", "/m/s4/f??.png*8-9\n", true, 2, {"/m/s4/f08.png 0 0*", "/m/s4/f09.png 0 0*"},
       {"/m/s4/f08.png 0 0*", "/m/s4/f09.png 0 0*"}},
      {"sequence in an e10 folder with a range", "/m/e10/f??.png*8-12 /S2 /E3\n", true, 2,
       {"/m/e10/f09.png 0 0*", "/m/e10/f10.png 0 0*"}, {"/m/e10/f08.png 0 0*", "/m/e10/f09.png 0 0*"}},
      {"bare template in a relative S1x folder", "m/S1x/f?.png /S1 /E2", false, 3,
       {"m/S1x/f1.png 0 0*", "m/S1x/f2.png 0 0*", " 0 0"}, {"m/S1x/f1.png 0 0*", "m/S1x/f2.png 0 0*", " 0 0"}},
      {"own sequence name in an l3 folder", "/m/l3/f?.png*1-2", false, 3,
       {"/m/l3/f1.png 0 0*", "/m/l3/f2.png 0 0*", " 0 0"}, {"/m/l3/f1.png 0 0*", "/m/l3/f2.png 0 0*", " 0 0"}},
  };
  // The scratch path is known only at run time, so the expected names get the same replacement as
  // the list text.
  const auto expected = [&folder](const Names &names) {
    Names result;
    for (const std::string &name : names) result.push_back(in_folder(name, folder));
    return result;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Walk picture(in_folder(c.text, folder), c.is_file);
    EXPECT_EQ(picture.take(c.calls), expected(c.picture));
    // The sound pass needs its own Walk, as the picture pass has already moved through its list.
    Walk sound(in_folder(c.text, folder), c.is_file);
    EXPECT_EQ(sound.take(c.calls, ListMode::kSound), expected(c.sound));
  }
}

TEST(ListFile, ExistingNamesInTheRootFolderAreNoSwitches) {
  // Right in the root folder a name's first word holds no other "/": what exists is a
  // name. The lookup says what exists there.
  const auto root = [](const std::string &name) {
    if (name == "/s4x") return EntryKind::kFile;
    // Everything else is reported as absent, including "/L2" and "/E2", which therefore count as
    // switches, and the longer path below "/my clips", which is still read as a name.
    return name == "/my clips" ? EntryKind::kFolder : EntryKind::kNone;
  };
  // Three lines answer four calls because /L2 plays the second one twice. "/s4x" begins like a
  // start switch with number 4, so only the lookup makes it a name.
  const std::string text = "/s4x /E2\n/L2 /s4x\n/my clips/s4/a.avi /E2\n";
  Walk picture(text, true, root);
  EXPECT_EQ(picture.take(4), (Names{"/s4x 1 2", "/s4x 0 0", "/s4x 0 0*", "/my clips/s4/a.avi 1 2"}));
  Walk sound(text, true, root);
  EXPECT_EQ(sound.take(4, ListMode::kSound), (Names{"/s4x 0 2", "/s4x 0 0", "/s4x 0 0*", "/my clips/s4/a.avi 0 2"}));
}

TEST(ListFile, LongLinesAreRefusedWhole) {
  // A 140-byte name is refused rather than split into two names; a long comment is fine.
  const std::string long_name(140, 'a');
  // The first name has 144 bytes with its extension. Its rest must be skipped along with it, or
  // the tail would turn up as a name of its own before b.avi.
  Walk walk(long_name + ".avi\nb.avi\n#" + std::string(2000, 'c') + "\nc.avi\n", true);
  EXPECT_EQ(walk.take(1), Names{"!"});
  EXPECT_EQ(walk.take(3), (Names{"b.avi 0 0", "c.avi 0 0", " 0 0"}));
  // Switches are taken out before the length is judged.
  Walk switches(std::string(120, 'b') + ".avi /S2 /E3 /L1\n", true);
  // The name is 124 bytes, and the whole line with its switches is 136.
  EXPECT_EQ(switches.take(1), Names{std::string(120, 'b') + ".avi 2 3"});
}

TEST(ListFile, RewindStartsAgain) {
  // Two calls stop at s1.bmp, inside the sequence, so the rewind has to reset the sequence as well
  // as the place in the file.
  Walk walk("a.avi\ns?.bmp*1-3\n", true);
  walk.take(2);
  // walk() passes pointers to the same state objects that take() uses, so the reset is seen by the
  // next take().
  list_rewind(walk.walk());
  EXPECT_EQ(walk.take(2), (Names{"a.avi 0 0", "s1.bmp 0 0*"}));
}

TEST(ListFile, SoundDefaults) {
  // With both switches given, the numbers come through unchanged, 100 and 900; without switches
  // the range is 0 0, as for pictures.
  Walk walk("a.wav\nb.wav /S100 /E900\nt?.wav*3-4\n", true);
  EXPECT_EQ(walk.take(4, ListMode::kSound), (Names{"a.wav 0 0", "b.wav 100 900", "t3.wav 0 0*", "t4.wav 0 0*"}));
}

TEST(ListFile, NamesAndTemplates) {
  // The extension is matched without regard to case, and only when it ends the name, so
  // "clips.lst.avi" is no list.
  EXPECT_TRUE(is_list_name("clips.LST"));
  EXPECT_TRUE(is_list_name("frame??.tga*1-5"));
  EXPECT_FALSE(is_list_name("clips.lst.avi"));
  EXPECT_FALSE(is_list_name("clip"));
  char name[32];
  // Digits fill the question marks from the right, passing over other characters: 3 and 2 go
  // behind the b, and 1 goes in front of it.
  sequence_name(name, "a?b??", 123);
  EXPECT_STREQ(name, "a1b23");
  // Places left over after the last digit are filled with zeros.
  sequence_name(name, "x???", 7);
  EXPECT_STREQ(name, "x007");
}

}  // namespace
}  // namespace tov
