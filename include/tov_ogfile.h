/* Picture output for the conversion tools: OGFile writes the frames a GFile delivers
 * (32-bit pixels, or 8-bit indices with a palette) as a Flic, an AVI movie with optional
 * PCM sound, or a numbered series of still images, chosen by the output name's extension.
 * Every file is written under a temporary name and renamed into place only when it is
 * complete, so a failed conversion leaves an existing file of that name as it was. */
#ifndef TOV_OGFILE_H
#define TOV_OGFILE_H

#include <stdint.h>

#include "tov_export.h"
#include "tov_flic.h"
#include "tov_gfile.h"

/* Type codes of an OGFile. */
#define OGFILE_FLIC 0
#define OGFILE_BMP 1
#define OGFILE_JPEG 2
#define OGFILE_TGA 3
#define OGFILE_TIFF 4
#define OGFILE_PCX 5
#define OGFILE_GIF 6
#define OGFILE_PNG 7
#define OGFILE_AVI 128

/* Ask flags of OGFileCreate. */
#define OGFILE_ASK_IN_DIALOG 1u /* ask in a dialog's form; also silences the type refusal */
#define OGFILE_NEVER_ASK 2u     /* overwrite an existing file without asking */

/* The PCM format of the AVI sound track (format tag 1, no extra bytes). */
typedef struct OGFileSoundFormat {
  uint16_t format_tag;
  uint16_t channels;
  uint32_t rate;
  uint32_t bytes_per_second;
  uint16_t block_align;
  uint16_t bits;
  uint16_t extra_size;
} OGFileSoundFormat;

/* An open output. Outside programs may read every field; only the library writes them. */
typedef struct OGFile {
  char name[128];             /* the output name; for still series the name pattern with its
                                 number format ("%" of the name itself doubled) */
  char first_still_name[128]; /* name and extension of the first still written */
  char display_text[256];     /* the output name, or "<first> to <last>" for a still series */
  uint32_t true_colour;       /* 1 when the caller delivers 32-bit pixels, 0 for 8-bit */
  uint32_t width, height;
  uint32_t frames; /* announced */
  uint32_t rate_numerator, rate_denominator;
  uint32_t source_pitch;  /* pixels per row of the caller's frames */
  uint32_t frame_counter; /* frames (or stills) written */
  uint32_t type_code;     /* OGFILE_* */
  uint32_t output_depth;  /* 8 or 24 */
  uint64_t bytes_written;
  uint32_t write_error; /* set when any write failed */
  uint32_t avi_open;    /* set once the AVI output exists */
  MessageCallback callback;
  TOVOFlic *flic;
  void *still;            /* the still-series state and its image */
  int32_t still_pitch;    /* bytes from one image row to the next below (negative: bottom-up) */
  uint8_t *still_top_row; /* the image's top row */
  void *avi;              /* the AVI writer (file, video and sound streams) */
  uint32_t avi_palette[256]; /* palette of the last 8-bit AVI frame, 0x00RRGGBB */
  uint32_t sound_stream;     /* set once the AVI sound stream exists */
  uint64_t sound_total;      /* sound bytes for the whole video */
  uint64_t sound_allowed;    /* bytes still allowed */
  uint64_t sound_written;    /* bytes written */
  uint32_t sound_writes;     /* OGFilePutSound calls */
  uint32_t sound_lead;       /* bytes of sound ahead of the first frame */
  uint64_t sound_position;   /* in samples */
  OGFileSoundFormat sound_format;
  uint32_t jpeg_quality; /* from the profile key "JPEGLevel" */
} OGFile;

/* Creates an output for name: the extension picks the kind (none or ".flc": Flic, 8-bit
 * frames only; ".avi"; ".bmp", ".jpg", ".png", ".tga", ".tif"; ".pcx" and ".gif" for 8-bit
 * frames only). frames, the rate numerator/denominator and the size describe the video;
 * source_pitch is the pixels per row of the caller's frames. output_flags bits 0-2
 * non-zero: the caller delivers 8-bit frames, else 32-bit pixels. ask_flags: see
 * OGFILE_ASK_IN_DIALOG, OGFILE_NEVER_ASK. owner_window is the handle questions belong to.
 * Returns NULL after reporting through callback (when given): kind 3 with a NULL text when
 * the user declined to overwrite, else kind 2 "Unsupported output file type or color
 * depth.", "Error creating the output flic.", "Error creating the output AVI file." or
 * "Out of memory.". An AVI is compressed as the profile keys "AVICodec" ("MJPG" for
 * Motion-JPEG, else uncompressed) and "JPEGLevel" of section "Tov Video Tools" say. */
TOV_API OGFile *OGFileCreate(uintptr_t owner_window, const char *name, uint32_t frames, uint32_t rate_numerator,
                             uint32_t rate_denominator, uint32_t width, uint32_t height, uint32_t source_pitch,
                             MessageCallback callback, uint32_t ask_flags, uint32_t output_flags);
/* Writes the next frame: height rows of source_pitch pixels (32-bit, or 8-bit indices with
 * palette, 256 × red, green, blue). A failed write sets write_error; the output goes on. */
TOV_API void OGFilePut(OGFile *output, const uint8_t *pixels, const uint8_t *palette);
/* The sound bytes (whole sample frames) the caller should pass to OGFilePutSound now to
 * keep an AVI's sound in step with its frames; the first call fixes the sound format
 * (rate, 8 or 16 bits, 1 to 8 channels) and creates the sound stream, about three quarters
 * of a second ahead of the video. 0 when the output is no AVI, the sound is complete or
 * the stream cannot be made (reported as "Error creating the output sound track.", kind 2). */
TOV_API uint32_t OGFilePutSoundAmount(OGFile *output, uint32_t rate, uint32_t bits, uint32_t channels);
/* Writes PCM bytes to the AVI sound track (whole sample frames count; a partial one at the
 * end is dropped); ignored by other outputs. */
TOV_API void OGFilePutSound(OGFile *output, const uint8_t *data, uint32_t bytes);
/* Completes the output, renames it into place and frees the record (NULL is ignored).
 * Returns the bytes of output written, 0 when any write failed (an existing file of the
 * name is then left as it was and no temporary file remains). */
TOV_API uint64_t OGFileClose(OGFile *output);

#endif
