// Owner message channel: a message and its answer between two processes, and refusal of
// processes of another user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_channel.h"
#include "tov_path.h"

namespace tov::platform {
namespace {

constexpr uid_t kNobody = 65534;

int wait_exit(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Becomes another user in a child process; false when that is not possible.
bool become_nobody() { return setgid(kNobody) == 0 && setuid(kNobody) == 0; }

TEST(MessageChannel, MessageAndAnswerBetweenProcesses) {
  const uint64_t handle = 0x10000000ull + static_cast<uint64_t>(getpid());
  auto receiver = ChannelReceiver::open(handle);
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->path(), channel_path(handle));
  struct stat status {};
  ASSERT_EQ(stat(channel_folder().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const std::string report = "Done: 12 frames";
  const pid_t child = fork();
  if (child == 0) {
    const intptr_t answer = CopyData(handle, 77, 0x5A5A, static_cast<uint32_t>(report.size() + 1), report.c_str());
    // A second message that wants no answer.
    const bool sent = channel_send(handle, 78, 1, {}, nullptr, 0);
    _exit(answer == -42 && sent ? 0 : 1);
  }
  ChannelMessage message;
  ASSERT_TRUE(receiver->receive(message, 10000));
  EXPECT_EQ(message.sender, 77u);
  EXPECT_EQ(message.code, 0x5A5Au);
  EXPECT_EQ(message.pid, child);
  ASSERT_EQ(message.data.size(), report.size() + 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(message.data.data()), report.c_str());
  EXPECT_TRUE(message.wants_answer);
  EXPECT_TRUE(receiver->answer(message, -42));
  ChannelMessage second;
  ASSERT_TRUE(receiver->receive(second, 10000));
  EXPECT_EQ(second.sender, 78u);
  EXPECT_FALSE(second.wants_answer);
  EXPECT_FALSE(receiver->answer(second, 1));
  EXPECT_EQ(wait_exit(child), 0);
  EXPECT_FALSE(receiver->receive(second, 50));
}

TEST(MessageChannel, MissingReceiverAndOversizedMessages) {
  const uint64_t handle = 0x20000000ull + static_cast<uint64_t>(getpid());
  EXPECT_EQ(CopyData(handle, 1, 2, 0, nullptr), 0);
  {
    auto receiver = ChannelReceiver::open(handle);
    ASSERT_NE(receiver, nullptr);
    // A second receiver cannot take a live handle.
    EXPECT_EQ(ChannelReceiver::open(handle), nullptr);
    const std::vector<uint8_t> big(kChannelMaxData + 1);
    EXPECT_FALSE(channel_send(handle, 1, 2, big, nullptr, 0));
    // No answer within the time: the sender gives up.
    int64_t answer = 5;
    EXPECT_FALSE(channel_send(handle, 1, 2, {}, &answer, 100));
    EXPECT_EQ(answer, 5);
  }
  EXPECT_EQ(access(channel_path(handle).c_str(), F_OK), -1);
}

TEST(MessageChannel, RefusesAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uint64_t handle = 0x30000000ull + static_cast<uint64_t>(getpid());
  auto receiver = ChannelReceiver::open(handle);
  ASSERT_NE(receiver, nullptr);
  // Another user cannot reach the private socket folder at all.
  pid_t child = fork();
  if (child == 0) {
    if (!become_nobody()) _exit(2);
    _exit(channel_send(handle, 1, 1, {}, nullptr, 0) ? 1 : 0);
  }
  EXPECT_EQ(wait_exit(child), 0);

  // Even with the socket within reach, its messages are dropped unread.
  char folder[] = "/tmp/tovchannel.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_EQ(chmod(folder, 0777), 0);
  const std::string path = std::string(folder) + "/open";
  {
    auto open_receiver = ChannelReceiver::open_path(path);
    ASSERT_NE(open_receiver, nullptr);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    child = fork();
    if (child == 0) {
      if (!become_nobody()) _exit(2);
      _exit(channel_send_path(path, 9, 9, {}, nullptr, 0) ? 0 : 1);
    }
    EXPECT_EQ(wait_exit(child), 0);
    ChannelMessage message;
    EXPECT_FALSE(open_receiver->receive(message, 200));
    ASSERT_TRUE(channel_send_path(path, 10, 10, {}, nullptr, 0));
    ASSERT_TRUE(open_receiver->receive(message, 1000));
    EXPECT_EQ(message.sender, 10u);
  }
  rmdir(folder);
}

}  // namespace
}  // namespace tov::platform
