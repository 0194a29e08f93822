// What the front end's logic needs from its surroundings, injected so that the logic runs
// without a display: boxes, the modifier keys, the clipboard, the wait cursor.
#pragma once
#include <string>

#include "platform/ui.h"

namespace tov::frontend {

constexpr const char *kNoticeCaption = "Notice...";

class FrontUi {
 public:
  virtual ~FrontUi() = default;
  // A box; returns the answer.
  virtual platform::UiAnswer box(const platform::UiBox &box) = 0;
  // True while Shift or Ctrl is held down.
  virtual bool modifier_held() = 0;
  // Empties the clipboard and puts text on it.
  virtual void CopyToClipboard(const std::string &text) = 0;
  // Shows or hides the wait cursor during long searches.
  virtual void wait_cursor(bool on) = 0;

  // An error box captioned "Notice...".
  void notice(const std::string &text);
  // A yes/no(/cancel) question with the question icon.
  platform::UiAnswer ask(const char *caption, const std::string &text, platform::UiButtons buttons);
};

// The surroundings through the UI layer's boxes (windows when there is a form, else
// standard error), the clipboard and modifiers given by the window back end.
class LayerUi : public FrontUi {
 public:
  platform::UiAnswer box(const platform::UiBox &box) override;
  bool modifier_held() override;
  void CopyToClipboard(const std::string &text) override;
  void wait_cursor(bool on) override;
};

}  // namespace tov::frontend
