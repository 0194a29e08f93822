// Owner report: the exact frame an owner receives, and no message without an owner.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/message_channel.h"
#include "platform/owner_report.h"

namespace tov::platform {
namespace {

TEST(OwnerReport, OwnerReceivesCodeAndTextWithItsTerminator) {
  // The process number keeps parallel runs of this test from opening the same handle.
  const uint64_t owner = 0x20000000ull + static_cast<uint64_t>(getpid());
  auto receiver = ChannelReceiver::open(owner);
  ASSERT_NE(receiver, nullptr);
  // Sender and receiver share this thread, so the send has to return before anything is received;
  // waiting for an answer here would stall.
  ASSERT_TRUE(send_owner_report(owner, 77, "Tool - clip\r\n  Done"));
  ChannelMessage message;
  ASSERT_TRUE(receiver->receive(message, 1000));
  EXPECT_EQ(message.code, 0x1234u);
  EXPECT_EQ(message.sender, 77u);
  EXPECT_FALSE(message.wants_answer);
  // The text is 19 characters; the explicit length 20 takes in the literal's closing NUL, which
  // the frame must carry too.
  const std::string expected("Tool - clip\r\n  Done", 20);
  EXPECT_EQ(std::string(message.data.begin(), message.data.end()), expected);
  EXPECT_FALSE(receiver->receive(message, 50));
}

TEST(OwnerReport, NoOwnerOrAGoneOwnerSendsNothingAndReturnsAtOnce) {
  EXPECT_FALSE(send_owner_report(0, 1, "text"));
  // No receiver is opened for this handle, so the send finds nobody.
  const uint64_t gone = 0x30000000ull + static_cast<uint64_t>(getpid());
  EXPECT_FALSE(send_owner_report(gone, 1, "text"));
}

}  // namespace
}  // namespace tov::platform
