// Taking the selection text apart and building names from it.
#include "frontend/selection.h"

#include <algorithm>

namespace tov::frontend {

namespace {

// Bytes up to the space count as blank, so tabs, line breaks and zero bytes do too. The cast keeps
// the bytes of UTF-8 letters, negative where char is signed, from counting.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// A result of 0 means that name has no folder part; StripFolder relies on this. "/a" gives 1.
size_t file_name_start(std::string_view name) {
  const size_t last = name.rfind('/');
  return last == std::string_view::npos ? 0 : last + 1;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Reads the name at pos and moves pos to the next one; false, with name untouched, when only
// blanks are left. An unquoted name takes the whole rest of the text, spaces included: "a.avi" b
// c.avi, with the first name quoted, gives a.avi and then b c.avi.
bool NextSelectedName(std::string_view text, size_t &pos, std::string &name) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos >= text.size()) return false;
  if (text[pos] == '"') {
    const size_t close = text.find('"', pos + 1);
    // Without a closing quote the name runs to the end of the text. An empty pair of quotes still
    // gives a name, an empty one.
    const size_t end = close == std::string_view::npos ? text.size() : close;
    name.assign(text.substr(pos + 1, end - pos - 1));
    pos = close == std::string_view::npos ? text.size() : close + 1;
  } else {
    size_t end = text.size();
    while (end > pos && is_blank(text[end - 1])) --end;
    name.assign(text.substr(pos, end - pos));
    pos = text.size();
  }
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return true;
}

std::vector<std::string> selected_names(std::string_view text) {
  std::vector<std::string> names;
  size_t pos = 0;
  std::string name;
  while (NextSelectedName(text, pos, name)) names.push_back(name);
  return names;
}

// One name stays bare, since NextSelectedName reads unquoted text to its end; several are quoted
// to keep them apart. No names give an empty text.
std::string selection_text(const std::vector<std::string> &names) {
  if (names.size() == 1) return names[0];
  std::string text;
  for (const auto &name : names) {
    if (!text.empty()) text += ' ';
    text += '"' + name + '"';
  }
  return text;
}

bool name_is_quotable(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '"' || byte < 32 || byte == 127;
  });
}

// Each control byte becomes one "?", so the length stays the same and UTF-8 letters pass
// unchanged.
std::string row_text(std::string name) {
  for (char &c : name)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = '?';
  return name;
}

std::string unquotable_text(const std::string &name) {
  return "The name \"" + row_text(name) +
         "\" holds a double quote or a control character and cannot be passed to a tool.";
}

std::vector<std::string> passable_names(FrontUi &ui, const std::vector<std::string> &names) {
  std::vector<std::string> kept;
  for (const auto &name : names) {
    if (name_is_quotable(name))
      kept.push_back(name);
    else
      ui.notice(unquotable_text(name));
  }
  return kept;
}

// Goes through passable_names so that each refused name gets its notice, not just the first. An
// empty list passes.
bool check_quotable(FrontUi &ui, const std::vector<std::string> &names) {
  return passable_names(ui, names).size() == names.size();
}

// Searching backwards finds the last dot and stops at "/", so a dot in a folder's name is not
// taken: "a.tar.gz" gives 5, "/a.b/c" gives its size, 6.
size_t ExtensionOrEnd(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] == '/') break;
    if (name[i - 1] == '.') return i - 1;
  }
  return name.size();
}

// The result includes the dot, is empty without an extension, and points into name's own
// characters.
std::string_view name_extension(std::string_view name) { return name.substr(ExtensionOrEnd(name)); }

bool extension_is(std::string_view extension, std::initializer_list<std::string_view> choices) {
  return std::any_of(choices.begin(), choices.end(), [&](std::string_view c) { return equal_no_case(extension, c); });
}

bool is_list_file_name(std::string_view name) { return extension_is(name_extension(name), {".lst", ".list"}); }

// Only a file directly in folder loses its path; one in a subfolder keeps it whole. Trailing
// slashes are dropped before comparing, so folder "/" becomes empty and matches "/x.avi", giving
// "x.avi".
std::string StripFolder(std::string_view name, std::string_view folder) {
  const size_t start = file_name_start(name);
  if (start == 0) return std::string(name);
  std::string_view name_folder = name.substr(0, start - 1);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (name_folder == folder) return std::string(name.substr(start));
  return std::string(name);
}

// Drops character along with the digits right after it: "a#12b#c" with '#' gives "abc".
std::string RemoveCharNumbers(std::string_view text, char character) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != character) {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
  }
  return out;
}

std::string QuoteName(std::string_view name) { return '"' + std::string(name) + '"'; }

std::string ReplaceExtension(std::string_view name, std::string_view extension) {
  return std::string(name.substr(0, ExtensionOrEnd(name))) + '.' + std::string(extension);
}

// The output_type of DefaultOutputName is an index into this table, so the order matters. The
// extensions have no dot because ReplaceExtension adds it.
const OutputType OutputTypeTable[kOutputTypeCount] = {
    {"Vemo Video files (*.vmo)", "*.vmo", "vmo"},   {"Morvel Video files (*.mrv)", "*.mrv", "mrv"},
    {"List files (*.lst)", "*.lst;*.list", "lst"},  {"AVI files (*.avi)", "*.avi", "avi"},
    {"WAV files (*.wav)", "*.wav", "wav"},          {"FLC files (*.flc)", "*.flc", "flc"},
    {"BMP files (*.bmp)", "*.bmp", "bmp"},          {"GIF files (*.gif)", "*.gif", "gif"},
    {"JPG files (*.jpg)", "*.jpg", "jpg"},          {"TGA files (*.tga)", "*.tga", "tga"},
    {"TIFF files (*.tif*)", "*.tif;*.tiff", "tif"}, {"PCX files (*.pcx)", "*.pcx", "pcx"},
    {"PNG files (*.png)", "*.png", "png"},          {"EXE files (*.exe)", "*.exe", "exe"},
};

std::string DefaultOutputName(std::string_view name, size_t output_type) {
  std::string out = ReplaceExtension(name, OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)].extension);
  std::erase(out, '?');
  // A proposal that differs from the input at most in case would name the input itself, so
  // "/a/CLIP.AVI" with type 3 gives "/a/New_CLIP.AVI".
  if (!equal_no_case(out, name)) return out;
  std::string kept(name);
  kept.insert(file_name_start(kept), "New_");
  return kept;
}

// A null batch means that several files are refused without the question. *batch is only ever set
// to true, so the caller must clear it first.
std::optional<std::string> CheckSingleSelection(FrontUi &ui, const std::vector<std::string> &names, bool *batch) {
  if (names.empty()) {
    ui.notice("You haven't highlighted a file.");
    return std::nullopt;
  }
  if (names.size() > 1) {
    if (batch) {
      const auto answer = ui.ask("Batch process?",
                                 "You have selected multiple files, do you want to batch process them one by one "
                                 "into separate output files?",
                                 platform::UiButtons::yes_no_cancel);
      if (answer == platform::UiAnswer::yes) {
        *batch = true;
        return names[0];
      }
      // Cancel ends without a further message, while "no" goes on to the notice below.
      if (answer == platform::UiAnswer::cancel) return std::nullopt;
    }
    ui.notice(
        "You must only highlight a single file. If you want to process all of the selected files into one output "
        "file, then create a list file first.");
    return std::nullopt;
  }
  return names[0];
}

void FrontUi::notice(const std::string &text) { box(platform::ui_message_box(kNoticeCaption, text.c_str(), true)); }

platform::UiAnswer FrontUi::ask(const char *caption, const std::string &text, platform::UiButtons buttons) {
  platform::UiBox question = platform::ui_question_box(caption, text.c_str(), false);
  question.buttons = buttons;
  return box(question);
}

}  // namespace tov::frontend
