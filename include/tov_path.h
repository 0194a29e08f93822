/* Path, file, time and number helpers. Paths are NUL-terminated byte strings in the
 * caller's buffers of 256 bytes (at most 255 bytes), changed in place. "/" is the only
 * folder separator: "\\" and ":" are characters of a name like any other. Full paths are
 * made lexically from the current folder ("." and ".." resolved, doubled separators
 * merged), so they also work for files that do not exist yet. There are no drive letters:
 * the drive piece is empty. */
#ifndef TOV_PATH_H
#define TOV_PATH_H

#include <stdint.h>

#include "tov_export.h"

/* The extension's "." in path (the last "." after the last separator), or NULL. */
TOV_API char *HasExtension(const char *path);
/* Replaces path by its full path. Returns 1, or 0 when the full path does not fit the
 * 256-byte buffer (path is then unchanged). */
TOV_API int ExpandFileName(char *path);
/* Replaces path by its full path and returns its first byte ("/"); 0 (path unchanged)
 * when the full path does not fit. */
TOV_API int GetDrive(char *path);
/* 1 when path names an existing folder, else 0. path is trimmed and replaced by its full
 * path without a trailing separator (the root keeps its "/"). With keep non-zero and a
 * folder found, that folder becomes the current folder. */
TOV_API int IsDirectory(char *path, int keep);
/* Rebuilds path from the selected pieces of its full path: the drive (always empty), the
 * folder (with its trailing "/"), the name and the extension ("." included). A folder
 * yields its folder piece only. An empty path, or one whose full path does not fit, is
 * left as it is. */
TOV_API void GetFilePieces(char *path, int drive, int folder, int name, int extension);
/* Writes folder followed by a 12-byte name "PPPPPPPP.PPP" into destination (256 bytes):
 * character i is "A" plus bits 4i to 4i+3 of number, with the first up to 8 bytes of
 * prefix over the start and "." at position 8. Returns destination. */
TOV_API char *GetTempName(char *destination, const char *folder, const char *prefix, uint32_t number);
/* The size of the named file, 0 when it cannot be opened for reading. */
TOV_API uint64_t tovfilesize(const char *name);
/* 1 when the name may be written: nothing is there under it (it cannot be looked at:
 * missing, too long, in a folder that cannot be searched), or the user agrees to the
 * question "File <name> exists, overwrite?" (default No; use_dialog asks in a dialog's
 * form). A link is asked about even when it leads nowhere. */
TOV_API int overwrite(const char *name, int use_dialog);
/* 1 when the two names are different files; otherwise shows the error "Output filename
 * must be different than the input filename." and returns 0. Names are compared as full
 * paths without regard to case, and as device and inode when both files exist. */
TOV_API int CheckForDup(const char *input, const char *output);
/* Sends code and count bytes of data to the process behind window (a handle number), with
 * sender as the sender's own handle, and waits up to 5 seconds for its answer. Returns the
 * answer, 0 when the window cannot be reached or does not answer. */
TOV_API intptr_t CopyData(uintptr_t window, uintptr_t sender, uint32_t code, uint32_t count, const void *data);
/* Writes a duration in words ("1 minute 1 second") into destination (at least 40 bytes)
 * and returns destination. */
TOV_API char *GetElapsedTime(char *destination, uint32_t milliseconds);
/* A frame-rate code as hundredths of a frame per second: 0 gives 0; below -1500 a negated
 * rate in hundredths; -1500 to -1 a negated whole rate; above 0 milliseconds per frame.
 * A non-zero result below 5 becomes 5. */
TOV_API uint32_t MakeFrameRate(int32_t code);
/* Writes value in decimal with "," between groups of three digits into destination (at
 * least 27 bytes) and returns destination. */
TOV_API char *CommaNum(char *destination, uint64_t value);

#endif
