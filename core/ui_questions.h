// Routes the path helpers' questions and messages to the status window and the dialog
// host, whose boxes carry their captions and reach the UI thread.
#pragma once

namespace tov::core {

// Installs the routes (once is enough; later calls do nothing).
void install_question_routes();

}  // namespace tov::core
