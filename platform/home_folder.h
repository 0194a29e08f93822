// The home folders of users, found as a shell finds them for a leading "~".
#pragma once
#include <string>
#include <string_view>

#include "platform/suite_internal.h"

namespace tov::platform {

// The home folder of the user running the program: $HOME when it is set and not empty,
// else the folder of the user's password entry; empty when neither gives one.
TOV_SUITE_INTERNAL std::string home_folder();

// The home folder of the user named user from the password entry; empty when there is
// no such user or the entry names no folder.
TOV_SUITE_INTERNAL std::string user_home_folder(std::string_view user);

}  // namespace tov::platform
