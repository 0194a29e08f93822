// The batch-editor link over a stream socket, with the peer's user checked.
#include "frontend/batch_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "frontend/front_ui.h"
#include "frontend/launcher.h"
#include "frontend/selection.h"
#include "platform/message_channel.h"

namespace tov::frontend {

namespace {

// Talks to the batch editor over a local stream socket, one connection per request. A request is a
// 20-byte header (op, code, owner, payload length, little-endian) followed by the payload, and the
// reply is the same header with an 8-byte answer. exchange makes one such round trip;
// FindBatchEditor repeats it as a ping, starting the editor if needed, and BatchCommand builds on
// both to deliver text. send_batch_commands sends a folder change and then a series of commands.
constexpr size_t kHeaderSize = 20;

using Clock = std::chrono::steady_clock;

// Never returns a negative number, which poll would take as "wait forever". Less than a
// millisecond left already counts as 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Lowest byte first whatever the host's order: 0x1234 in 4 bytes becomes 34 12 00 00.
void put_le(uint8_t *out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t get_le(const uint8_t *in, int bytes) {
  uint64_t value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one.
  for (int i = bytes; i > 0; --i) value = (value << 8) | in[i - 1];
  return value;
}

bool write_all(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a SIGPIPE that would end the program.
    const ssize_t wrote = ::send(fd, data, size, MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

// The deadline covers the whole read, not each piece, so a slowly trickling reply cannot extend
// it. A peer that closes early gives 0 from recv and counts as failure.
bool read_all(int fd, uint8_t *data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, remaining_ms(deadline)) <= 0) return false;
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Connects to path and checks that the listening process belongs to this user.
int connect_checked(const std::string &path) {
  sockaddr_un address{};
  // A path as long as sun_path is refused too, since the copy below needs one byte more for the
  // terminating null.
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string batch_editor_socket() {
  const std::string folder = platform::channel_folder();
  return folder.empty() ? std::string() : folder + "/batch-editor";
}

BatchLink::BatchLink(Launcher &launcher, std::string socket_path)
    : launcher_(launcher), socket_path_(socket_path.empty() ? batch_editor_socket() : std::move(socket_path)) {}

// answer is written only on success; after a failure it keeps the caller's value. A reply counts
// only if its op is kBatchAnswer and its length field is 8.
bool BatchLink::exchange(uint32_t op, uint32_t code, const std::string &bytes, int64_t &answer, int timeout_ms) {
  const int fd = connect_checked(socket_path_);
  if (fd < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<uint8_t> frame(kHeaderSize + bytes.size());
  put_le(frame.data(), op, 4);
  put_le(frame.data() + 4, code, 4);
  put_le(frame.data() + 8, launcher_.owner(), 8);
  put_le(frame.data() + 16, bytes.size(), 4);
  std::memcpy(frame.data() + kHeaderSize, bytes.data(), bytes.size());
  uint8_t reply[kHeaderSize + 8];
  const bool ok = write_all(fd, frame.data(), frame.size()) && read_all(fd, reply, sizeof reply, deadline) &&
                  get_le(reply, 4) == kBatchAnswer && get_le(reply + 16, 4) == 8;
  ::close(fd);
  if (ok) answer = static_cast<int64_t>(get_le(reply + kHeaderSize, 8));
  return ok;
}

bool BatchLink::FindBatchEditor() {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBatchBudgetMs);
  // Limits the launch to one per call; later rounds only ping until the new editor answers or the
  // budget runs out.
  bool started = false;
  start_failed_ = false;
  for (;;) {
    int64_t answer = 0;
    if (exchange(BatchPing, 0, {}, answer, remaining_ms(deadline)) && answer == kBatchPingReply) {
      // The result is ignored: the ping has already shown that the editor is there.
      exchange(kBatchRaise, 0, {}, answer, remaining_ms(deadline));
      return true;
    }
    if (!started) {
      if (!launcher_.start(commands::batch_editor(launcher_.program_folder(), launcher_.owner()),
                           "Error loading the TOV scheduler.")) {
        // Lets send_batch_commands tell a failed launch, whose error text went to the launcher,
        // from an editor that did not answer.
        start_failed_ = true;
        return false;
      }
      started = true;
    }
    if (remaining_ms(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBatchRetryMs));
  }
}

int64_t BatchLink::BatchCommand(const std::string &text) {
  if (!FindBatchEditor()) return 0;
  std::string bytes = text;
  // The terminating null travels as part of the payload and is counted in its length.
  bytes.push_back('\0');
  // Sending gets a fresh budget, whatever the search above used up.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBatchBudgetMs);
  int64_t answer = 0;
  for (;;) {
    answer = 0;
    // At least 1 ms is allowed, so that even the last try can wait briefly for its reply. An
    // answer of 0, refused or not received, leads to another try until the deadline.
    exchange(kBatchCopyData, kBatchCommandCode, bytes, answer, std::max(remaining_ms(deadline), 1));
    if (answer != 0 || remaining_ms(deadline) == 0) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBatchRetryMs));
  }
}

size_t send_batch_commands(FrontUi &ui, BatchLink &link, const std::string &folder,
                           const std::vector<std::string> &commands) {
  size_t taken = 0;
  // The folder change goes first and is not counted in taken; if it fails, no command is sent.
  bool accepted = link.BatchCommand(trimmed("cd " + folder)) != 0;
  while (accepted && taken < commands.size()) {
    // Stops at the first refusal to keep the order: of three commands with the second refused,
    // taken is 1 and the third is never sent.
    accepted = link.BatchCommand(trimmed(commands[taken])) != 0;
    if (accepted) ++taken;
  }
  if (!accepted && !link.start_failed()) ui.notice("The batch scheduler did not accept the commands.");
  return taken;
}

}  // namespace tov::frontend
