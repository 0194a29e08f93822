// Messages between the suite's processes over Unix-domain datagram sockets, same user only.
#include "platform/message_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tov::platform {

namespace {

// Carries each message as a single datagram, a fixed header followed by the payload, between
// sockets whose paths are built from handle numbers. The sender frames the data and, when it wants
// an answer, binds an address of its own and waits there. The receiver checks the sender's user
// before the header, then keeps the nonce and return address in the message so that a later answer
// can find its way back. Both directions share the same waiting and credential-reading helpers,
// and both drop datagrams that fail a check and wait on towards the same deadline.
constexpr uint32_t kMessageMagic = 0x4D564F54;  // "TOVM"
constexpr uint32_t kAnswerMagic = 0x41564F54;   // "TOVA"
constexpr uint32_t kWantsAnswer = 1;

// Copied to and from the wire as raw bytes, so both processes must agree on this layout. The field
// order leaves no padding: 4 + 4 + 8 + 8 + 4 + 4 = 32 bytes.
struct WireHeader {
  uint32_t magic;
  uint32_t code;
  uint64_t sender;
  uint64_t nonce;
  uint32_t flags;
  uint32_t size;
};

// The reserved word puts nonce at offset 8 without hidden padding, making 24 bytes; the waiting
// sender takes an answer of exactly this size only.
struct WireAnswer {
  uint32_t magic;
  uint32_t reserved;
  uint64_t nonce;
  int64_t result;
};

// A folder that is ours alone: a real folder (not a link), owned by this user, closed to
// everyone else.
bool is_private_folder(const std::string &path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

bool make_private_folder(const std::string &path) {
  // An existing entry is accepted here only because the check below still has to pass; mkdir makes
  // just the last component, so the parent must exist.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return is_private_folder(path);
}

bool fill_address(const std::string &path, sockaddr_un &address, socklen_t &length) {
  // The terminator must fit too, so a path as long as sun_path is refused. Cutting it short would
  // name a different socket.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// The steady clock keeps deadlines in place when the wall clock is set.
int64_t milliseconds_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits for the descriptor to become readable; false on timeout or error.
bool wait_readable(int fd, int64_t deadline) {
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - milliseconds_now();
      if (left <= 0) return false;
      // The cap keeps the value within int; a longer wait takes several rounds, so 150 seconds
      // become polls of about 60, 60 and 30.
      wait = static_cast<int>(left > 60000 ? 60000 : left);
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Receives one datagram with the sender's credentials. Returns its length, -1 on error
// (errno set), or kNoCredentials when the datagram came without them (it is consumed).
constexpr ssize_t kNoCredentials = -2;

ssize_t receive_with_credentials(int fd, void *buffer, size_t size, ucred &credentials, sockaddr_un *from,
                                 socklen_t *from_length, bool &truncated) {
  // Aligned because the CMSG macros read cmsghdr structures straight out of these bytes.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  iovec vector{buffer, size};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  if (from != nullptr) {
    header.msg_name = from;
    header.msg_namelen = sizeof *from;
  }
  ssize_t got;
  do {
    // Does not block even if the datagram seen by poll is gone; callers take the resulting EAGAIN
    // as a reason to wait again, which keeps their deadline in force.
    got = recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  truncated = (header.msg_flags & MSG_TRUNC) != 0;
  if (from_length != nullptr) *from_length = header.msg_namelen;
  bool have_credentials = false;
  for (cmsghdr *c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      have_credentials = true;
    }
  }
  return have_credentials ? got : kNoCredentials;
}

int open_datagram_socket() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Without this option the kernel attaches no credentials and the receiving side drops the
  // datagram. Senders need it as well, for the answers they read.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when a socket at the path has no receiver behind it.
bool is_stale_socket(const std::string &path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  sockaddr_un address;
  socklen_t length;
  if (!fill_address(path, address, length)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting a datagram socket sends nothing, so a live receiver notices no probe. Only
  // ECONNREFUSED counts as stale; after any other error the file is left alone.
  const bool refused = connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

// Decimal text of a number (std::to_string would export a table of the standard library
// from the shared libraries).
std::string decimal(uint64_t value) {
  // The largest 64-bit value has 20 digits, plus the terminator.
  char digits[21];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  return digits;
}

uint64_t fresh_nonce() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device() ^ static_cast<uint64_t>(getpid());
}

}  // namespace

std::string channel_folder() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = std::string(runtime) + "/tov";
    if (make_private_folder(folder)) return folder;
  }
  // The user number keeps users apart in the shared /tmp; a folder there that fails the privacy
  // check gives an empty result, which fill_address later refuses as a path.
  const std::string folder = "/tmp/tov-" + decimal(getuid());
  return make_private_folder(folder) ? folder : std::string();
}

std::string channel_path(uint64_t handle) {
  const std::string folder = channel_folder();
  if (folder.empty()) return {};
  return folder + "/" + decimal(handle);
}

std::unique_ptr<ChannelReceiver> ChannelReceiver::open(uint64_t handle) {
  return open_path(channel_path(handle));
}

std::unique_ptr<ChannelReceiver> ChannelReceiver::open_path(const std::string &path) {
  sockaddr_un address;
  socklen_t length;
  if (!fill_address(path, address, length)) return nullptr;
  const int fd = open_datagram_socket();
  if (fd < 0) return nullptr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
    // errno is tested first, before the probe can overwrite it. The file is removed only once the
    // probe finds no receiver, and bind is then tried once more.
    if (errno != EADDRINUSE || !is_stale_socket(path) || unlink(path.c_str()) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
      close(fd);
      return nullptr;
    }
  }
  return std::unique_ptr<ChannelReceiver>(new ChannelReceiver(fd, path));
}

ChannelReceiver::~ChannelReceiver() {
  // Closing does not remove the socket file, hence the unlink. A process that dies before this
  // leaves the stale file that open_path replaces.
  close(fd_);
  unlink(path_.c_str());
}

bool ChannelReceiver::receive(ChannelMessage &message, int timeout_ms) {
  // One deadline covers the whole call, so dropped datagrams do not lengthen the wait.
  const int64_t deadline = timeout_ms < 0 ? -1 : milliseconds_now() + timeout_ms;
  std::vector<uint8_t> buffer(sizeof(WireHeader) + kChannelMaxData + 1);
  for (;;) {
    if (!wait_readable(fd_, deadline)) return false;
    ucred credentials{};
    sockaddr_un from{};
    socklen_t from_length = 0;
    bool truncated = false;
    const ssize_t got = receive_with_credentials(fd_, buffer.data(), buffer.size(), credentials, &from,
                                                 &from_length, truncated);
    if (got == kNoCredentials) continue;
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (credentials.uid != getuid() || truncated) continue;
    // Must precede the size comparison below, where the unsigned subtraction would wrap around for
    // a short datagram.
    if (static_cast<size_t>(got) < sizeof(WireHeader)) continue;
    WireHeader header;
    std::memcpy(&header, buffer.data(), sizeof header);
    // The stated size must match exactly: a payload of 10 bytes needs a datagram of 42.
    if (header.magic != kMessageMagic || header.size > kChannelMaxData ||
        header.size != static_cast<size_t>(got) - sizeof header) {
      continue;
    }
    // The caller's message is first touched here, so it keeps its old content when the call
    // returns false.
    message.sender = header.sender;
    message.code = header.code;
    message.data.assign(buffer.begin() + sizeof header, buffer.begin() + got);
    message.pid = credentials.pid;
    // A sender without an address of its own cannot be answered, even if it set the flag.
    message.wants_answer = (header.flags & kWantsAnswer) != 0 && from_length > offsetof(sockaddr_un, sun_path);
    message.nonce = header.nonce;
    message.reply_to = from;
    message.reply_length = from_length;
    return true;
  }
}

bool ChannelReceiver::answer(const ChannelMessage &message, int64_t result) {
  if (!message.wants_answer) return false;
  const WireAnswer wire{kAnswerMagic, 0, message.nonce, result};
  // A full queue at the waiting sender makes this fail at once instead of blocking the receiver.
  const ssize_t sent = sendto(fd_, &wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr *>(&message.reply_to), message.reply_length);
  return sent == static_cast<ssize_t>(sizeof wire);
}

bool channel_send(uint64_t handle, uint64_t sender, uint32_t code, std::span<const uint8_t> data, int64_t *answer,
                  int timeout_ms) {
  return channel_send_path(channel_path(handle), sender, code, data, answer, timeout_ms);
}

bool channel_send_path(const std::string &path, uint64_t sender, uint32_t code, std::span<const uint8_t> data,
                       int64_t *answer, int timeout_ms) {
  if (data.size() > kChannelMaxData) return false;
  sockaddr_un address;
  socklen_t length;
  if (!fill_address(path, address, length)) return false;
  const int fd = open_datagram_socket();
  if (fd < 0) return false;
  // A receiver whose queue is full (a busy or hung owner) holds the sender for at most a
  // second; the send then fails.
  const timeval send_limit{1, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0) {
    close(fd);
    return false;
  }
  if (answer != nullptr) {
    // An unnamed socket gets an abstract address of its own, for the answer to come back.
    const sockaddr_un unnamed{AF_UNIX, {}};
    // Passing the length of the family field alone is what makes Linux choose the address.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&unnamed), sizeof(sa_family_t)) != 0) {
      close(fd);
      return false;
    }
  }
  const uint64_t nonce = fresh_nonce();
  const WireHeader header{kMessageMagic, code, sender, nonce, answer != nullptr ? kWantsAnswer : 0u,
                          static_cast<uint32_t>(data.size())};
  std::vector<uint8_t> wire(sizeof header + data.size());
  std::memcpy(wire.data(), &header, sizeof header);
  if (!data.empty()) std::memcpy(wire.data() + sizeof header, data.data(), data.size());
  ssize_t sent;
  do {
    sent = sendto(fd, wire.data(), wire.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address), length);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(wire.size())) {
    close(fd);
    return false;
  }
  // Success here means the datagram was queued, not that the receiver has read or accepted it;
  // timeout_ms plays no part.
  if (answer == nullptr) {
    close(fd);
    return true;
  }
  // Counted from after the send, so time spent on a full queue comes on top of timeout_ms.
  const int64_t deadline = timeout_ms < 0 ? -1 : milliseconds_now() + timeout_ms;
  for (;;) {
    if (!wait_readable(fd, deadline)) break;
    WireAnswer reply{};
    ucred credentials{};
    bool truncated = false;
    const ssize_t got = receive_with_credentials(fd, &reply, sizeof reply, credentials, nullptr, nullptr, truncated);
    if (got == -1 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // A datagram without credentials ends up here too, since its code of -2 is not the answer's
    // size.
    if (got != static_cast<ssize_t>(sizeof reply) || truncated || credentials.uid != getuid()) continue;
    // The nonce ties the answer to this very request; one that carries another nonce is skipped.
    if (reply.magic != kAnswerMagic || reply.nonce != nonce) continue;
    *answer = reply.result;
    close(fd);
    return true;
  }
  close(fd);
  return false;
}

}  // namespace tov::platform
