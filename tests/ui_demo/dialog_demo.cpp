// Demo of the dialog host through libtovutil: the worker asks whether to start, works a
// while and returns the number given; that result becomes the exit status.
// dialog_demo [result] [steps]
#include <unistd.h>

#include <cstdlib>

#include "tov_dialog.h"

namespace {

int32_t g_result = 0;
int g_steps = 50;

const TOVDialogControl kControls[] = {
    {TOVDIALOG_FRAME, 99, "Input", 6, 4, 188, 34, 0},
    {TOVDIALOG_LABEL, 100, "Compressing clip.avi", 10, 16, 180, 12, 0},
    {TOVDIALOG_CHECKBOX, 101, "&Beep when done", 8, 42, 100, 12, 0},
    {TOVDIALOG_BUTTON, TOVDIALOG_CANCEL, "&Cancel", 134, 42, 56, 14, 1},
};
const TOVDialogTemplate kDialog = {"Dialog demo", 200, 62, 4, kControls};

int32_t worker(int32_t user, uintptr_t) {
  if (TOVDialogAsk("Start the work?", 33) != 1) return 1;
  for (int step = 0; step < g_steps; ++step) usleep(40000);
  return user;
}

// The close box and Cancel end the dialog; the checkbox only toggles.
int32_t command(int32_t id, uintptr_t) { return id == TOVDIALOG_CANCEL ? 0 : 1; }

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) g_result = std::atoi(argv[1]);
  if (argc > 2) g_steps = std::atoi(argv[2]);
  return TOVDialogInit(&kDialog, 0, g_result, 1, 0, &worker, &command);
}
