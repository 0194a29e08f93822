// The owner report: one datagram on the owner's message channel.
#include "platform/owner_report.h"

#include <vector>

#include "platform/message_channel.h"

namespace tov::platform {

bool send_owner_report(uint64_t owner, uint64_t sender, std::string_view text) {
  if (owner == 0) return false;
  std::vector<uint8_t> frame(text.begin(), text.end());
  frame.push_back(0);
  return channel_send(owner, sender, kOwnerReportCode, frame, nullptr, 0);
}

}  // namespace tov::platform
