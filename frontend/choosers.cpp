// The choosers through FLTK's native file chooser, with FLTK's own chooser window.
#include "frontend/choosers.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "frontend/main_window.h"
#include "frontend/selection.h"

namespace tov::frontend {

namespace {

// The chooser shows each entry as "name (pattern)" and filters by the text between the
// parentheses, so the name must hold none and the pattern must be one the chooser reads:
// "*.{vmo,mrv,qt*}" for ";"-separated "*.vmo;*.mrv;*.qt*", "*" for "*.*".
std::string chooser_entry(const char *label, const char *patterns) {
  std::string name = label;
  const size_t open = name.find(" (");
  if (open != std::string::npos) name.erase(open);
  std::vector<std::string> extensions;
  std::string list = patterns;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string pattern = list.substr(start, end - start);
    if (pattern == "*.*") return name + "\t*";
    if (pattern.size() > 2) extensions.push_back(pattern.substr(2));
    start = end + 1;
  }
  std::string joined;
  for (const auto &extension : extensions) joined += (joined.empty() ? "" : ",") + extension;
  return name + (extensions.size() == 1 ? "\t*." + joined : "\t*.{" + joined + "}");
}

// Runs a chooser of type that setup has given its filters; the chosen files, the current
// folder back at path afterwards.
template <typename Setup>
std::optional<std::vector<std::string>> run(int type, const std::string &title, const std::string &path,
                                            Setup setup) {
  // FLTK's own chooser window keeps its size whatever the entries' length, so it stays
  // inside the screen; the desktop toolkit's one grows with the longest entry. The choice
  // is made when a chooser is made.
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Fl_Native_File_Chooser chooser(type);
  setup(chooser);
  chooser.title(title.c_str());
  if (!path.empty()) chooser.directory(path.c_str());
  const bool chosen = chooser.show() == 0;
  if (!path.empty() && ::chdir(path.c_str()) != 0)
    std::fprintf(stderr, "tovvideo: the folder %s cannot be entered\n", path.c_str());
  if (!chosen) return std::nullopt;
  std::vector<std::string> files;
  for (int i = 0; i < chooser.count(); ++i) files.emplace_back(chooser.filename(i));
  return files;
}

}  // namespace

ChooserFilters open_chooser_filters(size_t filter) {
  ChooserFilters filters;
  for (const auto &media : kMediaFilters) filters.entries.push_back(chooser_entry(media.label, media.patterns));
  filters.selected = static_cast<int>(std::clamp<size_t>(filter, 1, kMediaFilterCount) - 1);
  return filters;
}

ChooserFilters save_chooser_filters(size_t output_type) {
  const OutputType &type = OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)];
  return {{chooser_entry(type.filter_label, type.patterns), chooser_entry("All files (*.*)", "*.*")}, 0};
}

std::string ChooserFilters::text() const {
  std::string out;
  for (const auto &entry : entries) out += entry + '\n';
  return out;
}

std::optional<std::string> ChooseSaveName(const std::string &name, size_t output_type, const std::string &title,
                                          const std::string &path) {
  const OutputType &type = OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)];
  std::string proposed = ReplaceExtension(name, type.extension);
  if (equal_no_case(proposed, name)) proposed = DefaultOutputName(name, output_type);
  const auto files = run(Fl_Native_File_Chooser::BROWSE_SAVE_FILE, title, path, [&](Fl_Native_File_Chooser &chooser) {
    chooser.filter(save_chooser_filters(output_type).text().c_str());
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::USE_FILTER_EXT);
    chooser.preset_file(proposed.c_str());
  });
  if (!files || files->empty()) return std::nullopt;
  return files->front();
}

std::optional<std::string> ChooseFolder(const std::string &title, const std::string &path) {
  const auto files = run(Fl_Native_File_Chooser::BROWSE_DIRECTORY, title, path, [](Fl_Native_File_Chooser &) {});
  if (!files || files->empty()) return std::nullopt;
  return files->front();
}

std::optional<std::string> ChooseOpenNames(size_t filter, bool multiple, const std::string &title,
                                           const std::string &path) {
  const int type = multiple ? Fl_Native_File_Chooser::BROWSE_MULTI_FILE : Fl_Native_File_Chooser::BROWSE_FILE;
  const ChooserFilters filters = open_chooser_filters(filter);
  const auto files = run(type, title, path, [&](Fl_Native_File_Chooser &chooser) {
    chooser.filter(filters.text().c_str());
    chooser.filter_value(filters.selected);
  });
  if (!files || files->empty()) return std::nullopt;
  if (files->size() == 1) return StripFolder(files->front(), path);
  return QuoteSelectedNames(*files, path);
}

std::string QuoteSelectedNames(const std::vector<std::string> &files, const std::string &path) {
  std::string out;
  for (const auto &file : files) out += '"' + StripFolder(file, path) + "\" ";
  return out;
}

}  // namespace tov::frontend
