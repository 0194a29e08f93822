// The list-file editor's window on FLTK.
#pragma once
#include <functional>
#include <string>

class Fl_Window;

namespace tov::frontend {

class FrontUi;

// Runs the list-file editor as a modal window centred over owner (may be null) on text: a
// selection, or the name of a list file. The file choosers start in path; help shows the
// help page.
void run_list_editor(FrontUi &ui, const std::string &text, const std::string &path, const std::function<void()> &help,
                     Fl_Window *owner);

}  // namespace tov::frontend
