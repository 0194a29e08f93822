// The player's message boxes.
#pragma once

namespace tov::player {

// Shows text (with one leading blank dropped), text_2 and text_3 (either may be null)
// joined in one box captioned caption, or "MorvPlay" when caption is null or empty. error
// 1 gives the error icon, anything else no icon. The box is placed over the player window
// while that is open. The joined text is cut at 2,047 bytes.
void ShowMessage(const char *caption, const char *text, const char *text_2, const char *text_3, int error);

}  // namespace tov::player
