// The list-file editor without its window: the entries of a list file, the folder bare
// names are taken against, loading, saving and the editing commands. The view binds
// widgets to it; the boxes and the file choosers come in from outside, so every rule runs
// without a display.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "frontend/front_ui.h"

namespace tov::frontend {

// The file choosers the editor asks; nullopt when the user cancels.
struct ListChoosers {
  // A name to save the list under, proposed from the given one.
  std::function<std::optional<std::string>(const std::string &proposed)> save_name;
  // The files to add, each name as it was chosen.
  std::function<std::optional<std::vector<std::string>>()> add_names;
};

// The start, end and loop fields of the selected entry.
struct ListFields {
  std::string start, end, loops;
  bool operator==(const ListFields &) const = default;
};

// The longest text of one field.
constexpr size_t kListFieldMax = 31;

class ListEditor {
 public:
  // lookup says what a name is, where the list readers' rule asks (the file system).
  ListEditor(FrontUi &ui, ListChoosers choosers, EntryLookup lookup = entry_kind_on_disk)
      : ui_(&ui), choosers_(std::move(choosers)), lookup_(std::move(lookup)) {}

  // Starts on the selected names: a list file (".lst" or ".list") is loaded, anything
  // else makes a new list of the names, each asked about as a numbered sequence. The
  // first entry is selected.
  void open(std::vector<std::string> names);

  const std::vector<std::string> &entries() const { return entries_; }
  const std::string &list_name() const { return list_name_; }
  // Always ends in a folder separator.
  const std::string &list_folder() const { return list_folder_; }
  bool changed() const { return changed_; }
  std::string title() const;

  // The selected entry's index, -1 when the list is empty.
  int selected() const { return selected_; }
  void select(int index);
  // The "/S", "/E" and "/L" values of the selected entry.
  ListFields fields() const;
  // The user changed a field: the selected entry is rebuilt from the three texts.
  void set_fields(const ListFields &fields);

  // The editing commands; each marks the list changed when it changes it.
  void add();
  void remove();
  void duplicate();
  void move_up();
  void move_down();

  // Chooses a name, then saves; false when cancelled or failed.
  bool save_as();
  // Saves under the list name through a temporary file renamed over the old one; a
  // failure is reported and leaves the list and the old file as they were.
  bool save();
  // Close or the close box: true when the dialog may close (a changed list is offered
  // for saving first).
  bool close();

 private:
  void load(const std::string &name);
  // Adds names in order, each asked about as a sequence unless it belongs to a sequence
  // declined for an earlier name; a name no list line can hold is left out with a notice.
  void add_names(const std::vector<std::string> &names);
  // Appends the line of path (a file or a sequence name), or leaves it out.
  void append(const std::string &path);
  void leave_out(const std::string &path);
  void swap_selected(int other);

  FrontUi *ui_;
  ListChoosers choosers_;
  EntryLookup lookup_;
  std::vector<std::string> entries_;
  std::string list_name_;
  std::string list_folder_;
  bool changed_ = false;
  int selected_ = -1;
};

}  // namespace tov::frontend
