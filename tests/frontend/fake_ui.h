// A recording stand-in for the front end's boxes, modifier keys and clipboard.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "frontend/front_ui.h"

namespace tov::test {

// Records each box and replies at once, so code that asks questions runs without a user. Set
// answers before the call, in the order the boxes will come; once they run out, a box gets ok.
class FakeUi : public frontend::FrontUi {
 public:
  struct Shown {
    std::string caption, text;
  };
  platform::UiAnswer box(const platform::UiBox &box) override {
    shown.push_back({box.caption, box.text});
    if (answers.empty()) return platform::UiAnswer::ok;
    const auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool modifier_held() override { return modifier; }
  void CopyToClipboard(const std::string &text) override { clipboard = text; }
  void wait_cursor(bool) override {}

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto &s : shown) out.push_back(s.text);
    return out;
  }

  // Grows until a test clears it, so a test with several steps empties it between them.
  std::vector<Shown> shown;
  std::deque<platform::UiAnswer> answers;
  bool modifier = false;
  std::string clipboard;
};

}  // namespace tov::test
