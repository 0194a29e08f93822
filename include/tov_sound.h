/* Sound input and compressed sound output: SFile reads the sound of wave files, headerless
 * PCM, list files and numbered sequences, Morvel and Vemo files as plain PCM in the format
 * the caller asks for; CSFile turns such a source into Morvel sound chunks (delta coding,
 * Vemo audio packets or raw PCM), one chunk per call.
 *
 * Choices this interface makes:
 * - A repeat count (/L n) on a numbered-sequence line of a list plays the whole run n times.
 * - A list member with video whose start falls inside a list-level skip is reopened at the
 *   line's start frame plus the rest of the skip in milliseconds, both measured from the
 *   start of the member (the frame is turned into milliseconds first, then the rest added).
 * - A list may name other lists; nesting deeper than 8 fails the open (a list that names
 *   itself would otherwise never end).
 * - A wave file must hold PCM (format tag 1) with 1 or 2 channels, 8 or 16 bits and a rate
 *   other than 0; anything else fails as a wave file. A data chunk that claims more bytes
 *   than the file holds is cut at the end of the file.
 * - CSFile with a delay and a length of 0 (the whole sound) plays the whole sound after
 *   the delay: the length is the delay plus the sound, so the delay cuts nothing off.
 * - CSFile writes raw chunks only for the headerless type 5 (raw-format word bit 2), so
 *   every other headerless input is coded like any other source.
 * - A Vemo frame whose index entries are damaged (starting before the first frame, running
 *   backwards, leaving the file) ends the sound there with the warning (kind 4) "Crashed
 *   while reading this Vemo file (possibly corrupted)!!..." that the picture reader gives;
 *   a file shorter than its header says ends its sound without a word, like any short read.
 * - A Vemo track's read buffer holds the most one frame's chunk of the track can decode to,
 *   whatever larger size the file's track table claims.
 */
#ifndef TOV_SOUND_H
#define TOV_SOUND_H

#include <stdint.h>

#include "tov_export.h"
#include "tov_file.h"
#include "tov_huff.h"

#ifndef TOV_MESSAGE_CALLBACK_DEFINED
#define TOV_MESSAGE_CALLBACK_DEFINED
/* Reports a text to the caller: kind 0 progress (replaces the status line), 1 first line of
 * a new progress series, 2 error (the operation fails), 3 a declined question (text NULL),
 * 4 warning. The answer is ignored by the sound readers. */
typedef uint8_t (*MessageCallback)(const char *text, int32_t kind);
#endif

/* A PCM layout: samples per second, bits per sample (8 or 16), channels (1 or 2) and bytes
 * per sample frame (bits × channels / 8). */
typedef struct SFileFormat {
  uint32_t rate;
  uint32_t bits;
  uint32_t channels;
  uint32_t frame_bytes;
} SFileFormat;

/* Source kinds of an SFile. */
#define SFILE_KIND_FILE 1 /* wave or headerless PCM file */
#define SFILE_KIND_MORVEL 2
#define SFILE_KIND_MOVIE 3 /* AVI or QuickTime sound stream */
#define SFILE_KIND_LIST 4
#define SFILE_KIND_VEMO 6

/* The numbered-sequence state of a list: the template (one digit per "?"), the current
 * number and the end number (exclusive; 0 none). */
typedef struct SFileSequenceState {
  char template_name[128];
  uint32_t current;
  uint32_t end;
} SFileSequenceState;

/* The repeat state of a plain list line played more than once ("/L"). */
typedef struct SFileRepeatState {
  int32_t repeats; /* repeats left */
  char name[256];
  int32_t start, end;
} SFileRepeatState;

/* An open sound source. A caller reads name, type, the end flag and the two formats (the
 * output format tells what SFileGet delivers when SFileOpen was given 0 for the source's
 * rate, bits or channels); the rest belongs to the reader but keeps its place. */
typedef struct SFile {
  char name[128];     /* the name opened, with the default extension added where there was none */
  char type[128];     /* "Wave", "List", "Morvel", "AVI" or "QuickTime"; empty for Vemo sources and
                         Morvel sources opened with an explicit track */
  uint32_t end_flag;  /* set when no more source data remains */
  SFileFormat out;    /* what SFileGet delivers */
  uint64_t out_frames; /* output sample frames produced */
  SFileFormat src;    /* the source's own format */
  uint64_t src_frames; /* source sample frames read */
  uint8_t *buffer;    /* the read buffer (allocated at the open; none for a list), its fill
                         end, read position and size in bytes */
  uint32_t fill, position, size;
  uint32_t morvel_track_bit;
  uint32_t kind;      /* SFILE_KIND_* */
  int32_t left, right; /* the current source sample, as signed 16-bit values */
  int32_t acc_left, acc_right;   /* interpolation accumulators (values × 1024) */
  int32_t step_left, step_right; /* interpolation steps */
  MessageCallback callback;
  uint64_t remaining; /* source bytes still to read */
  uint64_t total;     /* source bytes of the cut range (a list: output bytes) */
  TOVFile *file;      /* a wave or headerless file, and where its data starts */
  uint64_t data_start;
  int32_t selfplay_fd; /* a self-playing program's descriptor, -1 when none */
  void *morvel;       /* Morvel decoder handle */
  void *vemo;         /* Vemo reader and its track decoder */
  void *track;
  uint64_t skip;       /* bytes still to skip, and the start skip SFileReset restores */
  uint64_t start_skip;
  TOVFile *list;       /* a list file and its open member */
  struct SFile *member;
  SFileSequenceState sequence;
  void *movie;          /* an AVI or QuickTime sound stream */
  uint64_t movie_start; /* bytes from the stream's first sample to the cut start */
  SFileRepeatState repeat;
  /* Private state. */
  uint32_t sequence_first;   /* the running sequence's first number (for a repeated run) */
  int32_t sequence_repeats;  /* plays of the whole run left */
  uint32_t source_done;      /* the source gave its last bytes (the buffer may hold some) */
  uint32_t list_depth;       /* nesting of lists */
  uint32_t frame_time;       /* 10-microsecond units; 0 for sources without video */
  uint32_t member_gave;      /* the open list member gave bytes in its current play */
  uint32_t member_cut;       /* the open list member starts past its line's start (a list start fell in it) */
  uint32_t reading;          /* SFileGet has run (progress reports kind 1 until then; a list always) */
} SFile;

/* An open compressed sound output. The caller reads the four last/total fields after each
 * CSFilePut; the rest is the writer's own. */
typedef struct CSFile {
  SFile *sfile;
  void *vemo_encoder;         /* NULL for delta coding and raw chunks */
  uint32_t quality;           /* level % 100 */
  uint32_t raw;               /* chunks hold the PCM unchanged */
  uint32_t silence;           /* 0 for 16-bit output, 0x80808080 for 8-bit */
  uint64_t delay_left, delay; /* bytes */
  uint64_t length_left, length;
  uint32_t delta_mask;
  int32_t threshold;
  uint32_t repeat;
  uint32_t loop;
  TOVFile *output;
  HuffEncoder *huff[4];
  uint32_t last_pcm_bytes;
  uint32_t last_chunk_bytes;
  uint32_t total_pcm_bytes;
  uint32_t total_chunk_bytes;
} CSFile;

/* Opens a sound source. rate 0, bits other than 8 and 16, and channels other than 1 and 2
 * keep the source's. start and end are milliseconds (0 = from the start, to the end); for
 * sources with video a negative value is a frame number (start -n begins at frame n, end
 * -n ends after frame n), for others it counts as its absolute value. track: Morvel 1..7
 * (0 = the first track with sound), Vemo the track index. raw_format 0 detects the file;
 * otherwise the file is headerless PCM from the byte offset raw_offset_high:raw_offset_low,
 * with bit 0 stereo, bit 1 16-bit and the rate from bit 3 on. callback may be NULL.
 * Returns NULL after reporting "Error opening the audio input file." (or the source's own
 * message, or "Out of memory" when the read buffer cannot be had) with kind 2. */
TOV_API SFile *SFileOpen(const char *name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                         int32_t end, uint32_t track, uint32_t raw_format, uint32_t raw_offset_low,
                         uint32_t raw_offset_high, MessageCallback callback);
/* Reads up to bytes (rounded down to whole output sample frames) into buffer. Returns the
 * bytes written; 0 once the sound has ended or for a NULL sfile or buffer. */
TOV_API uint32_t SFileGet(SFile *sfile, void *buffer, uint32_t bytes);
/* Goes back to the start of the cut range; NULL is ignored. */
TOV_API void SFileReset(SFile *sfile);
/* Closes everything the source opened and frees it; NULL is ignored. */
TOV_API void SFileClose(SFile *sfile);
/* Reads the switches /R rate, /B bits, /C channels, /S start, /E end, /T track, /Y raw type
 * (1..5 give the raw-format word (type - 1) + rate * 8 with the rate from /D, default 11025,
 * and the skip from /K; other values are stored unchanged) out of command_line (removing
 * them). Every output may be NULL. Returns 0. */
TOV_API int SFileCommandLine(char *command_line, uint32_t *rate, uint32_t *bits, uint32_t *channels, int32_t *start,
                             int32_t *end, uint32_t *track, uint32_t *raw_format, uint32_t *raw_skip);

/* Opens a compressed sound output over SFileOpen (the last nine arguments are SFileOpen's,
 * raw_offset as its low half). level 0..99 delta coding (0..9 lossless; higher tens drop
 * more low bits of the deltas), 100..199 Vemo DCT packets and 200.. Vemo DFT packets at
 * quality level % 100 (16-bit output of 16000 Hz or more only, else delta coding).
 * delay_ms of silence comes first; length_ms 0 takes the whole sound. repeat restarts the
 * sound when it ends before the length; loop starts again with the delay after the length.
 * Returns NULL when the source cannot be opened or memory runs out. */
TOV_API CSFile *CSFileOpen(const char *name, int32_t level, int32_t repeat, int32_t loop, uint32_t delay_ms,
                           uint32_t length_ms, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                           int32_t end, uint32_t track, uint32_t raw_format, uint32_t raw_offset,
                           MessageCallback callback);
/* Sets the file the chunks are written to. */
TOV_API void CSFileSetOutput(CSFile *csfile, TOVFile *output);
/* Writes one chunk standing for up to bytes of PCM (whole output sample frames); writes
 * nothing once no sound is left. The chunk starts with its size word (a multiple of 4,
 * counting itself and its padding). */
TOV_API void CSFilePut(CSFile *csfile, uint32_t bytes);
/* Closes the source and frees the coder; NULL is ignored. */
TOV_API void CSFileClose(CSFile *csfile);
/* Reads /L level (default 104) and the flag /P, then the SFileCommandLine switches, out of
 * command_line. Every output may be NULL. Returns 0. */
TOV_API int CSFileCommandline(char *command_line, int32_t *level, int32_t *flag, uint32_t *rate, uint32_t *bits,
                              uint32_t *channels, int32_t *start, int32_t *end, uint32_t *track, uint32_t *raw_format,
                              uint32_t *raw_skip);

#endif
