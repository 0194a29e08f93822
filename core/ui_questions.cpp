// The path helpers ask through StatusAsk or TOVDialogAsk and report through StatusMessage.
#include "core/ui_questions.h"

#include "platform/ui.h"
#include "tov_dialog.h"
#include "tov_status.h"

namespace tov::core {

namespace {

void route_message(const char *, const char *text, bool error) { StatusMessage(text, error ? 1 : 0); }

bool route_ask(const char *, const char *question, bool default_no, bool dialog) {
  // The dialog's question keeps its fixed form: Yes and No with No the default.
  if (dialog) return TOVDialogAsk(question, 0) == 1;
  return StatusAsk(question, default_no ? 1 : 0) == 1;
}

constexpr platform::UiBackend kRoutes{&route_message, &route_ask};

}  // namespace

void install_question_routes() { platform::ui_set_default_backend(&kRoutes); }

}  // namespace tov::core
