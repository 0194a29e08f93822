// Opening a document or a web address with the desktop's opener (xdg-open).
#pragma once

#include <string>

#include "platform/suite_internal.h"

// The maker's web site, under which lie all the pages the programs open (help, FAQ,
// version, the player's logo page): a name reserved for examples, as the suite has no
// site of its own.
#define TOV_MAKER_SITE "https://www.tovvideo.example"

namespace tov::platform {

// Starts the desktop's opener, found on $PATH, with target as its only argument (an
// argument vector, never a shell). Returns at once: a background thread reaps the opener
// when it ends. False when there is no opener or it cannot start.
TOV_SUITE_INTERNAL bool desktop_open(const std::string &target);

}  // namespace tov::platform
