// The choosers through FLTK's own file chooser window, which keeps its size whatever the
// entries' length (the desktop toolkit's one grows with the longest entry), with its
// filter menu fitted to the screen and its file-name box to typing.
#include "frontend/choosers.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/path.h"
#include "frontend/front_ui.h"
#include "frontend/letter_widgets.h"
#include "frontend/main_window.h"
#include "frontend/selection.h"
#include "frontend/typed_path.h"
#include "tov_path.h"

namespace tov::frontend {

namespace {

// The chooser shows each entry as it is given, "name (pattern)", and filters by the text
// between the first parenthesis and the last, so the name must hold none and the pattern
// must be one the chooser reads: "*.{vmo,mrv,qt*}" for ";"-separated "*.vmo;*.mrv;*.qt*",
// "*" for "*.*".
std::string chooser_entry(const char *label, const char *patterns) {
  std::string name = label;
  const size_t open = name.find(" (");
  if (open != std::string::npos) name.erase(open);
  std::vector<std::string> extensions;
  std::string list = patterns;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string pattern = list.substr(start, end - start);
    if (pattern == "*.*") return name + " (*)";
    if (pattern.size() > 2) extensions.push_back(pattern.substr(2));
    start = end + 1;
  }
  std::string joined;
  for (const auto &extension : extensions) joined += (joined.empty() ? "" : ",") + extension;
  return name + (extensions.size() == 1 ? " (*." + joined + ")" : " (*.{" + joined + "})");
}

// The chooser's filter menu filters by the text of the entry picked, which is far wider
// than the screen for the long entries: its entries keep that text and are drawn and
// measured through this label type, which shows filter_menu_text of it.
constexpr Fl_Labeltype kFilterLabel = FL_FREE_LABELTYPE;

// label as the filter menu shows it, its text kept in text.
Fl_Label menu_label(const Fl_Label &label, std::string &text) {
  text = menu_item_label(filter_menu_text(label.value ? label.value : ""));
  Fl_Label shown = label;
  shown.value = text.c_str();
  shown.type = FL_NORMAL_LABEL;
  return shown;
}
void draw_filter_label(const Fl_Label *label, int x, int y, int w, int h, Fl_Align align) {
  std::string text;
  menu_label(*label, text).draw(x, y, w, h, align);
}
void measure_filter_label(const Fl_Label *label, int &w, int &h) {
  std::string text;
  menu_label(*label, text).measure(w, h);
}

// Calls visit on every widget inside group, depth first.
void each_widget(Fl_Group &group, const std::function<void(Fl_Widget &)> &visit) {
  for (int i = 0; i < group.children(); ++i) {
    Fl_Widget &child = *group.child(i);
    visit(child);
    if (Fl_Group *inner = child.as_group()) each_widget(*inner, visit);
  }
}

// The chooser's own handling of its file-name box reads a relative name as a path from
// the process's current folder, expands "~" and "$" in every piece of the text and
// rewrites the box while it is typed. Here the box keeps the text as typed until it is
// taken: Return and OK read it through typed_return against the folder shown, and
// refusals show in the suite's own "Notice..." box; a click on the path bar over the box
// enters the folder clicked. The chooser still completes a plain
// name in the folder shown from its list (the completion selected, so that the next key
// replaces it): it is handed that name as a full path for the moment, and the box gets
// the typed text back with the completion behind it.
struct TypedName {
  Fl_File_Chooser &chooser;
  ChooserKind kind;
  Fl_Input *box = nullptr;
  Fl_Browser *list = nullptr;
  Fl_Widget *ok = nullptr;
  Fl_Callback *box_callback = nullptr;
  void *box_data = nullptr;
  Fl_Callback *ok_callback = nullptr;
  void *ok_data = nullptr;
  Fl_Callback *list_callback = nullptr;
  void *list_data = nullptr;

  std::string folder() const { return chooser.directory() ? chooser.directory() : ""; }

  static void changed(Fl_Widget *, void *self) {
    auto *me = static_cast<TypedName *>(self);
    if (Fl::event() == FL_RELEASE) return me->enter_clicked();
    if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) return me->take();
    me->complete();
    if (!me->ok) return;
    if (me->box->size() > 0)
      me->ok->activate();
    else
      me->ok->deactivate();
  }

  // A double click or Return on a folder of the list enters it: a folder that cannot be
  // shown is refused with a notice, and the chooser stays where it is.
  static void list_picked(Fl_Widget *widget, void *self) {
    auto *me = static_cast<TypedName *>(self);
    const char *line = me->list->value() > 0 ? me->list->text(me->list->value()) : nullptr;
    const bool opened = Fl::event_clicks() != 0 || Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
    if (opened && line != nullptr && std::string_view(line).ends_with('/')) {
      const std::string refusal = folder_refusal(folder_path(line, me->folder()));
      if (!refusal.empty()) {
        Fl::event_clicks(0);
        return LayerUi().notice(refusal);
      }
    }
    if (me->list_callback) me->list_callback(widget, me->list_data);
  }

  static void ok_pressed(Fl_Widget *widget, void *self) {
    auto *me = static_cast<TypedName *>(self);
    if (me->box->size() == 0) {
      if (me->ok_callback) me->ok_callback(widget, me->ok_data);
      return;
    }
    me->take();
  }

  // Completes a plain name typed at the end of the box, in a folder whose path the
  // chooser reads as it is.
  void complete() {
    const std::string typed = box->value(), shown = folder();
    const bool plain = !typed.empty() && typed[0] != '~' && typed.find_first_of("/$") == std::string::npos;
    if (!plain || shown.empty() || shown.find_first_of("~$") != std::string::npos || box->position() != box->size() ||
        box->mark() != box->position() || !box_callback)
      return;
    const std::string full = (shown == "/" ? "" : shown) + "/" + typed;
    box->value(full.c_str());
    box_callback(box, box_data);
    const std::string completed = box->value();
    const std::string rest = completed.starts_with(full) ? completed.substr(full.size()) : "";
    box->value((typed + rest).c_str());
    box->position(box->size(), static_cast<int>(typed.size()));
  }

  // The text taken: a file is picked (a typed one in place of the list's selection), a
  // folder shown with the box emptied, or a refusal noticed.
  void take() {
    const TypedChoice choice = typed_return(kind, box->value(), folder());
    switch (choice.step) {
      case TypedChoice::pick:
        if (list && !selected_in_list(choice.path)) list->deselect();
        box->value(choice.path.c_str());
        chooser.hide();
        return;
      case TypedChoice::enter:
        return enter(choice.path);
      case TypedChoice::no_folder:
        return LayerUi().notice("Please choose an existing folder!");
      case TypedChoice::no_file:
        return LayerUi().notice("Please choose an existing file!");
    }
  }

  // A click on a piece of the box's path bar leaves the path up to that piece in the box:
  // that folder is entered as a typed one is on Return, in a folder chooser too, where
  // Return would pick it.
  void enter_clicked() {
    const TypedChoice choice = typed_return(ChooserKind::open, box->value(), folder());
    if (choice.step == TypedChoice::enter) enter(choice.path);
  }

  void enter(const std::string &path) {
    if (const std::string refusal = folder_refusal(path); !refusal.empty()) return LayerUi().notice(refusal);
    chooser.directory(path.c_str());
    box->value("");
  }

  // Whether path is one of the lines selected in the chooser's list, which a chooser of
  // several files hands back in place of the box's text.
  bool selected_in_list(const std::string &path) const {
    for (int line = 1; line <= list->size(); ++line)
      if (list->selected(line) && list->text(line) && typed_path(list->text(line), folder()) == path) return true;
    return false;
  }
};

ChooserKind kind_of(int type) {
  if (type & Fl_File_Chooser::DIRECTORY) return ChooserKind::folder;
  return (type & Fl_File_Chooser::CREATE) ? ChooserKind::save : ChooserKind::open;
}

// Shows chooser until it closes, its filter menu drawn short and its file-name box
// taking relative names; the current folder is back at path afterwards. A folder
// chooser's OK is usable at once while its box names a folder (the chooser greys it).
void show(Fl_File_Chooser &chooser, const std::string &path) {
  Fl::set_labeltype(kFilterLabel, draw_filter_label, measure_filter_label);
  TypedName typed{chooser, kind_of(chooser.type())};
  each_widget(*chooser.newButton->window(), [&](Fl_Widget &widget) {
    if (auto *menu = dynamic_cast<Fl_Choice *>(&widget)) {
      // The chooser built these entries with add(), into memory of the menu's own.
      auto *items = const_cast<Fl_Menu_Item *>(menu->menu());
      for (int i = 0; i < menu->size(); ++i)
        if (items[i].label() != nullptr) items[i].labeltype(kFilterLabel);
    } else if (auto *box = dynamic_cast<Fl_File_Input *>(&widget)) {
      typed.box_callback = box->callback();
      typed.box_data = box->user_data();
      box->callback(TypedName::changed, &typed);
      typed.box = box;
    } else if (auto *list = dynamic_cast<Fl_File_Browser *>(&widget)) {
      typed.list_callback = list->callback();
      typed.list_data = list->user_data();
      list->callback(TypedName::list_picked, &typed);
      typed.list = list;
    } else if (dynamic_cast<Fl_Return_Button *>(&widget)) {
      typed.ok_callback = widget.callback();
      typed.ok_data = widget.user_data();
      widget.callback(TypedName::ok_pressed, &typed);
      typed.ok = &widget;
    }
  });
  chooser.show();
  if (typed.kind == ChooserKind::folder && typed.box && typed.ok && is_folder(typed.box->value())) typed.ok->activate();
  while (chooser.shown()) Fl::wait();
  if (!path.empty() && ::chdir(path.c_str()) != 0)
    std::fprintf(stderr, "tovvideo: the folder %s cannot be entered\n", path.c_str());
}

// Runs a chooser of type (Fl_File_Chooser's) titled title on filters in folder path,
// proposing the file preset when that is not empty; the chosen files, nullopt when none.
std::optional<std::vector<std::string>> run(int type, const std::string &title, const std::string &path,
                                            const ChooserFilters &filters, const std::string &preset = {}) {
  const std::string text = filters.text();
  Fl_File_Chooser chooser(path.empty() ? nullptr : path.c_str(), text.empty() ? nullptr : text.c_str(), type,
                          title.c_str());
  if (!text.empty()) chooser.filter_value(filters.selected);
  if (!preset.empty()) chooser.value(preset.c_str());
  show(chooser, path);
  std::vector<std::string> files;
  for (int i = 1; i <= chooser.count(); ++i)
    if (const char *file = chooser.value(i)) files.emplace_back(file);
  if (files.empty()) return std::nullopt;
  return files;
}

}  // namespace

TypedChoice typed_return(ChooserKind kind, std::string_view typed, std::string_view folder) {
  std::string path = typed_path(typed, folder);
  if (is_folder(path)) {
    // Read as a folder, a last "." or ".." is resolved too.
    path = folder_path(path, "");
    return {kind == ChooserKind::folder ? TypedChoice::pick : TypedChoice::enter, path};
  }
  if (kind == ChooserKind::folder || path.back() == '/' || !is_folder(path.substr(0, path.rfind('/') + 1)))
    return {TypedChoice::no_folder, path};
  if (kind == ChooserKind::open && ::access(path.c_str(), F_OK) != 0) return {TypedChoice::no_file, path};
  return {TypedChoice::pick, path};
}

std::string folder_refusal(const std::string &path) {
  if (DIR *dir = ::opendir(path.c_str())) {
    ::closedir(dir);
    if (::access(path.c_str(), X_OK) == 0) return {};
    return "The folder \"" + path + "\" cannot be entered: " + std::strerror(errno) + ".";
  }
  return "The folder \"" + path + "\" cannot be read: " + std::strerror(errno) + ".";
}

ChooserFilters open_chooser_filters(size_t filter) {
  ChooserFilters filters;
  for (const auto &media : kMediaFilters) filters.entries.push_back(chooser_entry(media.label, media.patterns));
  filters.selected = static_cast<int>(std::clamp<size_t>(filter, 1, kMediaFilterCount) - 1);
  return filters;
}

ChooserFilters save_chooser_filters(size_t output_type) {
  const OutputType &type = OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)];
  return {{chooser_entry(type.filter_label, type.patterns), chooser_entry("All files (*.*)", "*.*")}, 0};
}

std::string ChooserFilters::text() const {
  std::string out;
  for (const auto &entry : entries) out += (out.empty() ? "" : "\t") + entry;
  return out;
}

std::optional<std::string> ChooseSaveName(const std::string &name, size_t output_type, const std::string &title,
                                          const std::string &path) {
  const OutputType &type = OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)];
  std::string proposed = ReplaceExtension(name, type.extension);
  if (equal_no_case(proposed, name)) proposed = DefaultOutputName(name, output_type);
  const auto files = run(Fl_File_Chooser::CREATE, title, path, save_chooser_filters(output_type), proposed);
  if (!files) return std::nullopt;
  return taken_save_name(files->front(), output_type);
}

std::optional<std::string> taken_save_name(const std::string &file, size_t output_type) {
  const std::string chosen = with_default_extension(file, output_type);
  // An existing file is written over only when the user says so; a name that holds no
  // file goes on to the save, which reports what keeps it from being written.
  if (overwrite(chosen.c_str(), 0) == 0) return std::nullopt;
  return chosen;
}

std::string with_default_extension(const std::string &name, size_t output_type) {
  const std::string_view file = std::string_view(name).substr(name.rfind('/') + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < file.size()) return name;
  const std::string_view extension = OutputTypeTable[std::min(output_type, kOutputTypeCount - 1)].extension;
  return name + (file.size() > 1 && file.ends_with('.') ? "" : ".") + std::string(extension);
}

std::optional<std::string> ChooseFolder(const std::string &title, const std::string &path) {
  const auto files = run(Fl_File_Chooser::DIRECTORY, title, path, {});
  if (!files) return std::nullopt;
  return files->front();
}

std::optional<std::vector<std::string>> choose_open_files(size_t filter, const std::string &title,
                                                          const std::string &path) {
  auto files = run(Fl_File_Chooser::MULTI, title, path, open_chooser_filters(filter));
  if (files)
    for (auto &file : *files) file = StripFolder(file, path);
  return files;
}

std::optional<std::string> ChooseOpenNames(FrontUi &ui, size_t filter, bool multiple, const std::string &title,
                                           const std::string &path) {
  const auto files =
      run(multiple ? Fl_File_Chooser::MULTI : Fl_File_Chooser::SINGLE, title, path, open_chooser_filters(filter));
  if (!files) return std::nullopt;
  if (files->size() == 1) return StripFolder(files->front(), path);
  return QuoteSelectedNames(ui, *files, path);
}

std::string QuoteSelectedNames(FrontUi &ui, const std::vector<std::string> &files, const std::string &path) {
  std::string out;
  for (const auto &file : passable_names(ui, files)) out += '"' + StripFolder(file, path) + "\" ";
  return out;
}

}  // namespace tov::frontend
