/* QuickTime movie readers (pictures and sound) and the once-per-process set-up calls of
 * the media libraries. The records' leading fields are read directly by callers and keep
 * their order; the fields after them belong to the readers. */
#ifndef TOV_QUICKTIME_H
#define TOV_QUICKTIME_H

#include <stdint.h>

#include "tov_export.h"

typedef struct QTFile {
  int32_t width;   /* picture size: the movie's display bounds */
  int32_t height;
  int32_t pitch;   /* bytes per row of pixels (4 × width) */
  int32_t bits;    /* always 32 */
  uint32_t frames;
  uint32_t rate_numerator;   /* time scale × frames */
  uint32_t rate_denominator; /* duration; frames per second = numerator ÷ denominator */
  uint32_t frame_bytes;      /* stored bytes of the frame last rendered */
  int32_t has_sound;         /* 1 when the movie has a sound track */
  int32_t has_alpha;         /* 1 when the picture track's first description has depth 32 */
  uint8_t colour_table[256 * 4]; /* always zero: the pictures are 32-bit */
  uint8_t *pixels;           /* top row of the picture: blue, green, red, alpha per pixel */
  void *movie;               /* the reader's own state */
  void *picture_track;
  void *offscreen;
  void *saved_port;
  void *saved_device;
  uint32_t duration;         /* movie time units */
  uint32_t current_time;     /* where the last rendering took place */
  uint32_t current_frame;    /* the frame the next QTFileGet renders */
  uint8_t *pixel_buffer;     /* height × pitch bytes */
} QTFile;

typedef struct QTSFile {
  uint32_t rate;             /* Hz */
  uint32_t bits;             /* of the delivered samples: 8 (unsigned) or 16 (signed, little-endian) */
  uint32_t channels;
  uint32_t total_bytes;
  uint32_t video_rate_numerator;   /* frames of the first enabled video track × time scale, or 0 */
  uint32_t video_rate_denominator; /* movie duration in the same time scale */
  uint32_t bytes_per_frame;  /* channels × bits ÷ 8 */
  void *movie;               /* the reader's own state */
  uint32_t position;         /* sample frames: start of the next span to render */
  void *sound_track;
  void *exporter;
  uint8_t *sound_buffer;     /* two seconds of sound */
  uint8_t *pending;          /* rendered sound not yet delivered */
  uint32_t pending_bytes;
  uint32_t time_scale;       /* one unit is one sample frame */
  uint32_t total_duration;
  uint32_t remaining_duration;
} QTSFile;

/* Prepares the AVI module on the first call in the process; later calls do nothing. */
TOV_API void TOVAVIInit(void);
/* Prepares the still-image module on the first call in the process; later calls do
 * nothing. Returns 1 (callers ignore it). */
TOV_API int TOVVICInit(void);

/* Opens a movie's pictures. A file that holds no movie but a still picture opens as a
 * one-frame movie. The fallback rate (a zero part means 15/1) serves movies whose
 * picture track is no video track. Returns NULL on any failure, reporting nothing. */
TOV_API QTFile *QTFileOpen(const char *name, uint32_t fallback_numerator, uint32_t fallback_denominator);
/* Renders the current frame into the pixel buffer and moves on by one frame; a frame
 * past the end renders the last step again. Returns 0. */
TOV_API int QTFileGet(QTFile *file);
/* The next QTFileGet renders this frame (0-based). */
TOV_API void QTFileGoto(QTFile *file, uint32_t frame);
/* Ends the use of a reader; NULL is ignored. */
TOV_API void QTFileClose(QTFile *file);

/* Opens the track-th sound track (0 means 1). NULL when there is none, its format is
 * refused or the file is no movie. 24-, 32-bit and float sound is delivered as 16-bit. */
TOV_API QTSFile *QTSFileOpen(const char *name, uint32_t track);
/* Delivers up to wanted bytes of PCM; returns the bytes delivered. When nothing can be
 * rendered any more and nothing was delivered, the first 16 bytes of buffer get silence
 * (0 for 16-bit, 0x80 for 8-bit) and 16 is returned. */
TOV_API uint32_t QTSFileGet(QTSFile *file, void *buffer, uint32_t wanted);
/* The next read starts at this time in milliseconds. */
TOV_API void QTSFileGoto(QTSFile *file, uint32_t milliseconds);
/* Ends the use of a reader; NULL is ignored. */
TOV_API void QTSFileClose(QTSFile *file);

/* Ends the use of the QuickTime module; the next open starts it again. Readers still
 * open stay valid. */
TOV_API void TOVQTShutdown(void);

#endif
