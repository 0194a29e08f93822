// The FLTK view of a tool dialog: builds the template's widgets, binds each to its
// control state by identifier and runs the form's commands, acting on their replies.
#pragma once
#include <string>

#include "frontend/dialogs/tool_form.h"
#include "frontend/front_ui.h"
#include "frontend/launcher.h"

namespace tov::frontend {

// What the view needs around it: the boxes, the desktop opener for the maker's pages,
// and the folder the choosers start in (and return to).
struct FormViewHost {
  FrontUi &ui;
  Launcher &launcher;
  const std::string &path;
};

// The identifier that Esc and the close box press.
constexpr int kCancelId = 2;

// Initialises form and runs it as a modal dialog centred over the first shown window.
// Before each command the widgets' values go into form.controls, afterwards the states
// come back to the widgets. Returns the identifier the dialog closed with.
int run_form_view(ToolForm &form, const FormViewHost &host);

}  // namespace tov::frontend
