// The main window on FLTK: folder navigation, the six filters, a multi-select file list
// whose selection is shown as the file-name text, and the tool buttons.
#include "frontend/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/path.h"
#include "frontend/actions.h"
#include "frontend/choosers.h"
#include "frontend/dialogs/form_view.h"
#include "frontend/dialogs/list_editor_view.h"
#include "frontend/dialogs/tool_dialogs.h"
#include "frontend/letter_widgets.h"
#include "frontend/selection.h"
#include "frontend/typed_path.h"
#include "platform/file_names.h"
#include "platform/profile.h"
#include "platform/ui_fltk/ui_fltk.h"

namespace tov::frontend {

const MediaFilter kMediaFilters[kMediaFilterCount] = {
    {"All media files (*.vmo;*.mrv;*.wav;*.avi;*.mov;*.qt*;*.lst;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;"
     "*.sgi;*.png;*.pic*;*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.rla;*.swf;*.mp3;*.raw)",
     "*.vmo;*.mrv;*.wav;*.mp3;*.avi;*.mov;*.qt*;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*.lst;*.list;*.sgi;"
     "*.png;*.pic*;*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.rla;*.swf;*.exe;*.avs;*.tlst;*.raw;"},
    {"All graphics files (*.vmo;*.mrv;*.avi;*.mov;*.qt*;*.lst;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*.sgi;"
     "*.png;*.pic*;*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.rla;*.swf)",
     "*.vmo;*.mrv;*.avi;*.mov;*.qt*;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*.sgi;*.png;*.lst;*.list;*.pic*;"
     "*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.rla;*.swf;*.exe;"},
    {"All sound files (*.vmo;*.mrv;*.wav;*.mp3;*.avi;*.mov;*.qt*;*.lst;*.mp4;*.dv*;*.raw)",
     "*.vmo;*.mrv;*.wav;*.mp3;*.avi;*.mov;*.qt*;*.lst;*.list;*.mp4;*.dv*;*.raw;*.exe"},
    {"Vemo files (*.vmo)", "*.vmo;*.exe"},
    {"Morvel files (*.mrv)", "*.mrv;*.exe"},
    {"All files (*.*)", "*.*"},
};

namespace {

bool wildcard_match(const char *pattern, const char *name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      for (;; ++name) {
        if (wildcard_match(pattern + 1, name)) return true;
        if (!*name) return false;
      }
    }
    if (!*name || (*pattern != '?' && platform::ascii_lower(*pattern) != platform::ascii_lower(*name))) return false;
  }
  return *name == 0;
}

}  // namespace

bool matches_patterns(const std::string &name, const char *patterns) {
  std::string_view rest = patterns;
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    const std::string pattern(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (pattern.empty()) continue;
    // "*.*" matches every name, also one without a dot.
    if (pattern == "*.*" || wildcard_match(pattern.c_str(), name.c_str())) return true;
  }
  return false;
}

std::string filter_menu_text(std::string_view label) {
  if (label.size() <= kFilterMenuTextMax) return std::string(label);
  std::string shown(label.substr(0, label.find(" (")));
  std::string open;  // the closing bracket of each bracket open so far, innermost last
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '(' || c == '{') {
      open += c == '(' ? ')' : '}';
    } else if ((c == ')' || c == '}') && !open.empty()) {
      open.pop_back();
    } else if (c == ';' || c == ',') {
      std::string cut = std::string(label.substr(0, i + 1)) + "\u2026" + std::string(open.rbegin(), open.rend());
      if (cut.size() > kFilterMenuTextMax) break;
      shown = std::move(cut);
    }
  }
  return shown;
}

std::string program_folder() {
  char path[4096];
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return {};
  const std::string full(path, static_cast<size_t>(size));
  return full.substr(0, full.rfind('/') + 1);
}

// ---- The surroundings through FLTK ----------------------------------------------------

platform::UiAnswer LayerUi::box(const platform::UiBox &box) { return platform::ui_box(box); }
bool LayerUi::modifier_held() { return platform::ui_form() && (Fl::event_state() & (FL_SHIFT | FL_CTRL)) != 0; }
void LayerUi::CopyToClipboard(const std::string &text) {
  if (platform::ui_form()) Fl::copy(text.c_str(), static_cast<int>(text.size()), 1);
}
void LayerUi::wait_cursor(bool on) {
  if (!platform::ui_form()) return;
  if (Fl_Window *window = Fl::first_window()) window->cursor(on ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
}

namespace {

constexpr const char *kTitle = "Tov Video Tools";
constexpr const char *kVersionQuestion =
    "Would you like to check for a newer version of Vemo on the Internet?\n\nIf you choose to check for a new "
    "version, Vemo will close to allow the update to install.";
constexpr const char *kVersionCaption = "New version check...";

struct ToolButton {
  int id;
  const char *label;
};
constexpr ToolButton kToolButtons[] = {
    {149, "&Vemo it!"},       {150, "&Morv it!"},     {159, "Ad&vanced play"}, {157, "Mi&x in sound"},
    {155, "C&onvert a file"}, {160, "Analy&ze file"}, {156, "&List files..."}, {154, "Fil&e info"},
    {158, "S&ystem info"},    {153, "Bat&ch"},        {161, "New ve&rsion?"},  {151, "&Help"},
    {152, "FA&Qs"},           {101, "&About"},
};

// A navigation button: a click on it leaves the keyboard focus where it was (in the
// list, most often), so that a letter typed next still finds a file there; Tab still
// reaches it.
class NavigationButton : public Fl_Button {
 public:
  using Fl_Button::Fl_Button;
  int handle(int event) override {
    if (event != FL_PUSH) return Fl_Button::handle(event);
    clear_visible_focus();
    const int used = Fl_Button::handle(event);
    set_visible_focus();
    return used;
  }
};

class MainWindow {
 public:
  MainWindow(Settings &settings, uint64_t owner)
      : settings_(settings),
        launcher_(ui_, spawner_, program_folder(), owner),
        batch_(launcher_),
        actions_(ui_, launcher_, batch_, settings_, hooks()),
        dialogs_(ui_, launcher_, batch_, settings_, actions_, [this](ToolForm &form) {
          return run_form_view(form, {ui_, launcher_, settings_.path});
        }) {
    build();
  }
  // Its timers call back into the window, so they go with it.
  ~MainWindow() {
    Fl::remove_timeout(reap_timer, this);
    Fl::remove_timeout(first_show_timer, this);
  }

  void show(const std::string &command_line_file) {
    place();
    window_->show();
    command_line_file_ = command_line_file;
    Fl::add_timeout(0.0, first_show_timer, this);
    Fl::add_timeout(1.0, reap_timer, this);
  }

  bool closed() const { return closed_; }

  // The placement the next start uses.
  void remember_placement() {
    settings_.x = window_->x();
    settings_.y = window_->y();
    settings_.w = window_->w();
    settings_.h = window_->h();
  }

 private:
  ActionHooks hooks() {
    ActionHooks result;
    result.open_list_editor = [this](const std::string &name) { list_editor({name}); };
    result.open_player_options = [this](int kind, const std::string &names) { dialogs_.player_options(kind, names); };
    return result;
  }

  // The list-file editor on the selected names or a list file, over the main window. It
  // may have saved a list into the folder shown, so the list is read again afterwards.
  void list_editor(const std::vector<std::string> &names) {
    run_list_editor(ui_, names, settings_.path, [this] { launcher_.open_page(kHelpPage); }, window_.get());
    reread();
  }

  void build() {
    constexpr int kW = 560, kH = 472;
    window_ = std::make_unique<Fl_Double_Window>(kW, kH, kTitle);
    window_->callback([](Fl_Widget *, void *self) { static_cast<MainWindow *>(self)->close(); }, this);
    auto *look = new Fl_Box(8, 8, 60, 24, "Look in:");
    look->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    folder_ = new TextField(72, 8, 400, 24);
    folder_->when(FL_WHEN_ENTER_KEY_ALWAYS);
    folder_->callback(
        [](Fl_Widget *, void *self) {
          auto *me = static_cast<MainWindow *>(self);
          me->enter(typed_path(me->folder_->value(), me->settings_.path));
        },
        this);
    auto *up = new NavigationButton(480, 8, 72, 24, "&Up");
    up->callback([](Fl_Widget *, void *self) { static_cast<MainWindow *>(self)->enter(".."); }, this);
    list_ = new LetterList(8, 40, 544, 222, FL_MULTI_BROWSER);
    list_->line_name = [this](int line) { return entries_[static_cast<size_t>(line - 1)].name; };
    list_->on_double_click = [this](int line) { open_line(line); };
    list_->on_return = [this] { list_return(); };
    list_->format_char(0);
    list_->when(FL_WHEN_CHANGED);
    list_->callback([](Fl_Widget *, void *self) { static_cast<MainWindow *>(self)->list_changed(); }, this);
    auto *name_label = new Fl_Box(8, 270, 96, 24, "File name:");
    name_label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    name_ = new TextField(108, 270, 352, 24);
    auto *play = new Fl_Return_Button(468, 270, 84, 24, "&Play");
    play->callback([](Fl_Widget *, void *self) { static_cast<MainWindow *>(self)->play(); }, this);
    auto *type_label = new Fl_Box(8, 300, 96, 24, "Files of type:");
    type_label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    filter_ = new LetterChoice(108, 300, 352, 24);
    std::vector<std::string> filters;
    for (const auto &filter : kMediaFilters) filters.push_back(filter_menu_text(filter.label));
    filter_->entries(std::move(filters));
    filter_->value(0);
    filter_->callback([](Fl_Widget *, void *self) { static_cast<MainWindow *>(self)->refresh(); }, this);
    auto *close_button = new Fl_Button(468, 300, 84, 24, "Close");
    close_button->callback([](Fl_Widget *, void *self) { static_cast<MainWindow *>(self)->close(); }, this);
    auto *group = new Fl_Group(8, 340, 544, 124, " Tov Video Tools: ");
    group->box(FL_ENGRAVED_FRAME);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    constexpr int kColumns = 5, kButtonW = 100, kButtonH = 28, kLeft = 18;
    for (size_t i = 0; i < std::size(kToolButtons); ++i) {
      const int column = static_cast<int>(i) % kColumns, row = static_cast<int>(i) / kColumns;
      auto *button = new Fl_Button(kLeft + column * (kButtonW + 6), 362 + row * (kButtonH + 4), kButtonW, kButtonH,
                                   kToolButtons[i].label);
      button->labelsize(12);
      button->callback(
          [](Fl_Widget *widget, long id) {
            static_cast<MainWindow *>(widget->parent()->parent()->user_data())->command(static_cast<int>(id));
          },
          kToolButtons[i].id);
    }
    group->end();
    group->resizable(nullptr);
    window_->user_data(this);
    window_->resizable(list_);
    // The tool group sets the smallest width: its own plus four times its inner margin,
    // but never more than the window is built with, which holds every control.
    window_->size_range(std::min(group->w() + 4 * (kLeft - group->x()), kW), 360);
    window_->end();
  }

  void place() {
    if (settings_.w > 0 && settings_.h > 0)
      window_->resize(settings_.x, settings_.y, settings_.w, settings_.h);
    else
      window_->position(settings_.x, settings_.y);
  }

  void first_show() {
    if (!command_line_file_.empty()) actions_.open_command_line_file(command_line_file_);
    char last_check[15];
    platform::profile_get_string(kSection, "LastVersionCheckDate", kBuildDate, last_check, sizeof last_check);
    if (!version_check_due(today(), last_check)) return;
    platform::profile_set_string(kSection, "LastVersionCheckDate", format_date(today()).c_str());
    version_question(
        "It's been a while since you checked for a more recent Vemo version.\n\nWould you like to check for a newer "
        "version of Vemo on the Internet?\n\nIf you choose to check for a new version, Vemo will close to allow the "
        "update to install.");
  }

  void version_question(const char *text) {
    if (ui_.ask(kVersionCaption, text, platform::UiButtons::yes_no) != platform::UiAnswer::yes) return;
    launcher_.open_page(kVersionPage);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    platform::profile_set_string(kSection, "LastVersionCheckDate", format_date(today()).c_str());
    close();
  }

  static void first_show_timer(void *self) { static_cast<MainWindow *>(self)->first_show(); }

  static void reap_timer(void *self) {
    static_cast<MainWindow *>(self)->spawner_.reap();
    Fl::repeat_timeout(1.0, reap_timer, self);
  }

  // Enters a folder (relative to the current one); the folder becomes Path. A folder that
  // cannot be listed or entered is refused with a notice naming it.
  void enter(const std::string &folder) {
    const std::string refusal = folder.empty() ? std::string() : folder_refusal(folder_path(folder, settings_.path));
    if (folder.empty() || !refusal.empty() || ::chdir(folder.c_str()) != 0) {
      folder_->value(settings_.path.c_str());
      if (!refusal.empty()) ui_.notice(refusal);
      return;
    }
    char here[4096];
    if (::getcwd(here, sizeof here)) settings_.path = here;
    refresh();
  }

  void refresh() {
    folder_->value(settings_.path.c_str());
    list_->clear();
    entries_.clear();
    std::vector<std::string> folders, files;
    if (DIR *dir = ::opendir(".")) {
      while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat info {};
        if (::stat(name.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
          folders.push_back(name);
        else if (matches_patterns(name, kMediaFilters[std::max(filter_->value(), 0)].patterns))
          files.push_back(name);
      }
      ::closedir(dir);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    if (settings_.path != "/") add_entry("..", true);
    for (const auto &name : folders) add_entry(name, true);
    for (const auto &name : files) add_entry(name, false);
    show_picked({});
  }

  // The folder read again, the selected entries that are still there selected again, the
  // list scrolled as before and the file-name text kept.
  void reread() {
    std::vector<std::string> selected;
    for (int line = 1; line <= list_->size(); ++line)
      if (list_->selected(line)) selected.push_back(entries_[static_cast<size_t>(line - 1)].name);
    const std::string typed = name_->value();
    const std::vector<std::string> picked = picked_;
    const int top = list_->topline();
    refresh();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (std::find(selected.begin(), selected.end(), entries_[i].name) != selected.end())
        list_->select(static_cast<int>(i) + 1);
    list_->topline(top);
    show_picked(picked);
    name_->value(typed.c_str());
  }

  void add_entry(const std::string &name, bool folder) {
    entries_.push_back({name, folder});
    list_->add(row_text(folder ? "[" + name + "]" : name).c_str());
  }

  // A double click enters a folder or plays the file; the selected files become the
  // file-name text.
  void open_line(int line) {
    if (line < 1 || static_cast<size_t>(line) > entries_.size()) return;
    const Entry entry = entries_[static_cast<size_t>(line - 1)];
    if (entry.folder) return enter(entry.name);
    show_picked({entry.name});
    play();
  }

  // Return in the list enters the current folder when it is selected, else plays the
  // selection.
  void list_return() {
    const int line = list_->value();
    if (line > 0 && list_->selected(line) && entries_[static_cast<size_t>(line - 1)].folder)
      return enter(entries_[static_cast<size_t>(line - 1)].name);
    play();
  }

  void list_changed() {
    std::vector<std::string> names;
    for (int i = 1; i <= list_->size(); ++i) {
      const Entry &entry = entries_[static_cast<size_t>(i - 1)];
      if (list_->selected(i) && !entry.folder) names.push_back(entry.name);
    }
    show_picked(names);
  }

  // Names picked in the list go on as they are; the file-name text only shows them, so a
  // name that a selection text cannot hold (a double quote) never garbles the others.
  void show_picked(std::vector<std::string> names) {
    picked_ = std::move(names);
    shown_ = picked_.empty() ? std::string() : selection_text(picked_);
    name_->value(shown_.c_str());
  }

  // The selected names: those picked in the list while the file-name text still shows
  // them, else the names typed there, each read against the folder shown (typed_path) and
  // bare when it lies there.
  std::vector<std::string> selection() const {
    if (shown_ == name_->value()) return picked_;
    std::vector<std::string> names = selected_names(name_->value());
    for (auto &name : names) name = StripFolder(typed_path(name, settings_.path), settings_.path);
    return names;
  }

  // Play; a selection that names one folder enters it instead, as an open dialog does
  // with a folder's name typed into its file-name box.
  void play() {
    const auto names = selection();
    if (names.empty()) return;
    if (names.size() == 1 && is_folder(names[0])) return enter(names[0]);
    actions_.play(names);
  }

  void command(int id) {
    switch (id) {
      case 159:
        return actions_.advanced_play(selection());
      case 160:
        return actions_.analyze(selection());
      case 156:
        return list_editor(selection());
      case 154:
        return actions_.file_info(selection());
      case 158:
        return actions_.system_info();
      case 153:
        return actions_.batch(selection());
      case 161:
        return version_question(kVersionQuestion);
      case 151:
        launcher_.open_page(kHelpPage);
        return;
      case 152:
        launcher_.open_page(kFaqPage);
        return;
      case 101:
        ui_.box(platform::ui_message_box("About Tov Video Tools", "Tov Video Tools\nVersion 1.0.0", false));
        return;
      default:
        dialogs_.open(id, selection());
    }
  }

  void close() {
    remember_placement();
    closed_ = true;
    window_->hide();
  }

  struct Entry {
    std::string name;
    bool folder;
  };

  Settings &settings_;
  LayerUi ui_;
  ProcessSpawner spawner_;
  Launcher launcher_;
  BatchLink batch_;
  Actions actions_;
  ToolDialogs dialogs_;
  std::unique_ptr<Fl_Double_Window> window_;
  Fl_Input *folder_ = nullptr;
  LetterList *list_ = nullptr;
  Fl_Input *name_ = nullptr;
  LetterChoice *filter_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<std::string> picked_;  // the names picked in the list
  std::string shown_;                // the file-name text that shows them
  std::string command_line_file_;
  bool closed_ = false;

 public:
  // Opens in folder, or in the current folder when it cannot be entered.
  void start_in(const std::string &folder) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
      std::fprintf(stderr, "tovvideo: the folder %s cannot be entered\n", folder.c_str());
    enter(".");
  }
};

}  // namespace

int run_main_window(Settings &settings, const std::string &command_line_file, uint64_t owner) {
  platform::ui_use_fltk();
  if (!platform::ui_form()) {
    std::fputs("tovvideo: no display can be opened\n", stderr);
    return 1;
  }
  use_desktop_mnemonics();
  MainWindow window(settings, owner);
  window.start_in(settings.path);
  window.show(command_line_file);
  while (!window.closed() && Fl::first_window()) Fl::wait();
  if (!window.closed()) window.remember_placement();
  return 0;
}

}  // namespace tov::frontend
