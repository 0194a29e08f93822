// The link to the batch scheduler's editor: a stream Unix socket in the user's channel
// folder. Every exchange is one frame each way: op, code, sender, length (little-endian
// 32, 32, 64 and 32 bits) followed by length bytes; the answer frame carries a signed
// 64-bit value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tov::frontend {

class Launcher;
class FrontUi;

enum BatchOp : uint32_t { BatchPing = 1, kBatchCopyData = 2, kBatchRaise = 3, kBatchAnswer = 4 };
constexpr int64_t kBatchPingReply = 0x54425645;  // what a live editor answers to a ping
constexpr uint32_t kBatchCommandCode = 1;
constexpr int kBatchBudgetMs = 1000;
constexpr int kBatchRetryMs = 10;

// The editor's socket: <channel folder>/batch-editor; empty without a safe folder.
std::string batch_editor_socket();

class BatchLink {
 public:
  // socket_path empty: batch_editor_socket().
  BatchLink(Launcher &launcher, std::string socket_path = {});

  // Finds a live editor (pinging for at most a second), starting it once when none
  // answers; a live one is asked to come forward. False when none answered.
  bool FindBatchEditor();
  // Sends one command line to the editor until it accepts (a non-zero answer) or a
  // second has passed; 0 when there is no editor.
  int64_t BatchCommand(const std::string &text);
  // True when the last search could not start the editor (and said so in a box).
  bool start_failed() const { return start_failed_; }

 private:
  // One exchange; false when the editor cannot be reached or did not answer in time.
  bool exchange(uint32_t op, uint32_t code, const std::string &bytes, int64_t &answer, int timeout_ms);

  Launcher &launcher_;
  std::string socket_path_;
  bool start_failed_ = false;
};

// Tells the editor to change to folder, then sends each command (trimmed); stops at the first one
// it does not accept and reports "The batch scheduler did not accept the commands." (unless
// the editor could not be started, which has been reported already). Returns how many of
// commands the editor took (0 when it did not take the change of folder).
size_t send_batch_commands(FrontUi &ui, BatchLink &link, const std::string &folder,
                           const std::vector<std::string> &commands);

}  // namespace tov::frontend
