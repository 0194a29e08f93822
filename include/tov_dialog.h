/* TOVDialog: runs a tool's work on a thread of its own while the tool's dialog stays
 * responsive on the calling thread. The caller describes the dialog as a table of
 * controls; TOVDialogInit shows it, starts the worker, handles events until the dialog
 * closes and returns the worker's result. Boxes captioned with the dialog's title are
 * offered to the worker (from its thread) and to the command handler.
 *
 * Window values (uintptr_t) are handle numbers: the dialog's own window as the UI layer
 * numbers it; the owner is the owner's message channel ("/#" handle), 0 for none.
 *
 * Without a display there is no dialog: TOVDialogInit runs the worker on the calling
 * thread (with dialog window 0) and returns its result; boxes are lines on standard
 * error and questions are asked on the terminal, or answered with their default when
 * standard input is not one. */
#ifndef TOV_DIALOG_H
#define TOV_DIALOG_H

#include <stdint.h>

#include "tov_export.h"

/* Kinds of controls. Only button and checkbox clicks become commands. */
#define TOVDIALOG_BUTTON 0
#define TOVDIALOG_CHECKBOX 1
#define TOVDIALOG_LABEL 2 /* text centred in its rectangle */
#define TOVDIALOG_FRAME 3 /* an engraved frame with its text at the top left */

/* The control whose click (and the close box) means cancel; it reads "&Done" after a
 * worker that returned 0. */
#define TOVDIALOG_CANCEL 2

/* The events a filter sees (message), with their parameters. */
#define TOVDIALOG_EVENT_CREATE 1   /* the dialog was made, before it is shown */
#define TOVDIALOG_EVENT_CLOSE 2    /* the close box */
#define TOVDIALOG_EVENT_COMMAND 3  /* first: the control's id */
#define TOVDIALOG_EVENT_TIMER 4    /* first: 1, the timer */
#define TOVDIALOG_EVENT_FINISHED 5 /* the worker returned; first: the dialog window */

/* One control; the rectangle is in dialog units (a quarter of the average character
 * width across, an eighth of the character height down). is_default marks the button
 * that Enter presses and that takes the focus first. */
typedef struct TOVDialogControl {
  int32_t kind;
  int32_t id;
  const char *text; /* "&" marks a button's mnemonic */
  int16_t x, y, cx, cy;
  int32_t is_default;
} TOVDialogControl;

typedef struct TOVDialogTemplate {
  const char *title;
  int16_t cx, cy; /* client size in dialog units */
  uint32_t count;
  const TOVDialogControl *controls;
} TOVDialogTemplate;

/* Runs on the worker thread: (user value, dialog window) -> result. */
typedef int32_t (*TOVDialogWorker)(int32_t user, uintptr_t dialog);
/* Runs on the calling thread for a click (and id TOVDIALOG_CANCEL for the close box
 * while the worker runs); 0 lets the dialog close. */
typedef int32_t (*TOVDialogCommand)(int32_t id, uintptr_t dialog);
/* Sees every event first; a non-zero result skips all other handling. */
typedef intptr_t (*TOVDialogFilter)(uintptr_t window, uint32_t message, uintptr_t first, intptr_t second);
typedef void (*TOVDialogTimer)(uintptr_t dialog);

/* Shows the dialog (show 0: hidden; 2, 6 or 7: minimized; else normally), starts
 * worker(user, dialog) on its own thread and handles events until the dialog closes.
 * A worker result other than 0, or auto_close non-zero, closes the dialog when the worker
 * returns; a result of 0 leaves it open with its Cancel button reading "&Done" and the
 * title "<title> - Done!". The close box while the worker runs calls command with
 * TOVDIALOG_CANCEL and the dialog stays; a command result of 0 closes it at any time.
 * Returns the worker's result, 0 when the dialog closed before the worker returned (the
 * worker then runs on; whatever it does later never reaches another dialog), or 0 after
 * the box "Couldn't create window." when the dialog cannot be made. */
TOV_API int32_t TOVDialogInit(const TOVDialogTemplate *dialog, uintptr_t owner, int32_t user, int32_t show,
                              int32_t auto_close, TOVDialogWorker worker, TOVDialogCommand command);
/* Asks question with a question icon, captioned with the dialog's title: Yes, No and
 * Cancel for flags 32 to 63, else Yes and No. The low 5 bits choose the default: 0 the
 * second button, 2 the third (the first when there are two), else the first. Returns 1
 * yes, 0 no, 2 cancel; a box closed without a button answers No (two buttons) or Cancel.
 * Any thread; a worker whose dialog has closed gets No or Cancel at once. */
TOV_API int32_t TOVDialogAsk(const char *question, int32_t flags);
/* An information box with OK, or OK and Cancel for flags 32 to 63 (low 5 bits 2: Cancel
 * the default). Returns 0 for OK, 2 otherwise. Any thread, as TOVDialogAsk. */
TOV_API int32_t TOVDialogMessage(const char *text, int32_t flags);
/* Installs the event filter; NULL removes it. */
TOV_API void TOVDialogSetFilter(TOVDialogFilter filter);
/* Stores callback and starts the dialog's timer with period_ms. Returns 1, or 0 when
 * there is no dialog or the period is not positive. */
TOV_API int32_t TOVDialogSetTimer(TOVDialogTimer callback, uint32_t period_ms);

#endif
