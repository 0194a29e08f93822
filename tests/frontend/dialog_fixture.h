// A front end around a tool dialog's form for tests: recording boxes and starts, the
// sibling programs as stubs in a scratch program folder, and a dialog runner that a test
// scripts.
#pragma once
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/dialogs/form_common.h"
#include "frontend/fake_tools.h"
#include "frontend/fake_ui.h"

namespace tov::test {

struct DialogFixture {
  DialogFixture() {
    for (const char *program :
         {"VemoPlay", "MorvPlw", "MorvPly", "MorvPw6", "TOV2EXE.EXE", "VemoMix.EXE", "MorvMix.EXE", "VemoConv.EXE"})
      programs.add(program);
  }
  // A file in the scratch folder with the given first bytes.
  std::string file(const std::string &name, const std::string &bytes) {
    std::ofstream(data.file(name), std::ios::binary) << bytes;
    return data.file(name);
  }

  SiblingFolder programs;
  TempDir data;
  FakeUi ui;
  RecordingSpawner spawner;
  frontend::Settings settings;
  frontend::Launcher launcher{ui, spawner, programs.folder(), 77};
  frontend::BatchLink batch{launcher, data.file("no-editor")};
  frontend::Actions actions{ui, launcher, batch, settings, {}};
  // What the dialog does while it is open; the default cancels it.
  std::function<int(frontend::ToolForm &)> run = [](frontend::ToolForm &form) {
    form.init();
    return form.command(2).close_id;
  };
  frontend::DialogContext context{ui,       settings, actions,
                                  launcher, batch,    [this](frontend::ToolForm &form) { return run(form); }};
};

// A click as the view delivers it: a check box or a radio button has changed before the
// form hears of it.
inline frontend::FormReply click(frontend::ToolForm &form, int id) {
  for (const auto &spec : form.dialog_template().controls) {
    if (spec.id != id) continue;
    auto &state = form.controls[id];
    if (spec.kind == frontend::ControlKind::check) state.checked = !state.checked;
    if (spec.kind == frontend::ControlKind::radio) state.checked = true;
  }
  return form.command(id);
}

// The switches a form stores when applied at once, and again after reading those back.
template <typename Apply>
std::pair<std::string, std::string> apply_twice(std::string &stored, frontend::ToolForm &form, Apply apply) {
  form.init();
  apply();
  const std::string first = stored;
  form.init();
  apply();
  return {first, stored};
}

}  // namespace tov::test
