// Internals of the status window that tests reach.
#pragma once

#include <cstdint>
#include <string>

namespace tov::core {

// "TOVSTATUS" and four letters: "A" plus bits 12-15, 8-11, 4-7 and 0-3 of the instance.
std::string status_class_name(uintptr_t instance);

// The private message a status window sends its owner when it is restored from an icon.
constexpr uint32_t kStatusRestoreCode = 0x900;

// Forgets every value of the status window (tests start each case afresh).
void status_reset();

}  // namespace tov::core
