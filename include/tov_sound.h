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
 * - CSFile writes raw chunks only for the headerless type 5 (raw-format word bit 2), so
 *   every other headerless input is coded like any other source.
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

typedef struct SFile SFile;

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
 * message) with kind 2. */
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
