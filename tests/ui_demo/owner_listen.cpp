// A test owner: receives one message on a handle's channel and prints its code and its
// bytes (C escapes for control bytes) on standard output. owner_listen handle timeout_ms
#include <cstdio>
#include <cstdlib>

#include "platform/message_channel.h"

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  auto receiver = tov::platform::ChannelReceiver::open(std::strtoull(argv[1], nullptr, 10));
  if (receiver == nullptr) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  tov::platform::ChannelMessage message;
  if (!receiver->receive(message, std::atoi(argv[2]))) return 1;
  std::printf("code %#x: ", message.code);
  for (uint8_t byte : message.data) {
    if (byte >= 32 && byte < 127) {
      std::putchar(byte);
    } else {
      std::printf("\\x%02x", byte);
    }
  }
  std::printf("\n");
  return 0;
}
