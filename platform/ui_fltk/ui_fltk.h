// The FLTK window back end of the user-interface layer (platform/ui.h).
#pragma once

namespace tov::platform {

// True when an X display can be opened. FLTK ends the program when it cannot open one,
// so this is asked before any FLTK call.
bool fltk_display_available();

// Registers the FLTK form as the window back end: it is made on first need (ui_form()),
// on that thread, which becomes the UI thread; with no display there is no window form.
void ui_use_fltk();

}  // namespace tov::platform
