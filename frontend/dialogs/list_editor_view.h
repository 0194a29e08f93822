// The list-file editor's window on FLTK.
#pragma once
#include <functional>
#include <string>
#include <vector>

class Fl_Window;

namespace tov::frontend {

class FrontUi;

// Runs the list-file editor as a modal window centred over owner (may be null) on the
// selected names, or on the name of a list file. The file choosers start in path; help shows the
// help page.
void run_list_editor(FrontUi &ui, const std::vector<std::string> &names, const std::string &path,
                     const std::function<void()> &help, Fl_Window *owner);

}  // namespace tov::frontend
