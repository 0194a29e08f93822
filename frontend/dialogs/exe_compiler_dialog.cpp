// The video-to-EXE compiler dialog.
#include "frontend/dialogs/exe_compiler_dialog.h"

#include "frontend/choosers.h"
#include "frontend/selection.h"
#include "frontend/typed_path.h"

namespace tov::frontend {

namespace {

using namespace exe_id;

// Builds and runs the dialog that turns videos into self-playing EXE files. open_exe_compiler
// settles batch or single mode, then runs an ExeCompilerForm: init fills the controls, command
// reacts to clicks, and apply copies the controls back into the form's members. The command
// builders read those members afterwards, so they depend on an apply that succeeded. Overwrite and
// target system live in one object shared by successive dialogs, while names and switches belong
// to a single form.
constexpr const char *kSystems[] = {"Win 95, Win 98, or Win NT", "Windows 3.1", "MS-DOS "};

DialogTemplate build_template() {
  DialogTemplate t;
  t.name = "TOV2EXE";
  t.caption = "TOV Video to EXE Compiler...";
  t.w = 300;
  t.h = 176;
  auto &c = t.controls;
  c.push_back(group_box(0, " &Video files to compile: ", 6, 4, 288, 30));
  c.push_back(edit_box(inputs, 12, 16, 220));
  c.push_back(push_button(inputs_browse, "Browse...", 238, 15));
  c.push_back(group_box(output_group, " &Output file info: ", 6, 38, 288, 44));
  c.push_back(edit_box(output, 12, 50, 220));
  c.push_back(push_button(output_browse, "Browse...", 238, 49));
  c.push_back(check_box(overwrite, "Automatic overwrite?", 12, 66, 120));
  c.push_back(group_box(0, " Com&pile info: ", 6, 86, 288, 66));
  c.push_back(text_label(0, "Compile using what player switches:", 12, 98, 140));
  c.push_back(edit_box(switches, 12, 110, 220));
  c.push_back(push_button(list, "List...", 238, 109));
  c.push_back(text_label(0, "Compile for what Operating System:", 12, 126, 140));
  // The position in kSystems, the order of these three radios and the stored system number agree:
  // 0, 1 and 2 mean the same target everywhere.
  c.push_back(radio_button(win32, kSystems[0], 12, 136, 112));
  c.push_back(radio_button(win16, kSystems[1], 128, 136, 70));
  c.push_back(radio_button(dos, kSystems[2], 202, 136, 60));
  // 1 and 620 are also the identifiers the dialog closes with, which open_exe_compiler tests to
  // choose between launching and batching.
  add_button_row(t, 6, 156, {{1, "Co&mpile"}, {620, "Ba&tch"}, {2, "&Cancel"}, {601, "&Help"}, {602, "FA&Qs"}});
  return t;
}

// The player compiled in, as it lies in the program folder (without ".exe" here).
std::string player_path(const std::string &folder, const ExeCompilerForm &form) {
  // Takes the system from the kept state, not from the radios, so apply must have stored the
  // current choice first.
  return program_path(folder, std::string(exe_player_program(form.kept().system, form.morvel())) + ".exe");
}

}  // namespace

// The static local outlives each form, and the form holds a reference to it, so choices reappear
// the next time the dialog opens.
ExeCompilerKept &exe_compiler_kept() {
  static ExeCompilerKept kept;
  return kept;
}

const DialogTemplate &exe_compiler_template() {
  static const DialogTemplate dialog = build_template();
  return dialog;
}

// The player kind matters for system 0 alone; 1 and 2 name the same player whatever morvel says,
// which is why init locks other forms to system 0.
const char *exe_player_program(int system, bool morvel) {
  if (system == 1) return "MorvPw6";
  if (system == 2) return "MorvPly";
  return morvel ? "MorvPlw" : "VemoPlay";
}

// Expects switches_ still unquoted, as the constructor received it. After apply it carries its
// outer quotes, and filling the field from it then would show them.
void ExeCompilerForm::init() {
  title = dialog_template().caption;
  reset_controls(controls, dialog_template());
  // The selection fills the field as "Browse..." would, so that taking it reads no "~".
  controls[inputs].text = picked_as_typed(inputs_);
  // In batch mode the output field holds a folder rather than a file name, and "Compile" is
  // disabled, leaving "Batch" to go on with.
  if (batch_) {
    controls[output_group].text = " &Output directory info: ";
    controls[output].text = context_.settings.path;
    controls[1].enabled = false;
  } else {
    const auto names = selected_names(inputs_);
    // With several inputs bound for one EXE, the first one supplies the proposed output name.
    controls[output].text = names.empty() ? std::string() : DefaultOutputName(names[0], kExeRow);
  }
  controls[switches].text = switches_;
  controls[overwrite].checked = kept_.overwrite;
  if (!morvel_) {
    // Writes through to the shared state, so a system picked earlier in a Morvel dialog is
    // forgotten here, not merely hidden.
    kept_.system = 0;
    controls[win16].enabled = controls[dos].enabled = false;
  }
  check_only(controls, {win32, win16, dos}, clamp_index(kept_.system, 3));
}

// Can run repeatedly: each member is rebuilt from its control, so the quotes around the switches
// never pile up. Empty switches become a pair of quotes with nothing between, which keeps their
// place on the command line.
bool ExeCompilerForm::apply() {
  output_ = name_field(controls, output);
  // Skipped in batch mode, where the name is a folder and must not gain ".exe".
  if (!batch_ && !output_.empty()) output_ = with_extension(output_, ".exe");
  inputs_ = names_field(controls, inputs);
  switches_ = '"' + trimmed(controls[switches].text) + '"';
  kept_.overwrite = controls[overwrite].checked;
  kept_.system = controls[win16].checked ? 1 : controls[dos].checked ? 2 : 0;
  return !output_.empty() && !inputs_.empty();
}

FormReply ExeCompilerForm::command(int id) {
  switch (id) {
    case 1:
    case 620:
      if (!apply()) return notice_reply("No input video filename and/or output EXE filename chosen.");
      // The switches go to the compiler inside one pair of double quotes.
      if (switches_.find('"', 1) != switches_.size() - 1)
        return notice_reply("The player switches cannot hold a double quote.");
      if (!name_is_quotable(output_)) return unquotable_reply(output_);
      return close_reply(id);
    // Cancelling still applies the controls, so the overwrite and system choices are kept; the
    // result of apply is ignored because nothing gets compiled.
    case 2: apply(); return close_reply(id);
    case inputs_browse:
      return open_name_reply("Choose the input video files...", morvel_ ? kMorvelFiles : kVemoFiles, true);
    case output_browse:
      return output_browse_reply(batch_, name_field(controls, output), "Choose the output EXE filename...", kExeRow);
    case list: {
      // Reads the radios directly, since apply may not have run since the last click; the list
      // thus comes from the player now selected.
      const int system = controls[win16].checked ? 1 : controls[dos].checked ? 2 : 0;
      context_.launcher.start(commands::player_switch_list(std::string(exe_player_program(system, morvel_)) + ".exe",
                                                           context_.launcher.owner()),
                              "Error loading the player.");
      return {};
    }
    case 601: return page_reply(kHelpPage);
    case 602: return page_reply(morvel_ ? kMorvelFaqPage : kFaqPage);
    default:
      // The three radio identifiers are consecutive, so subtracting win32 gives the index in the
      // group; 508 gives 1, Windows 3.1.
      if (id >= win32 && id <= dos) check_only(controls, {win32, win16, dos}, id - win32);
      return {};
  }
}

FormReply ExeCompilerForm::answer(int id, int, const std::string &name) {
  // Each "Browse..." identifier is one above its field's: 501 fills 500 and 503 fills 502. An
  // empty name leaves the field as it was.
  if (!name.empty() && (id == inputs_browse || id == output_browse)) controls[id - 1].text = name;
  return {};
}

ToolCommand exe_compiler_command(const ExeCompilerForm &form, const std::string &program_folder, uint64_t owner) {
  return commands::video_compiler(player_path(program_folder, form), form.output_name(), form.quoted_switches(),
                                  form.kept().overwrite ? "/o" : "", form.input_names(), owner);
}

// Outside batch mode one line compiles all inputs into one EXE; in batch mode each input gets its
// own line and its own output name, with the same player and switches.
std::vector<std::string> exe_compiler_batch_lines(const ExeCompilerForm &form, const std::string &program_folder,
                                                  const std::string &path) {
  const std::string player = QuoteName(player_path(program_folder, form));
  // Carries its own trailing blank, so that an unset option leaves no double blank before the
  // input names.
  const std::string overwrite = form.kept().overwrite ? "/o " : "";
  std::vector<std::string> lines;
  if (!form.batch()) {
    lines.push_back(trimmed("Tov2Exe " + player + ' ' + QuoteName(form.output_name()) + ' ' +
                            form.quoted_switches() + ' ' + overwrite + form.input_names()));
    return lines;
  }
  for (const auto &name : selected_names(form.input_names())) {
    const std::string output = batch_output_name(form.output_name(), name, kExeRow, path);
    lines.push_back(trimmed("Tov2Exe " + player + ' ' + QuoteName(output) + ' ' + form.quoted_switches() + ' ' +
                            overwrite + QuoteName(name)));
  }
  return lines;
}

// Answering "no" keeps batch false, so all the names go into one EXE; cancelling ends before a
// form exists. A single name skips the question.
void open_exe_compiler(DialogContext &context, const std::string &names, const std::string &switches, bool morvel) {
  bool batch = false;
  if (selected_names(names).size() > 1) {
    const auto answer = context.ui.ask("Batch process?",
                                       "You have selected multiple files, do you want to convert in them into "
                                       "separate EXE files (if no, then we will convert them into one big EXE file)?",
                                       platform::UiButtons::yes_no_cancel);
    if (answer == platform::UiAnswer::cancel) return;
    batch = answer == platform::UiAnswer::yes;
  }
  // The names may carry numbers after "|" that the player options use; they are removed before the
  // form sees the text.
  const std::string inputs = trimmed(RemoveCharNumbers(names, '|'));
  if (inputs.empty()) return context.ui.notice("You haven't highlighted a file.");
  ExeCompilerForm form(context, exe_compiler_kept(), morvel, batch, inputs, trimmed(switches));
  const int result = context.run(form);
  // Any other result, such as 2 from "Cancel", launches and sends nothing.
  if (result == 1) {
    context.actions.finish_tool_dialog(
        exe_compiler_command(form, context.launcher.program_folder(), context.launcher.owner()), "TOV Video Compiler");
  } else if (result == 620) {
    send_batch_commands(context.ui, context.batch, context.settings.path,
                        exe_compiler_batch_lines(form, context.launcher.program_folder(), context.settings.path));
  }
}

}  // namespace tov::frontend
