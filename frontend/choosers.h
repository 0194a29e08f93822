// The file and folder choosers of the tool dialogs. Each starts in Path and leaves the
// current folder at Path afterwards; nullopt when the user cancels.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tov::frontend {

// The save chooser for an output type; the proposed name is name with the type's
// extension ("New_" in front when that is name itself).
std::optional<std::string> ChooseSaveName(const std::string &name, size_t output_type, const std::string &title,
                                          const std::string &path);

std::optional<std::string> ChooseFolder(const std::string &title, const std::string &path);

// The open chooser with the main window's filters, filter selected; with multiple, several
// files may be picked. One file gives its name (bare when it lies in Path), several give
// QuoteSelectedNames.
std::optional<std::string> ChooseOpenNames(size_t filter, bool multiple, const std::string &title,
                                           const std::string &path);

// Each file in double quotes followed by a blank, bare when its folder is path.
std::string QuoteSelectedNames(const std::vector<std::string> &files, const std::string &path);

}  // namespace tov::frontend
