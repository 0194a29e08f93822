// Internals of the dialog host that tests reach.
#pragma once

#include "platform/suite_internal.h"

namespace tov::core {

// The pixel size of the dialog font's average character, which dialog units divide:
// a quarter of its width across, an eighth of its height down.
constexpr int kDialogBaseWidth = 7;
constexpr int kDialogBaseHeight = 14;

TOV_SUITE_INTERNAL int dialog_units_x(int units);
TOV_SUITE_INTERNAL int dialog_units_y(int units);

// Forgets the host's process-wide values (filter, timer, last caption).
void dialog_host_reset();

}  // namespace tov::core
