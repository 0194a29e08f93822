// Messages between the suite's processes: a handle number names a Unix-domain datagram
// socket in a folder only the user can enter, and a receiver accepts messages only from
// processes of the same user. A sender may wait for the receiver's answer.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/suite_internal.h"

namespace tov::platform {

// The largest payload of one message.
constexpr size_t kChannelMaxData = 65536;

struct ChannelMessage {
  uint64_t sender = 0;  // the handle number the sender gave for itself
  uint32_t code = 0;
  std::vector<uint8_t> data;
  pid_t pid = 0;  // the sending process
  // Where the answer goes, when the sender waits for one.
  bool wants_answer = false;
  uint64_t nonce = 0;
  sockaddr_un reply_to{};
  socklen_t reply_length = 0;
};

// The folder of the sockets: $XDG_RUNTIME_DIR/tov, else /tmp/tov-<uid>; created with mode
// 0700 when missing. Empty when it cannot be made, or is not a folder of this user that
// only this user can enter.
TOV_SUITE_INTERNAL std::string channel_folder();
// The socket path named by a handle number; empty when there is no safe folder.
std::string channel_path(uint64_t handle);

class TOV_SUITE_INTERNAL ChannelReceiver {
 public:
  // Binds the socket named by handle (a stale socket of a dead receiver is replaced);
  // nullptr on failure.
  static std::unique_ptr<ChannelReceiver> open(uint64_t handle);
  // Binds a socket at an explicit path; nullptr on failure.
  static std::unique_ptr<ChannelReceiver> open_path(const std::string &path);
  ~ChannelReceiver();
  ChannelReceiver(const ChannelReceiver &) = delete;
  ChannelReceiver &operator=(const ChannelReceiver &) = delete;

  // The descriptor to wait on beside other events.
  int fd() const { return fd_; }
  const std::string &path() const { return path_; }

  // Waits up to timeout_ms (negative: without limit) for the next well-formed message of a
  // process of this user; other datagrams are dropped. False on timeout or error.
  bool receive(ChannelMessage &message, int timeout_ms);
  // Answers a message whose sender waits; false when it does not wait or is gone.
  bool answer(const ChannelMessage &message, int64_t result);

 private:
  ChannelReceiver(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Sends one message to the receiver named by handle. With answer not null, waits up to
// timeout_ms for the receiver's answer (from a process of this user) and stores it.
// False when the receiver is missing, refuses, the payload is too large, or no answer came.
bool channel_send(uint64_t handle, uint64_t sender, uint32_t code, std::span<const uint8_t> data,
                  int64_t *answer, int timeout_ms);
// As channel_send, to an explicit socket path.
bool channel_send_path(const std::string &path, uint64_t sender, uint32_t code, std::span<const uint8_t> data,
                       int64_t *answer, int timeout_ms);

}  // namespace tov::platform
