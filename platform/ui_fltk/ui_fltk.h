// The FLTK window back end of the user-interface layer (platform/ui.h).
#pragma once

#include "platform/suite_internal.h"

namespace tov::platform {

// Registers the FLTK form as the window back end: it is made on first need (ui_form()),
// on that thread, which becomes the UI thread. Making it opens the display's one
// connection, kept for the life of the process; with no display there is no window form.
// Puts in the process's X handlers at once (x11_use_own_handlers).
TOV_SUITE_INTERNAL void ui_use_fltk();

}  // namespace tov::platform
