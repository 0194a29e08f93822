/* Picture input for the conversion tools: GFile opens any supported source (still images,
 * numbered sequences, list files, Flic, AVI, QuickTime, Vemo, Morvel, RLA, raw frame files,
 * sound-only inputs), converts its frame rate, scales, crops and filters its frames, and
 * delivers them as 32-bit pixels or as 8-bit indices with a palette. GFileCommandLine
 * reads the shared conversion switches. */
#ifndef TOV_GFILE_H
#define TOV_GFILE_H

#include <stdint.h>

#include "tov_export.h"
#include "tov_file.h"

/* Message kinds of a MessageCallback. */
#define TOV_MESSAGE_PROGRESS 0 /* replaces the current status line */
#define TOV_MESSAGE_FIRST 1    /* first line of a new series of progress updates */
#define TOV_MESSAGE_ERROR 2    /* the operation fails */
#define TOV_MESSAGE_DECLINED 3 /* the user declined a question (text is NULL) */
#define TOV_MESSAGE_WARNING 4  /* an explanation to read; the operation goes on */

/* Called with a text and its kind; where the caller tests the answer, non-zero cancels. */
typedef uint8_t (*MessageCallback)(const char *text, int32_t kind);

/* Open flags of GFileOpen. Bits 0-2: 0 true-colour output, 1-3 8-bit output with the
 * 8-bit mode 0-2. */
#define GFILE_KEEP_ALPHA 0x100u
#define GFILE_HALVE_HEIGHT 0x200u
#define GFILE_HALVE_WIDTH 0x400u
#define GFILE_EVEN_LINES 0x800u
#define GFILE_ODD_LINES 0x1000u
#define GFILE_BLENDED 0x2000u
#define GFILE_BILINEAR 0x4000u
#define GFILE_BOX 0x8000u

/* Type codes of a GFile. Codes below 32 are still images. */
#define GFILE_BMP 3
#define GFILE_GIF 4
#define GFILE_JPEG 6
#define GFILE_TIFF 5
#define GFILE_TGA 7
#define GFILE_PNG 8
#define GFILE_PCX 9
#define GFILE_AVI 32
#define GFILE_QUICKTIME 33
#define GFILE_FLIC 128
#define GFILE_MORVEL 129
#define GFILE_RAW 130
#define GFILE_VEMO 131
#define GFILE_RLA 132
#define GFILE_LIST 256
#define GFILE_SOUND_ONLY 512

struct GFile;

/* The numbered-sequence state of a list: the template (one digit per "?"), the next
 * number and the end number (exclusive; 0 when the run has no end). */
typedef struct GFileSequenceState {
  TOVFile *list_file; /* NULL when the name itself is the sequence */
  struct GFile *member;
  char sequence_template[128];
  uint32_t next_number;
  uint32_t end_number;
} GFileSequenceState;

/* The repeat state of a list line played more than once ("/L"). */
typedef struct GFileRepeatState {
  int32_t repeat_count;
  char repeated_line[256];
  uint32_t repeated_start;
  uint32_t repeated_end;
} GFileRepeatState;

/* An open picture source. Fields marked public are read by outside programs; the rest
 * belong to the library but keep their place. */
typedef struct GFile {
  char name[128];        /* public: the name opened (with any default extension added) */
  char type_text[128];   /* public: "List", "AVI", "PNG still image", ... */
  uint32_t true_colour;  /* public: 1 for 32-bit output, 0 for 8-bit with a palette */
  uint32_t keep_alpha;   /* public */
  uint32_t type_code;    /* public: GFILE_* */
  uint32_t output_width; /* public: size of the delivered frame (the window) */
  uint32_t output_height;
  uint32_t source_width; /* public */
  uint32_t source_height;
  uint32_t has_sound; /* public */
  uint32_t has_alpha; /* public */
  uint32_t member_flags;
  int32_t output_frame_time; /* public: minus the output frame time in 10 µs units */
  uint32_t output_rate_numerator, output_rate_denominator; /* public */
  uint32_t input_rate_numerator, input_rate_denominator;   /* public */
  uint32_t source_rate_numerator, source_rate_denominator; /* public */
  uint32_t frames;         /* public: source frames in the selected range */
  uint32_t frames_read;
  uint32_t output_frames;  /* public: frames the caller will receive */
  uint32_t frames_delivered;
  uint32_t scaled_width, scaled_height; /* public */
  int32_t scale_width_given, scale_height_given;
  void *resample_passes[2];
  uint32_t scaling_filter; /* 0 cubic, 1 bilinear, 2 box */
  uint8_t *work_frames[2];
  uint8_t *frame_origin;
  uint32_t depth; /* public: bits per pixel of the source (32 when scaled) */
  uint32_t working_depth;
  uint32_t source_depth;
  uint8_t *output_buffer; /* public: output height rows (rounded up to 4) of output pitch */
  uint32_t output_pitch;  /* public */
  uint32_t frame_bytes;   /* public: compressed bytes of the last source frame */
  uint64_t file_size;     /* public */
  uint32_t total_source_frames;
  uint8_t output_palette[768]; /* public: red, green, blue */
  uint32_t end_reached;
  uint32_t crop_x, crop_y;
  int32_t window_x, window_y;
  uint32_t copied_width, copied_height;
  int32_t right_margin, bottom_margin;
  int32_t left_margin, top_margin;
  uint32_t palette_changed; /* public: set when the output palette changed */
  uint8_t source_palette[768];
  uint8_t *remap_table;
  void *colour_cache; /* nearest output slots of 18-bit colours, for 8-bit output of deeper sources */
  uint32_t palette_builder_state;
  void *flic;
  uint8_t *frame_buffer;
  void *morvel;
  int32_t palette_countdown;
  MessageCallback callback;
  uint32_t first_frame_index;
  uint32_t sound_tracks[7]; /* public */
  struct GFile *analysis;
  TOVFile *raw_file;
  uint8_t *frame_pointer;
  int64_t frame_pitch;
  uint32_t working_first_slot, working_slot_count;
  uint32_t eight_bit_mode, halftone, palette_period, system_colours;
  char palette_file[128];
  char message[32]; /* public: shown before frame numbers */
  uint32_t palette_file_whole;
  uint32_t builder_progress, started;
  GFileSequenceState list;
  void *avi; /* AVI reader and its frame state */
  void *still; /* still-image loader state */
  void *quicktime;
  uint32_t deinterlace_mode;
  uint32_t palette_from_file, slot_rotation, rotation_toggle, first_slot, slot_count;
  int32_t executable_file; /* descriptor + 1 of a self-playing program, 0 when none */
  uint64_t executable_offset;
  void *vemo; /* Vemo reader, frame buffer and track IDs */
  void *rla;
  uint8_t *rla_buffer;
  GFileRepeatState repeat;
  uint32_t rates_given[4]; /* F numerator, F denominator, A numerator, A denominator */
  void *image_descriptors[2];
} GFile;

/* Opens name (a picture or movie file, a list file or a numbered sequence) for reading
 * with the given conversion settings: open flags (GFILE_*; bits 0-2 the output mode), the
 * forced input rate F and the output rate A (0 in either part: not given), the scale
 * settings (0 source size, > 0 pixels, -1 keep the aspect, -2 to -1000 times the source,
 * below -1000 the factor (-value - 1000) / 1000), the window X, Y, W, H (W, H 0: the
 * scaled size), the 1-based range S to E (0: all), the palette settings U, I, Q, rotation,
 * D, T and the palette file, the progress message (NULL: "Processing") and the callback.
 * Returns NULL after reporting "Error opening: <name>" (kind 2) when nothing reads the
 * input, a name is longer than 127 bytes or a size is out of range. */
TOV_API GFile *GFileOpen(const char *name, uint32_t open_flags, int32_t f_numerator, int32_t f_denominator,
                         int32_t a_numerator, int32_t a_denominator, int32_t scale_width, int32_t scale_height,
                         int32_t x, int32_t y, int32_t w, int32_t h, int32_t s, int32_t e, uint32_t u, uint32_t i,
                         uint32_t q, uint32_t rotation, uint32_t d, uint32_t t, const char *palette_file,
                         const char *message, MessageCallback callback);
/* Releases the source and everything the record owns; NULL is ignored. */
TOV_API void GFileClose(GFile *file);

/* Delivers the next output frame into the output buffer (32-bit pixels, or 8-bit indices
 * with the output palette), after the filters: 3 × 3 median (denoise non-zero), smoothing
 * (low 16 bits horizontal, high 16 bits vertical, 25,600 = 100 %), contrast (0-128),
 * brightness (percent, 100 neutral), gamma (1.0 neutral) and black clamp (0 off). After
 * the last frame the last one is delivered again. Returns 1, or 0 when the callback asked
 * to cancel or nothing could be delivered. */
TOV_API uint8_t GFileGet(GFile *file, int32_t denoise, uint32_t smoothing, uint32_t contrast, uint32_t brightness,
                         float gamma, uint32_t black_clamp);
/* Back to the first frame of the range. */
TOV_API void GFileReset(GFile *file);

/* Builds a palette for the next run of frames of an analysis GFile: counts the colours of
 * up to U frames (fewer when the 8-bit mode 2 sees a palette change) and builds colours
 * into its working slots of palette (768 bytes, red, green, blue), arranged to change the
 * previous output frame (window width × height indices, rows pitch apart; may be NULL)
 * as little as possible. The system colours fill slots 0-9 and 246-255 unless D is 2.
 * Returns the frames analysed, 0x10000 when the input reached its end, 0 on cancel. */
TOV_API uint32_t GFileBestPalette(GFile *analysis, uint8_t *palette, const uint8_t *previous, uint32_t window_width,
                                  uint32_t window_height, uint32_t pitch, int32_t left_margin, int32_t top_margin,
                                  int32_t right_margin, int32_t bottom_margin, int32_t denoise, uint32_t smoothing,
                                  uint32_t contrast, uint32_t brightness, float gamma, uint32_t black_clamp);

/* Reads the conversion switches of command_line into the outputs (any may be NULL; its
 * switch is then neither read nor removed) and removes every switch it reads. gamma is a
 * float; d and t are bytes; palette_file must hold at least strlen(command_line) + 1
 * bytes. */
TOV_API void GFileCommandLine(char *command_line, uint32_t *open_flags, int32_t *f_numerator,
                              int32_t *f_denominator, int32_t *a_numerator, int32_t *a_denominator,
                              int32_t *denoise, uint32_t *smoothing, uint32_t *contrast, uint32_t *brightness,
                              float *gamma, uint32_t *black_clamp, int32_t *scale_width, int32_t *scale_height,
                              int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t *s, int32_t *e, uint32_t *u,
                              uint32_t *i, uint32_t *q, uint32_t *rotation, uint8_t *d, uint8_t *t,
                              char *palette_file);

#endif
