// The choosers through FLTK's own file chooser window, which keeps its size whatever the
// entries' length (the desktop toolkit's one grows with the longest entry), with its
// filter menu fitted to the screen and its file-name box to typing.
#include "frontend/choosers.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// The chooser makes a relative name in its file-name box a path from the process's
// current folder and puts the cursor in front of it, so that the next key lands at the
// start: typing "ab" into the emptied box gives "<folder>/b<folder>/a". It also expands a
// "~" itself, with the whole path selected, so that the next key replaces it. The box's
// callback is wrapped so that the chooser only sees full paths: the typed text is first
// made a path in the chooser's folder (typed_path), the cursor kept after the same typed
// text and nothing selected. Return is handled here for every kind of chooser
// (typed_return), so that a folder chooser takes a typed folder with or without its
// trailing "/", and refusals show in the suite's own "Notice..." box.
struct TypedName {
  Fl_File_Chooser &chooser;
  ChooserKind kind;
  Fl_Callback *callback = nullptr;
  void *data = nullptr;

  static void changed(Fl_Widget *widget, void *self) {
    auto *me = static_cast<TypedName *>(self);
    auto *box = static_cast<Fl_Input *>(widget);
    const std::string folder = me->chooser.directory() ? me->chooser.directory() : "";
    if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) return me->pressed_return(*box, folder);
    if (box->size() > 0) {
      const int after_cursor = box->size() - box->position();
      box->value(typed_path(box->value(), folder).c_str());
      box->position(box->size() - after_cursor);
    }
    if (me->callback) me->callback(widget, me->data);
    drop_unbegun_completion(*box);
  }

  // The chooser completes the name being typed, the completion selected so that the next
  // key replaces it; after a typed "/" it proposes a name not begun at all (often "../",
  // which Return would then take). Such a proposal is dropped.
  static void drop_unbegun_completion(Fl_Input &box) {
    const int start = std::min(box.position(), box.mark());
    if (start == std::max(box.position(), box.mark()) || start == 0 || box.value()[start - 1] != '/') return;
    box.value(std::string(box.value(), static_cast<size_t>(start)).c_str());
    box.position(start);
  }

  void pressed_return(Fl_Input &box, const std::string &folder) {
    const TypedChoice choice = typed_return(kind, box.value(), folder);
    switch (choice.step) {
      case TypedChoice::pick:
        box.value(choice.path.c_str());
        chooser.hide();
        return;
      case TypedChoice::enter:
        chooser.directory(choice.path.c_str());
        return;
      case TypedChoice::no_folder:
        return LayerUi().notice("Please choose an existing folder!");
      case TypedChoice::no_file:
        return LayerUi().notice("Please choose an existing file!");
    }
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
  Fl_Input *name_box = nullptr;
  Fl_Widget *ok = nullptr;
  each_widget(*chooser.newButton->window(), [&](Fl_Widget &widget) {
    if (auto *menu = dynamic_cast<Fl_Choice *>(&widget)) {
      // The chooser built these entries with add(), into memory of the menu's own.
      auto *items = const_cast<Fl_Menu_Item *>(menu->menu());
      for (int i = 0; i < menu->size(); ++i)
        if (items[i].label() != nullptr) items[i].labeltype(kFilterLabel);
    } else if (auto *box = dynamic_cast<Fl_File_Input *>(&widget)) {
      typed.callback = box->callback();
      typed.data = box->user_data();
      box->callback(TypedName::changed, &typed);
      name_box = box;
    } else if (dynamic_cast<Fl_Return_Button *>(&widget)) {
      ok = &widget;
    }
  });
  chooser.show();
  if (typed.kind == ChooserKind::folder && name_box && ok && is_folder(name_box->value())) ok->activate();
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
    path = typed_path(path + "/", "");
    if (path.size() > 1) path.pop_back();
    return {kind == ChooserKind::folder ? TypedChoice::pick : TypedChoice::enter, path};
  }
  if (kind == ChooserKind::folder || path.back() == '/' || !is_folder(path.substr(0, path.rfind('/') + 1)))
    return {TypedChoice::no_folder, path};
  if (kind == ChooserKind::open && ::access(path.c_str(), F_OK) != 0) return {TypedChoice::no_file, path};
  return {TypedChoice::pick, path};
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
  // An existing file is written over only when the user says so.
  if (!files || overwrite(files->front().c_str(), 0) == 0) return std::nullopt;
  return files->front();
}

std::optional<std::string> ChooseFolder(const std::string &title, const std::string &path) {
  const auto files = run(Fl_File_Chooser::DIRECTORY, title, path, {});
  if (!files) return std::nullopt;
  return files->front();
}

std::optional<std::string> ChooseOpenNames(size_t filter, bool multiple, const std::string &title,
                                           const std::string &path) {
  const auto files =
      run(multiple ? Fl_File_Chooser::MULTI : Fl_File_Chooser::SINGLE, title, path, open_chooser_filters(filter));
  if (!files) return std::nullopt;
  if (files->size() == 1) return StripFolder(files->front(), path);
  return QuoteSelectedNames(*files, path);
}

std::string QuoteSelectedNames(const std::vector<std::string> &files, const std::string &path) {
  std::string out;
  for (const auto &file : files) out += '"' + StripFolder(file, path) + "\" ";
  return out;
}

}  // namespace tov::frontend
