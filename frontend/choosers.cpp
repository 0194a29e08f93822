// The choosers through FLTK's native file chooser.
#include "frontend/choosers.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "frontend/main_window.h"
#include "frontend/selection.h"

namespace tov::frontend {

namespace {

// "label\t{*.a,*.b}" from a label and ";"-separated patterns.
std::string chooser_filter(const char *label, const char *patterns) {
  std::string list = patterns;
  while (!list.empty() && list.back() == ';') list.pop_back();
  for (char &c : list)
    if (c == ';') c = ',';
  return std::string(label) + "\t{" + list + "}";
}

// Runs the chooser; the current folder goes back to path afterwards.
bool run(Fl_Native_File_Chooser &chooser, const std::string &title, const std::string &path) {
  chooser.title(title.c_str());
  if (!path.empty()) chooser.directory(path.c_str());
  const bool chosen = chooser.show() == 0;
  if (!path.empty() && ::chdir(path.c_str()) != 0)
    std::fprintf(stderr, "tovvideo: the folder %s cannot be entered\n", path.c_str());
  return chosen;
}

}  // namespace

std::optional<std::string> ChooseSaveName(const std::string &name, size_t output_type, const std::string &title,
                                          const std::string &path) {
  const OutputType &type = OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)];
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
  chooser.filter((chooser_filter(type.filter_label, type.patterns) + "\nAll files (*.*)\t*").c_str());
  chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::USE_FILTER_EXT);
  std::string proposed = ReplaceExtension(name, type.extension);
  if (equal_no_case(proposed, name)) proposed = DefaultOutputName(name, output_type);
  chooser.preset_file(proposed.c_str());
  if (!run(chooser, title, path)) return std::nullopt;
  return std::string(chooser.filename());
}

std::optional<std::string> ChooseFolder(const std::string &title, const std::string &path) {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  if (!run(chooser, title, path)) return std::nullopt;
  return std::string(chooser.filename());
}

std::optional<std::string> ChooseOpenNames(size_t filter, bool multiple, const std::string &title,
                                           const std::string &path) {
  Fl_Native_File_Chooser chooser(multiple ? Fl_Native_File_Chooser::BROWSE_MULTI_FILE
                                          : Fl_Native_File_Chooser::BROWSE_FILE);
  std::string filters;
  for (const auto &media : kMediaFilters) filters += chooser_filter(media.label, media.patterns) + '\n';
  chooser.filter(filters.c_str());
  chooser.filter_value(static_cast<int>(std::min(filter, kMediaFilterCount - 1)));
  if (!run(chooser, title, path)) return std::nullopt;
  std::vector<std::string> files;
  for (int i = 0; i < chooser.count(); ++i) files.emplace_back(chooser.filename(i));
  if (files.size() == 1) return StripFolder(files[0], path);
  return QuoteSelectedNames(files, path);
}

std::string QuoteSelectedNames(const std::vector<std::string> &files, const std::string &path) {
  std::string out;
  for (const auto &file : files) out += '"' + StripFolder(file, path) + "\" ";
  return out;
}

}  // namespace tov::frontend
