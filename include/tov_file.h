/* Buffered bit-level file handle: byte and bit access (bits least significant first),
 * 64-bit positions, one buffer that serves reading or writing and switches on demand.
 * Every function accepts a NULL handle and then behaves as on a closed file. */
#ifndef TOV_FILE_H
#define TOV_FILE_H

#include <stdint.h>

#include "tov_export.h"

typedef struct TOVFile TOVFile;

/* Modes of TOVFileOpen. */
#define TOVFILE_READ 250
#define TOVFILE_READ_WRITE 251

/* Opens an existing regular file; mode TOVFILE_READ or TOVFILE_READ_WRITE. The magnitude
 * of buffer_size is the buffer size (0: every access goes straight to the system).
 * Returns NULL for another mode, a NULL name, a missing file, a folder or other non-regular
 * file, or a failed allocation. */
TOV_API TOVFile *TOVFileOpen(int32_t buffer_size, const char *name, int32_t mode);
/* Creates or truncates a regular file for reading and writing; NULL on failure. */
TOV_API TOVFile *TOVFileCreate(int32_t buffer_size, const char *name);
/* As TOVFileCreate (others may read the file while it is written). */
TOV_API TOVFile *TOVFileCreateWithRead(int32_t buffer_size, const char *name);
/* Pads a partly written byte with zero bits, writes the buffer out, closes the file and
 * frees the handle. Returns 0, or 1 when any write, flush or close of this handle
 * failed (the data may be incomplete). */
TOV_API int TOVFileClose(TOVFile *file);
/* 1 when a write or flush of this handle has failed so far, else 0. */
TOV_API int TOVFileWriteError(const TOVFile *file);

/* Reads up to count bytes ignoring the bit offset (the partial byte stays as it is).
 * Returns the bytes delivered; short at the end of the file. */
TOV_API uint32_t TOVFileGetNB(TOVFile *file, void *destination, uint32_t count);
/* Reads count bytes at the bit cursor; returns the whole bytes delivered. When the file
 * ends inside a byte, the byte after the last one delivered holds the remaining bits,
 * zero-filled, and the cursor stands at the end. */
TOV_API uint32_t TOVFileGet(TOVFile *file, void *destination, uint32_t count);
/* The next 8, 16 or 32 bits, little-endian; bits beyond the end of the file are 0. */
TOV_API uint32_t TOVFileGet8(TOVFile *file);
TOV_API uint32_t TOVFileGet16(TOVFile *file);
TOV_API uint32_t TOVFileGet32(TOVFile *file);
/* The next n bits (n taken as ((n - 1) mod 32) + 1; n = 0 gives 0 and reads nothing),
 * the first in bit 0; bits beyond the end of the file are 0. */
TOV_API uint32_t TOVFileGetBits(TOVFile *file, uint32_t n);
/* Reads a line of at most size - 1 bytes into destination, without its line end; a
 * longer line comes back in pieces. Returns destination (empty at the end of the file
 * and when size < 2). */
TOV_API char *TOVFileGetLine(TOVFile *file, char *destination, uint32_t size);

/* Writes count bytes ignoring the bit offset. Returns the bytes accepted. */
TOV_API uint32_t TOVFilePutNB(TOVFile *file, const void *source, uint32_t count);
/* Writes count bytes at the bit cursor. Returns the bytes accepted. */
TOV_API uint32_t TOVFilePut(TOVFile *file, const void *source, uint32_t count);
/* Writes 8, 16 or 32 bits of value, little-endian. Returns the bytes accepted. */
TOV_API uint32_t TOVFilePut8(TOVFile *file, uint32_t value);
TOV_API uint32_t TOVFilePut16(TOVFile *file, uint32_t value);
TOV_API uint32_t TOVFilePut32(TOVFile *file, uint32_t value);
/* Writes the low n bits of value (n as for TOVFileGetBits), least significant first. */
TOV_API void TOVFilePutBits(TOVFile *file, uint32_t value, uint32_t n);

/* The byte position of the bit cursor (0 on a closed handle). */
TOV_API uint64_t TOVFileGetPos(TOVFile *file);
/* Moves to a byte position (bit offset 0); returns the position before the call. A move
 * to the current position changes nothing; a move back inside the unread part of the read
 * buffer makes no system call. */
TOV_API uint64_t TOVFileSetPos(TOVFile *file, uint64_t position);
/* The bit offset inside the current byte (0 to 7). */
TOV_API uint32_t TOVFileBitPos(TOVFile *file);
/* The file's size, counting what is still buffered (0 on a closed handle). */
TOV_API uint64_t TOVFileSize(TOVFile *file);
/* 1 when the position is at or beyond the size, else 0; 1 on a closed handle. */
TOV_API int TOVFileAtEnd(TOVFile *file);
/* 1 when a move to position would be served from the read buffer, else 0. */
TOV_API int TOVFileIsInBuffer(TOVFile *file, uint64_t position);
/* Completes a partly written byte with zero bits, or drops the rest of a partly read one. */
TOV_API void TOVFileByteAlign(TOVFile *file);
/* Aligns to a byte, then moves to the next multiple of n (n = 0 does nothing), writing
 * zero bytes where that lies beyond the end of the file. */
TOV_API void TOVFileAlign(TOVFile *file, uint32_t n);
/* Pads a partly written byte and writes the buffer out; with hard non-zero and data
 * written, also flushes the system's buffers to disk. The bit offset becomes 0. */
TOV_API void TOVFileFlush(TOVFile *file, int hard);

/* The name given at open (NULL on a closed handle); when destination is not NULL, copies
 * at most 255 bytes of it there and terminates it (destination holds 256 bytes). */
TOV_API const char *TOVFileGetName(TOVFile *file, char *destination);
/* The high 32 bits of the last-write time as a count of 100 ns since 1601 (0 on a closed
 * handle or failure). */
TOV_API uint32_t TOVFileGetTime(TOVFile *file);
/* Writes pending data out, then sets the access and modification times to the time whose
 * high 32 bits are given (low 32 bits 0), in the same units as TOVFileGetTime. */
TOV_API void TOVFileSetTime(TOVFile *file, uint32_t time_high);
/* Deletes a file. Returns 0 when deleted, 1 when it was not found, 2 on any other failure. */
TOV_API int TOVFileErase(const char *name);
/* Renames old_name to new_name (note the order), never replacing an existing new_name.
 * Returns 0 when done, 1 when old_name was not found, 2 on any other failure (an existing
 * new_name among them). */
TOV_API int TOVFileRename(const char *new_name, const char *old_name);

/* Appends text (no line end added) to the named file, creating it when missing. A file
 * that exists but cannot be opened is left as it is. */
TOV_API void LogString(const char *name, const char *text);

#endif
