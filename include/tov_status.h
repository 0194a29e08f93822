/* Status: the progress window of the command-line tools. A small window shows a status
 * line, a subtitle and a Cancel button that asks before it cancels; boxes and questions
 * are captioned with its title; at the end it reports its last status to the window
 * that started the tool (the "/#" owner handle). One status window per process; every
 * function is called from the thread that called StatusOpen, which must call StatusSet
 * or StatusCheck often enough to keep the window responsive.
 *
 * Without a display there is no window: StatusOpen still succeeds, the status goes to
 * standard error (one line redrawn in place on a terminal, else a line per change), boxes
 * are lines on standard error and questions are asked on the terminal, or answered with
 * their default when standard input is not one. */
#ifndef TOV_STATUS_H
#define TOV_STATUS_H

#include <stdint.h>

#include "tov_export.h"

/* Called once when the user agrees to cancel. */
typedef void (*StatusCancelCallback)(void);

/* Records the module instance (it names the window class), the owner window (a handle
 * number of the owner's message channel, 0 for none) and the close-at-once flag (the
 * low 8 bits; non-zero: StatusClose never waits). */
TOV_API void StatusInit(uintptr_t instance, uintptr_t owner, int32_t close_at_once);
/* Makes the window, hidden until the first StatusSet, with title, subtitle (NULL: empty)
 * and the cancel callback (may be NULL); the status text starts as "Loading...".
 * Returns 1, or 0 when the window cannot be made while a display is there. */
TOV_API int32_t StatusOpen(const char *title, const char *subtitle, StatusCancelCallback callback);
/* Sets the status text; the first call shows the window. Without StatusOpen: nothing. */
TOV_API void StatusSet(const char *text);
/* Handles every pending event without waiting. Returns non-zero once after the window
 * was closed (it is then forgotten), else 0. */
TOV_API int32_t StatusCheck(void);
/* The status window while it is visible, else the owner window. */
TOV_API uintptr_t StatusGetHWND(void);
/* A box with text, captioned with the window's title (empty without a window), error
 * icon when error is non-zero, else information icon. Returns StatusCheck's result. */
TOV_API int32_t StatusMessage(const char *text, int32_t error);
/* As StatusMessage, captioned with caption. */
TOV_API int32_t StatusMessageTitle(const char *text, const char *caption, int32_t error);
/* Asks question with Yes and No (No the default when default_no is non-zero); the
 * status text becomes the question followed by " Yes." or " No.". Returns 1 for yes. */
TOV_API int32_t StatusAsk(const char *question, int32_t default_no);
/* Counts a cancel request; unless already cancelled asks "Do you want to cancel?" (No
 * the default), appends " Yes." or " No." to the status text, and on yes sets the
 * cancelled flag and calls the callback. Returns the cancelled flag (1 after a yes). */
TOV_API int32_t StatusDoCancel(void);
/* Reports "title - subtitle\r\n  status" to the owner (when there is one), then, when
 * wait is non-zero, the window visible and close-at-once not set, renames Cancel to
 * "&Done" and waits (blocked on events) until the user presses it or closes the window;
 * then destroys the window. Returns 1 after a StatusOpen, else 0. */
TOV_API int32_t StatusClose(int32_t wait);

#endif
