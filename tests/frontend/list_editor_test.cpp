// The list-file editor's model: loading and saving (folders, CR LF, failures that keep
// the list and the old file), the editing commands, the sequence question on opening and
// adding, and closing.
#include "frontend/dialogs/list_editor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/temp_dir.h"
#include "frontend/choosers.h"
#include "frontend/fake_ui.h"
#include "frontend/selection.h"
#include "media/gfile/list_file.h"

namespace tov::frontend {
namespace {

using platform::UiAnswer;
using Entries = std::vector<std::string>;

void write_text(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read_text(const std::string &path) {
  const auto bytes = test::read_all(path);
  return {bytes.begin(), bytes.end()};
}

// A scratch folder that is the current folder while the test runs.
class ListEditorTest : public testing::Test {
 protected:
  ListEditorTest() : old_folder_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~ListEditorTest() override { std::filesystem::current_path(old_folder_); }

  std::string file(const std::string &name) const { return dir_.file(name); }
  std::string folder() const { return dir_.path().string() + "/"; }
  // The files in the scratch folder (to see that no temporary file is left behind).
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  ListEditor editor(ListChoosers choosers = {}) { return ListEditor(ui_, std::move(choosers)); }
  // An editor on a list file holding text.
  ListEditor loaded(const std::string &text, const std::string &name = "list.lst") {
    write_text(file(name), text);
    ListEditor result = editor();
    result.open({file(name)});
    return result;
  }

  test::TempDir dir_;
  std::filesystem::path old_folder_;
  test::FakeUi ui_;
};

TEST_F(ListEditorTest, RoundTripKeepsEmptyAndCommentLinesAndWritesCrLf) {
  const std::string here = folder();
  // The same folder in other letters is another folder here, so that name stays whole.
  std::string other_case = here;
  for (char &c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_text(file("list.lst"), "intro.vmo /S10\n\n# scenes\n" + here + "a.avi\n/elsewhere/b.avi /L2\n  c.bmp\n" +
                                   other_case + "d.avi\n");
  ListEditor list = editor();
  list.open({file("list.lst")});
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_EQ(list.title(), "List file editor - " + file("list.lst"));
  EXPECT_EQ(list.list_folder(), here);
  EXPECT_FALSE(list.changed());
  EXPECT_EQ(list.selected(), 0);
  const Entries expected{"intro.vmo /S10", "", "# scenes", "a.avi", "/elsewhere/b.avi /L2", "  c.bmp",
                         other_case + "d.avi"};
  EXPECT_EQ(list.entries(), expected);

  ASSERT_TRUE(list.save());
  const std::string saved = here + "intro.vmo /S10\r\n\r\n# scenes\r\n" + here + "a.avi\r\n/elsewhere/b.avi /L2\r\n  " +
                            here + "c.bmp\r\n" + other_case + "d.avi\r\n";
  EXPECT_EQ(read_text(file("list.lst")), saved);
  EXPECT_FALSE(list.changed());
  ListEditor again = editor();
  again.open({file("list.lst")});
  EXPECT_EQ(again.entries(), expected);
  ASSERT_TRUE(again.save());
  EXPECT_EQ(read_text(file("list.lst")), saved);
  EXPECT_EQ(files(), std::set<std::string>{"list.lst"});
}

TEST_F(ListEditorTest, FolderGoesOnlyInFrontOfBareNames) {
  struct Case {
    const char *entry;
    std::string written;  // "@" stands for the list folder
  } cases[] = {
      {"a.bmp", "@a.bmp"},
      {"clip.avi /S10 /E20 /L3", "@clip.avi /S10 /E20 /L3"},
      {"frame????.bmp*1-50 /L2", "@frame????.bmp*1-50 /L2"},
      {"  lead.bmp", "  @lead.bmp"},
      {"", ""},
      {"   ", "   "},
      {"#comment", "#comment"},
      {"  # indented comment", "  # indented comment"},
      {" /L3", " /L3"},
      {"/abs/x.avi", "/abs/x.avi"},
      {"sub/x.avi", "sub/x.avi"},
      // Only "/" separates folders: "\\" and ":" are characters of a bare name.
      {"sub\\x.avi", "@sub\\x.avi"},
      {"c:x.avi /L2", "@c:x.avi /L2"},
      // The folder goes in front of the name, after switches written first and inside the
      // quotes of a quoted name.
      {"/S3 clip.avi", "/S3 @clip.avi"},
      {"/E5 /m/s4/clip.mrv", "/E5 /m/s4/clip.mrv"},
      {"/tmp /E2", "/tmp /E2"},
      {"\"q b.avi\" /L2", "\"@q b.avi\" /L2"},
      {"\"clip.avi\"/E20", "\"@clip.avi\"/E20"},
      {"\"#c.wav\"", "\"@#c.wav\""},
      {"./#b.wav", "./#b.wav"},
  };
  std::string text;
  for (const auto &c : cases) text += std::string(c.entry) + "\n";
  // Loaded here, saved into another folder: bare names keep the folder they were loaded from.
  write_text(file("list.lst"), text);
  std::filesystem::create_directory(file("other"));
  ListEditor list(ui_, {[&](const std::string &) { return std::optional<std::string>(file("other/moved.lst")); }, {}});
  list.open({file("list.lst")});
  ASSERT_TRUE(list.save_as());
  EXPECT_EQ(list.list_folder(), folder());
  std::string expected;
  for (const auto &c : cases) {
    std::string line = c.written;
    if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, folder());
    expected += line + "\r\n";
  }
  EXPECT_EQ(read_text(file("other/moved.lst")), expected);
  EXPECT_EQ(list.title(), "List file editor - " + file("other/moved.lst"));
}

TEST_F(ListEditorTest, EntryLongerThanTheReaderTakesWarns) {
  const std::string name(kListNameMax - folder().size() + 1, 'n');
  ListEditor list = loaded(name + " /S5\n# " + std::string(200, 'c') + "\n");
  ASSERT_TRUE(list.save());
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].caption, "Notice...");
  // The notice says what the reader does with it: it fails the whole list.
  EXPECT_EQ(ui_.shown[0].text, "The list entry \"" + folder() + name +
                                   " /S5\" is longer than the 127 characters the list reader takes for a name: it "
                                   "refuses the entry, and the whole list will not open.");
  // One byte shorter is taken.
  ui_.shown.clear();
  list = loaded(name.substr(1) + " /S5\n");
  ASSERT_TRUE(list.save());
  EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(ListEditorTest, FailedLoadIsReported) {
  ListEditor list = editor();
  list.open({file("missing.lst")});
  ASSERT_EQ(ui_.texts(), Entries{"The list file \"" + file("missing.lst") + "\" cannot be opened."});
  EXPECT_TRUE(list.entries().empty());
  EXPECT_EQ(list.selected(), -1);
  EXPECT_TRUE(list.list_name().empty());
  EXPECT_EQ(list.title(), "List file editor - Untitled.lst");
}

// Writes beyond a few bytes fail with EFBIG while it lives (SIGXFSZ ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_ = nullptr;
};

TEST_F(ListEditorTest, FailedSaveReportsAndKeepsListAndOldFile) {
  const std::string old_text = "a.bmp\r\nb.bmp\r\n";
  ListEditor list = loaded(old_text);
  list.duplicate();
  const Entries edited{"a.bmp", "a.bmp", "b.bmp"};
  {
    FileSizeLimit limit(8);
    EXPECT_FALSE(list.save());
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].text,
              "The list file \"" + file("list.lst") + "\" could not be saved; the list is kept as it is.");
    EXPECT_EQ(list.entries(), edited);
    EXPECT_TRUE(list.changed());
    // Yes on closing saves, fails again, and the dialog stays open.
    ui_.answers = {UiAnswer::yes};
    EXPECT_FALSE(list.close());
    EXPECT_EQ(ui_.shown[1].caption, "Save?");
    EXPECT_EQ(ui_.shown[2].caption, "Notice...");
  }
  EXPECT_EQ(read_text(file("list.lst")), old_text);
  EXPECT_EQ(files(), std::set<std::string>{"list.lst"});
  EXPECT_EQ(list.entries(), edited);

  // Save As into a folder that does not exist keeps the old name too.
  list = ListEditor(ui_, {[&](const std::string &) { return std::optional<std::string>(file("none/x.lst")); }, {}});
  list.open({file("list.lst")});
  EXPECT_FALSE(list.save_as());
  EXPECT_EQ(list.list_name(), file("list.lst"));
  EXPECT_EQ(list.title(), "List file editor - " + file("list.lst"));
}

// The questions asked while the object lives, as the library's plain boxes put them on
// standard error; standard input reads nothing, so each is answered with its default.
class PlainQuestions {
 public:
  PlainQuestions() : input_(::dup(STDIN_FILENO)), nothing_(::open("/dev/null", O_RDONLY)) {
    ::dup2(nothing_, STDIN_FILENO);
    testing::internal::CaptureStderr();
  }
  ~PlainQuestions() {
    if (!taken_) testing::internal::GetCapturedStderr();
    ::dup2(input_, STDIN_FILENO);
    ::close(input_);
    ::close(nothing_);
  }
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  int input_, nothing_;
  bool taken_ = false;
};

// "Save As..." on what the save chooser makes of the name chosen in it: a file that is
// there is written over only after the question (No, the default, here), and a name that
// cannot be a file (one byte too long once ".lst" is behind it) gets no question but the
// save's own notice.
TEST_F(ListEditorTest, SaveAsAsksOnlyAboutAFileThatIsThere) {
  size_t list_row = 0;
  while (std::string_view(OutputTypeTable[list_row].extension) != "lst") ++list_row;
  const std::string too_long = file(std::string(252, 'n') + ".lst");
  const struct {
    std::string chosen;
    bool asked;  // about kept.lst
    std::string list_name, notice;
  } cases[] = {
      {"new", false, file("new.lst"), ""},
      {"kept", true, file("list.lst"), ""},
      {std::string(252, 'n'), false, file("list.lst"),
       "The list file \"" + too_long + "\" could not be saved; the list is kept as it is."},
  };
  for (const auto &c : cases) {
    write_text(file("kept.lst"), "kept\r\n");
    write_text(file("list.lst"), "a.bmp\r\n");
    std::filesystem::remove(file("new.lst"));
    ListEditor list(ui_, {[&](const std::string &) { return taken_save_name(file(c.chosen), list_row); }, {}});
    list.open({file("list.lst")});
    ui_.shown.clear();
    PlainQuestions questions;
    EXPECT_EQ(list.save_as(), c.list_name != file("list.lst")) << c.chosen;
    const std::string asked = questions.take();
    EXPECT_EQ(asked, c.asked ? "File " + file("kept.lst") + " exists, overwrite? No.\n" : "") << c.chosen;
    EXPECT_EQ(ui_.texts(), c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice})
        << c.chosen;
    EXPECT_EQ(list.list_name(), c.list_name) << c.chosen;
    EXPECT_EQ(read_text(file("kept.lst")), "kept\r\n") << c.chosen;
    std::set<std::string> expected{"list.lst", "kept.lst"};
    if (c.list_name == file("new.lst")) expected.insert("new.lst");
    EXPECT_EQ(files(), expected) << c.chosen;
  }
}

TEST_F(ListEditorTest, SaveKeepsThePermissionsOfTheOldFile) {
  ListEditor list = loaded("a.bmp\n");
  std::filesystem::permissions(file("list.lst"), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write |
                                                     std::filesystem::perms::group_read);
  ASSERT_TRUE(list.save());
  EXPECT_EQ(std::filesystem::status(file("list.lst")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

TEST_F(ListEditorTest, CommandsTable) {
  enum Command { kRemove, kDuplicate, kUp, kDown, kStart, kEnd, kLoops };
  struct Case {
    const char *what;
    Entries entries;
    int selected;
    Command command;
    std::string value;  // for the fields
    Entries expected;
    int expected_selected;
    bool changed;
  } cases[] = {
      {"remove keeps the position", {"a", "b", "c"}, 1, kRemove, "", {"a", "c"}, 1, true},
      {"remove of the last moves up", {"a", "b", "c"}, 2, kRemove, "", {"a", "b"}, 1, true},
      {"remove of the only entry", {"a"}, 0, kRemove, "", {}, -1, true},
      {"remove on an empty list", {}, -1, kRemove, "", {}, -1, false},
      {"duplicate inserts in front", {"a", "b /L2"}, 1, kDuplicate, "", {"a", "b /L2", "b /L2"}, 1, true},
      {"up swaps with the one above", {"a", "b", "c"}, 2, kUp, "", {"a", "c", "b"}, 1, true},
      {"up on the first does nothing", {"a", "b"}, 0, kUp, "", {"a", "b"}, 0, false},
      {"down swaps with the one below", {"a", "b", "c"}, 0, kDown, "", {"b", "a", "c"}, 1, true},
      {"down on the last does nothing", {"a", "b"}, 1, kDown, "", {"a", "b"}, 1, false},
      {"loops appended after start", {"intro.vmo /S10"}, 0, kLoops, "3", {"intro.vmo /S10 /L3"}, 0, true},
      {"cleared start goes", {"intro.vmo /S10 /L3"}, 0, kStart, "", {"intro.vmo /L3"}, 0, true},
      {"switches rewritten in order", {"x /L2 /E9 /s4"}, 0, kEnd, "7", {"x /S4 /E7 /L2"}, 0, true},
      {"field trimmed and cut", {"x"}, 0, kStart, " 12345678901234567890123456789012345 ",
       {"x /S1234567890123456789012345678901"}, 0, true},
      {"fields on an empty list", {}, -1, kStart, "5", {}, -1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (const auto &entry : c.entries) text += entry + "\n";
    ListEditor list = loaded(text);
    list.select(c.selected);
    ASSERT_EQ(list.selected(), c.selected);
    ListFields fields = list.fields();
    switch (c.command) {
      case kRemove: list.remove(); break;
      case kDuplicate: list.duplicate(); break;
      case kUp: list.move_up(); break;
      case kDown: list.move_down(); break;
      case kStart: fields.start = c.value; list.set_fields(fields); break;
      case kEnd: fields.end = c.value; list.set_fields(fields); break;
      case kLoops: fields.loops = c.value; list.set_fields(fields); break;
    }
    EXPECT_EQ(list.entries(), c.expected);
    EXPECT_EQ(list.selected(), c.expected_selected);
    EXPECT_EQ(list.changed(), c.changed);
  }
}

TEST_F(ListEditorTest, FieldsShowTheSelectedEntrysNumbers) {
  ListEditor list = loaded("a.avi /S10 /E20 /L3\nb.avi /L2\nx/sounds/c.avi\n");
  EXPECT_EQ(list.fields(), (ListFields{"10", "20", "3"}));
  list.select(1);
  EXPECT_EQ(list.fields(), (ListFields{"", "", "2"}));
  // A folder that merely starts with a switch letter is no switch.
  list.select(2);
  EXPECT_EQ(list.fields(), ListFields{});
  list.set_fields({"", "", "4"});
  EXPECT_EQ(list.entries()[2], "x/sounds/c.avi /L4");
  list.select(7);
  EXPECT_EQ(list.selected(), 2);
  // Values show as written ("010" is not "10"); the first of a letter counts.
  ListEditor written = loaded("a.avi /S010 /e-05 /L2 /L3\n");
  EXPECT_EQ(written.fields(), (ListFields{"010", "-05", "2"}));
}

TEST_F(ListEditorTest, SwitchesAreReadOnlyAfterTheName) {
  // Folders and names that read like switches stay part of the name, while switches
  // written first still count; End set to 10 is written after the name with the other
  // values kept.
  struct Case {
    const char *entry;
    ListFields fields;
    const char *with_end;
  } cases[] = {
      {"/m/s4/clip.mrv", {}, "/m/s4/clip.mrv /E10"},
      {"/m/e10/clip.mrv /S4", {"4", "", ""}, "/m/e10/clip.mrv /S4 /E10"},
      {"l3/clip.mrv /L2", {"", "", "2"}, "l3/clip.mrv /E10 /L2"},
      {"/m/S1x/clip.mrv", {}, "/m/S1x/clip.mrv /E10"},
      {"/m/my clips/s4/a b.mrv /S7 /L2", {"7", "", "2"}, "/m/my clips/s4/a b.mrv /S7 /E10 /L2"},
      {"s4/clip.mrv /S4/E2", {"4", "2", ""}, "s4/clip.mrv /S4 /E10"},
      {"\"/m/s4/a /L5 b.mrv\" /E3", {"", "3", ""}, "\"/m/s4/a /L5 b.mrv\" /E10"},
      {"\"/m/e10/a b.mrv\"", {}, "\"/m/e10/a b.mrv\" /E10"},
      {" /L3", {"", "", "3"}, " /E10 /L3"},
      {"/S3 clip.mrv", {"3", "", ""}, "clip.mrv /S3 /E10"},
      {" /E5 /L2 a b.mrv", {"", "5", "2"}, "a b.mrv /E10 /L2"},
      {"/S3/x clip.mrv", {}, "/S3/x clip.mrv /E10"},
      {"/E5 /L2 /m/s4/clip.mrv", {"", "5", "2"}, "/m/s4/clip.mrv /E10 /L2"},
      {"/tmp /E2", {"", "2", ""}, "/tmp /E10"},
      {"\"clip.mrv\"/E20", {"", "20", ""}, "\"clip.mrv\" /E10"},
      {"clip.flc/S3", {"3", "", ""}, "clip.flc /S3 /E10"},
      {"none.flc/S3", {}, "none.flc/S3 /E10"},
  };
  write_text(file("clip.flc"), "x");  // in the current folder, so "/S3" glued to it is a switch
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    ListEditor list = loaded(std::string(c.entry) + "\n");
    EXPECT_EQ(list.fields(), c.fields);
    ListFields fields = list.fields();
    fields.end = "10";
    list.set_fields(fields);
    EXPECT_EQ(list.entries(), Entries{c.with_end});
    EXPECT_EQ(list.fields(), fields);
  }
}

TEST_F(ListEditorTest, EveryListShapeSurvivesOpenAndSave) {
  // Lines as written by hand, each naming a file with its folder ("@"); the editor shows
  // names of its own folder bare and writes the same bytes back. A name that would read
  // as a comment, or as a switch glued to another name, without its folder keeps it.
  write_text(file("clip.flc"), "x");
  const struct {
    const char *line;
    const char *shown;
  } cases[] = {
      {"@clip.avi /S10 /E20 /L3", "clip.avi /S10 /E20 /L3"},
      {"/E5 /L2 @s4/clip.mrv /S7", "/E5 /L2 @s4/clip.mrv /S7"},
      {"/S3 @clip.avi", "/S3 clip.avi"},
      {"/tmp /E2", "/tmp /E2"},
      {"\"@clip.avi\"/E20", "\"clip.avi\"/E20"},
      {"\"@s4/c8.flc\" /L2", "\"@s4/c8.flc\" /L2"},
      {"\"@a b.avi\" /L2", "\"a b.avi\" /L2"},
      {"@clip.flc/S3", "clip.flc/S3"},
      {"@none.flc/S3", "@none.flc/S3"},
      {"@#a.wav /L2", "@#a.wav /L2"},
      {"@# /E2/E2", "@# /E2/E2"},
      {"\"@#c.wav\" /L2", "\"#c.wav\" /L2"},
      {"# a comment /L3", "# a comment /L3"},
      {"/L2 # a comment", "/L2 # a comment"},
  };
  const auto with_folder = [this](std::string text) {
    if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder());
    return text;
  };
  std::string text;
  Entries shown;
  for (const auto &c : cases) {
    text += with_folder(c.line) + "\r\n";
    shown.push_back(with_folder(c.shown));
  }
  ListEditor list = loaded(text);
  EXPECT_EQ(list.entries(), shown);
  ASSERT_TRUE(list.save());
  EXPECT_EQ(read_text(file("list.lst")), text);
}

TEST_F(ListEditorTest, ExistingNamesInTheRootFolderAreNoSwitches) {
  // Right in the root folder a name's first word holds no other "/": what exists there is
  // a name, with the switches behind it. The lookup says what exists.
  const EntryLookup root = [](const std::string &name) {
    if (name == "/s4x") return EntryKind::kFile;
    return name == "/my clips" ? EntryKind::kFolder : EntryKind::kNone;
  };
  for (const std::string name : {"/s4x", "/my clips/s4/a.avi"}) {
    SCOPED_TRACE(name);
    write_text(file("list.lst"), name + " /E2\r\n");
    ListEditor list(ui_, {}, root);
    list.open({file("list.lst")});
    EXPECT_EQ(list.fields(), (ListFields{"", "2", ""}));
    list.set_fields({"", "10", ""});
    EXPECT_EQ(list.entries(), Entries{name + " /E10"});
  }
}

TEST_F(ListEditorTest, AddedFileStartingWithHashIsNoComment) {
  write_text(file("list.lst"), "");
  ListEditor list(ui_, {{}, [] { return std::optional<Entries>({"#a.wav"}); }});
  list.open({file("list.lst")});
  list.add();
  EXPECT_EQ(list.entries(), Entries{folder() + "#a.wav"});
  ASSERT_TRUE(list.save());
  EXPECT_EQ(read_text(file("list.lst")), folder() + "#a.wav\r\n");
}

TEST_F(ListEditorTest, LinesWithANulLoadAndSaveToTheSameBytes) {
  // The text of a line ends at a NUL byte; its line end there goes with it.
  const struct {
    std::string text;
    std::string saved;  // "@" stands for the folder
  } cases[] = {
      {std::string("a\r\0b\r\n", 6), "@a\r\n"},
      {std::string("a\r\r\0\r\n", 6), "@a\r\n"},
      {std::string("a /L2\r\0\r\n", 9), "@a /L2\r\n"},
      {std::string("a\n\0b\r\n", 6), "@a\r\n\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string saved = c.saved;
    saved.replace(saved.find('@'), 1, folder());
    ListEditor list = loaded(c.text);
    ASSERT_TRUE(list.save());
    EXPECT_EQ(read_text(file("list.lst")), saved);
    ListEditor again = editor();
    again.open({file("list.lst")});
    ASSERT_TRUE(again.save());
    EXPECT_EQ(read_text(file("list.lst")), saved);
  }
}

class SequenceListTest : public ListEditorTest {
 protected:
  SequenceListTest() {
    for (int i = 1; i <= 50; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%04d.bmp", i);
      write_text(file(name), "x");
      frames_.push_back(name);
    }
  }
  // The frames as a selection, in reverse so that sorting shows.
  Entries selection() const { return Entries(frames_.rbegin(), frames_.rend()); }
  Entries frames_;
};

TEST_F(SequenceListTest, OpeningAsksOnceForTheWholeSelection) {
  for (const UiAnswer answer : {UiAnswer::yes, UiAnswer::no}) {
    SCOPED_TRACE(answer == UiAnswer::yes ? "yes" : "no");
    ui_.shown.clear();
    ui_.answers = {answer};
    ListEditor list = editor();
    list.open(selection());
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].caption, "Treat as sequence?");
    EXPECT_EQ(list.entries(), answer == UiAnswer::yes ? Entries{"frame????.bmp*1-50"} : frames_);
    EXPECT_TRUE(list.changed());
    EXPECT_EQ(list.title(), "List file editor - Untitled.lst");
    EXPECT_EQ(list.list_folder(), folder());
    EXPECT_EQ(list.selected(), 0);
  }
}

TEST_F(SequenceListTest, AddAsksOnceAndTakesNamesAgainstTheListFolder) {
  // A list from a sub folder; the chooser picks files of the current folder.
  std::filesystem::create_directory(file("lists"));
  write_text(file("lists/l.lst"), "old.avi\r\n");
  int asked_to_choose = 0;
  Entries chosen = selection();
  ListEditor list(ui_, {{}, [&] {
                          ++asked_to_choose;
                          return std::optional<Entries>(chosen);
                        }});
  list.open({file("lists/l.lst")});
  ui_.answers = {UiAnswer::no};
  list.add();
  EXPECT_EQ(asked_to_choose, 1);
  EXPECT_EQ(ui_.shown.size(), 1u);
  ASSERT_EQ(list.entries().size(), 51u);
  EXPECT_EQ(list.entries()[0], "old.avi");
  EXPECT_EQ(list.entries()[1], folder() + "frame0001.bmp");
  EXPECT_EQ(list.entries()[50], folder() + "frame0050.bmp");
  EXPECT_TRUE(list.changed());

  ui_.answers = {UiAnswer::yes};
  chosen = {"frame0002.bmp"};
  list.add();
  EXPECT_EQ(list.entries().back(), folder() + "frame????.bmp*1-50");
  // Names in the list's own folder stay bare.
  std::filesystem::current_path(file("lists"));
  chosen = {"x.avi", "y.avi"};
  list.add();
  EXPECT_EQ(list.entries().back(), "y.avi");
  chosen.clear();
  list.add();
  EXPECT_EQ(list.entries().back(), "y.avi");
}

TEST_F(ListEditorTest, ClosingAsksOnlyAboutChanges) {
  // Unchanged: nothing is asked.
  ListEditor list = loaded("a.bmp\n");
  EXPECT_TRUE(list.close());
  EXPECT_TRUE(ui_.shown.empty());

  // A new list always asks; cancel and a cancelled name choice keep the dialog open.
  int chooser_calls = 0;
  std::optional<std::string> chosen;
  list = ListEditor(ui_, {[&](const std::string &proposed) {
                            ++chooser_calls;
                            EXPECT_EQ(proposed, folder() + "untitled");
                            return chosen;
                          },
                          {}});
  list.open({});
  EXPECT_TRUE(list.entries().empty());
  ui_.answers = {UiAnswer::cancel};
  EXPECT_FALSE(list.close());
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].caption, "Save?");
  EXPECT_EQ(ui_.shown[0].text, "You have changed this list file, would you like to save it?");
  ui_.answers = {UiAnswer::yes};
  EXPECT_FALSE(list.close());
  EXPECT_EQ(chooser_calls, 1);
  chosen = file("new.lst");
  ui_.answers = {UiAnswer::yes};
  EXPECT_TRUE(list.close());
  EXPECT_EQ(read_text(file("new.lst")), "");
  EXPECT_FALSE(list.changed());
  list.duplicate();
  list.open({"b.bmp"});
  ui_.answers = {UiAnswer::no};
  EXPECT_TRUE(list.close());
  EXPECT_FALSE(std::filesystem::exists(file("untitled")));
}

}  // namespace
}  // namespace tov::frontend
