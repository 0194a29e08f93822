// The text report a tool sends to the window that started it ("/#" owner handle) when it
// ends: code 0x1234 and a NUL-terminated text whose terminator is counted.
#pragma once

#include <cstdint>
#include <string_view>

namespace tov::platform {

constexpr uint32_t kOwnerReportCode = 0x1234;

// Sends text to the owner's message channel without waiting for an answer, so a gone or
// busy owner never holds the tool up. Owner 0 means none. False when nothing was sent.
bool send_owner_report(uint64_t owner, uint64_t sender, std::string_view text);

}  // namespace tov::platform
