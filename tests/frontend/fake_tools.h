// Stand-ins for the sibling tools: a spawner that records, a folder of stub programs that
// write down their arguments, and a batch editor on a socket.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/batch_link.h"
#include "frontend/launcher.h"

namespace tov::test {

using frontend::BatchPing;
using frontend::kBatchAnswer;
using frontend::kBatchCopyData;
using frontend::kBatchPingReply;

class RecordingSpawner : public frontend::Spawner {
 public:
  bool spawn(const std::vector<std::string> &argv) override {
    started.push_back(argv);
    return true;
  }
  std::vector<std::vector<std::string>> started;
};

// A folder of stub siblings: each writes its arguments, one a line, beside itself.
class SiblingFolder {
 public:
  std::string folder() const { return dir.path().string() + '/'; }
  void add(const std::string &name) {
    const std::string path = folder() + name;
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                           "mv \"$0.args.tmp\" \"$0.args\"\n";
    ::chmod(path.c_str(), 0755);
  }
  // The arguments the stub received (waits up to 5 s for them).
  std::vector<std::string> arguments(const std::string &name) const {
    const std::string path = folder() + name + ".args";
    for (int i = 0; i < 500 && ::access(path.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  TempDir dir;
};

// A batch editor on a socket: answers pings and takes commands, refusing those that
// start with refuse_prefix.
class FakeEditor {
 public:
  FakeEditor(const std::string &path, std::string refuse_prefix) : refuse_(std::move(refuse_prefix)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeEditor() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::vector<std::string> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      uint8_t header[20];
      if (::recv(client, header, sizeof header, MSG_WAITALL) == sizeof header) {
        uint32_t op = 0, length = 0;
        std::memcpy(&op, header, 4);
        std::memcpy(&length, header + 16, 4);
        std::string bytes(length, '\0');
        if (length) ::recv(client, bytes.data(), length, MSG_WAITALL);
        int64_t answer = 0;
        if (op == BatchPing) answer = kBatchPingReply;
        if (op == kBatchCopyData) {
          const std::string text(bytes.c_str());
          answer = !refuse_.empty() && text.rfind(refuse_, 0) == 0 ? 0 : 1;
          if (answer) {
            std::lock_guard lock(mutex_);
            commands_.push_back(text);
          }
        }
        uint8_t reply[28] = {};
        const uint32_t answer_op = kBatchAnswer, eight = 8;
        std::memcpy(reply, &answer_op, 4);
        std::memcpy(reply + 16, &eight, 4);
        std::memcpy(reply + 20, &answer, 8);
        ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }
  int fd_;
  std::string refuse_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

}  // namespace tov::test
