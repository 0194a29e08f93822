/* Flic animations (FLI and FLC, 8 bits per pixel): a reader that decodes frames into a
 * caller's buffer and a writer that encodes frames, with an exact frame time kept in a
 * header field of this suite so that rates survive a round trip. */
#ifndef TOV_FLIC_H
#define TOV_FLIC_H

#include <stdint.h>

#include "tov_export.h"
#include "tov_file.h"

/* An open Flic for reading. The frame time is negative: minus the time per frame in
 * units of 10 microseconds. Frames are decoded into buffers of pitch × padded height. */
typedef struct TOVFlic {
  uint32_t file_size;
  uint32_t pitch;         /* width rounded up to a multiple of 4 */
  uint32_t padded_height; /* height rounded up to a multiple of 4 */
  uint32_t frames;        /* not counting the ring frame */
  int32_t frame_time;
  uint32_t width;
  uint32_t height;
  TOVFile *file;
  uint32_t frames_decoded;
  uint32_t last_frame_size;
  uint32_t frame1_offset;
  uint8_t palette[768]; /* red, green, blue */
} TOVFlic;

typedef struct TOVOFlic TOVOFlic;

/* Opens a Flic; a name without extension is tried with ".flc", then ".fli". NULL for a
 * missing file, a short header, an unknown magic, a width or height of 0 or above 4,096,
 * or no frames. */
TOV_API TOVFlic *TOVFlicOpen(const char *name);
/* Decodes the next frame into buffer (pitch × padded height bytes); after the last frame
 * it goes on with frame 1. Returns 0 when flic or buffer is NULL, 2 when the frame
 * carried a palette, else 1. */
TOV_API int TOVFlicGetNext(TOVFlic *flic, uint8_t *buffer);
/* Decodes up to frame n (limited to the frame count; restarting from frame 1 when n is
 * not ahead of the current frame). Returns 2 when a palette changed on the way, 1, or 0
 * when a frame could not be read. */
TOV_API int TOVFlicGoto(TOVFlic *flic, uint32_t n, uint8_t *buffer);
/* The current palette: 768 bytes, red, green, blue (NULL for a NULL flic). */
TOV_API const uint8_t *TOVFlicGetPalette(TOVFlic *flic);
/* The opened file's name, copied into destination (256 bytes) when not NULL. */
TOV_API const char *TOVFlicGetName(TOVFlic *flic, char *destination);
/* Closes the file and frees the reader; NULL is ignored. */
TOV_API void TOVFlicClose(TOVFlic *flic);

/* Creates an FLC for frames of width × height (frame time as for TOVFlic, or a positive
 * millisecond count); a name without extension gets ".flc". The file is written under a
 * temporary name and renamed when closed. NULL for an odd width, a width or height of 0
 * or above 4,096, or when the file cannot be created. */
TOV_API TOVOFlic *TOVOFlicCreate(const char *name, uint32_t width, uint32_t height, int32_t frame_time);
/* Appends a frame of width × height bytes, rows width bytes apart, with its palette (768
 * bytes, red, green, blue) or NULL. Returns 1, or 0 once the file has had a write error. */
TOV_API int TOVOFlicPutNext(TOVOFlic *flic, const uint8_t *frame, const uint8_t *palette);
/* Writes the ring frame and the final header, closes and renames the file into place and
 * frees the writer. Returns the file size, or 0 when the file could not be completed
 * (an existing file of that name is then left as it was). */
TOV_API uint32_t TOVOFlicClose(TOVOFlic *flic);

#endif
