// Fuzz target: every tool dialog opened on a stored switch string (the input, cut to the
// 255 bytes a stored string holds). Lists and popups must select one of their entries,
// and cancelling the dialog twice must store the same string both times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/dialog_forms.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check(const tov::test::DialogForm &dialog, const std::string &stored) {
  using namespace tov::frontend;
  std::string switches = stored, hint;
  const auto form = dialog.make(switches, hint);
  form->init();
  require(tov::test::lists_in_range(*form));
  for (const auto &spec : form->dialog_template().controls) {
    if (spec.kind != ControlKind::button || spec.id == 0) continue;
    const FormReply reply = form->command(spec.id);
    if (reply.kind == FormReply::Kind::popup_menu)
      require(reply.menu_checked >= -1 && reply.menu_checked < static_cast<int>(reply.menu.size()));
  }
  const std::string once = tov::test::init_and_apply(dialog, stored);
  require(tov::test::init_and_apply(dialog, once) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string stored(reinterpret_cast<const char *>(data), size < 255 ? size : 255);
  stored = stored.substr(0, stored.find('\0'));
  for (const auto &dialog : tov::test::kDialogForms) check(dialog, stored);
  return 0;
}
