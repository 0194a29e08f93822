// Fuzz target of the message-channel receiver: the input after its first byte is one
// datagram, as another process of the user could send it, to a receiver that then
// answers it when the sender waits. Byte 0 bit 0: the sender has an address to answer to.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/message_channel.h"

namespace {

tov::platform::ChannelReceiver *receiver() {
  static const std::unique_ptr<tov::platform::ChannelReceiver> instance = [] {
    const char *folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/tov_channel_fuzz_" +
                             std::to_string(getpid());
    return tov::platform::ChannelReceiver::open_path(path);
  }();
  return instance.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tov::platform::ChannelReceiver *r = receiver();
  if (r == nullptr || size < 1) return 0;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if ((data[0] & 1) != 0) {
    // An address of its own (chosen by the system) for the answer.
    const sockaddr_un unnamed{AF_UNIX, {}};
    bind(fd, reinterpret_cast<const sockaddr *>(&unnamed), sizeof(sa_family_t));
  }
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, r->path().c_str(), r->path().size() + 1);
  if (sendto(fd, data + 1, size - 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
      static_cast<ssize_t>(size - 1)) {
    tov::platform::ChannelMessage message;
    if (r->receive(message, 5)) {
      if (message.data.size() > tov::platform::kChannelMaxData) __builtin_trap();
      r->answer(message, 7);
      uint8_t answer[64];
      recv(fd, answer, sizeof answer, MSG_DONTWAIT);
    }
  }
  // Whatever the receiver left (a datagram it had no time for) is dropped, so that the
  // next run starts with an empty queue.
  uint8_t rest[16];
  while (recv(r->fd(), rest, sizeof rest, MSG_DONTWAIT) >= 0) {
  }
  close(fd);
  return 0;
}
