/* Vemo compressor and mixer: compresses 32-bit BGRA frames and sound tracks into a Vemo
 * file (VemoMake...), and copies a Vemo file while replacing its sound (VemoMix). */
#ifndef TOV_VEMOMAKE_H
#define TOV_VEMOMAKE_H

#include <stdint.h>

#include "tov_export.h"

/* Status callback: code 1 progress text, code 2 error text. The second argument is the
 * VemoMakeHandle; before VemoMake has a handle it is a handle image that is all zero but
 * for the output and temporary names (also zero when the arguments are refused). In
 * VemoMix it is the VemoMixProgress, all zero until the input has been read. It is null
 * only with VemoMake's "Out of memory!" and "A sound track of this video would grow past
 * 4 GB.". A non-zero answer asks to cancel. */
typedef int32_t (*VemoMakeStatusProc)(int32_t code, void *handle, const char *text);

/* Sound read callback: fills buffer with up to bytes bytes of 16-bit little-endian samples
 * (interleaved left-right when stereo) and returns the bytes delivered. info is the
 * VemoMakeHandle (in VemoMix the VemoMixProgress), user the track's user value. */
typedef uint32_t (*VemoMakeReadProc)(void *info, uintptr_t user, void *buffer, uint32_t bytes);

/* One sound track of VemoMake and VemoMix. */
typedef struct VemoMakeTrack {
  uint32_t track_id;
  uint32_t sample_rate;  /* 1 to 65535 */
  uint32_t bits;         /* 16: a 16-bit track, else 8-bit */
  uint32_t channels;     /* 2: stereo, else mono */
  uint32_t audio_code;   /* below 100 DCT coding, from 100 real-DFT; quality = code % 100 */
  uintptr_t user;        /* handed back to read */
  VemoMakeReadProc read;
} VemoMakeTrack;

/* The leading, caller-readable part of a compressor handle. */
typedef struct VemoMakeHandle {
  int32_t error;            /* set after a write error or a failed frame; Close then aborts */
  uint32_t frame_count;     /* frames announced */
  uint32_t frames_written;  /* frames coded and written */
  uint32_t file_size;       /* low 32 bits of the temporary file's size */
  int32_t progress;         /* frame being coded, -1 while a stage text is reported */
  char output_name[256];
  char temporary_name[256]; /* output name followed by ".tmp" */
  uint32_t width, height;
  uint32_t rate_numerator, rate_denominator; /* reduced */
  uint32_t video_flags;
  uint32_t *frame_index;    /* frame count + 1 words, as written to the file */
  uint32_t *frame_error;    /* per coded frame: the summed absolute differences of its planes */
} VemoMakeHandle;

/* Progress of VemoMix, handed to its status and read callbacks. */
typedef struct VemoMixProgress {
  uint32_t frame;
  uint32_t output_position;
  uint32_t input_size;
  uint32_t width, height;
  void *first_track;  /* the first re-encoded track's state (a removed track is passed
                         over), or null */
  uint32_t frame_count;
  uint32_t rate_numerator, rate_denominator;
} VemoMixProgress;

/* Sets the encoder thread count (1 to 32; other values leave it) and returns the count in
 * force before the call. A stage of a plane starts at most one helper thread for every
 * four blocks it has, since starting a thread costs about as much as a few blocks. */
TOV_API uint32_t VemoMakeSetMaxCPUs(uint32_t count);

/* Creates the compressor and its temporary file "<output>.tmp". format_code % 100 is the
 * scaling mode, a non-zero hundreds digit drops the chroma planes, code / 1000 adds an
 * alpha plane. look_ahead is held to 2..64. Returns null after a message on bad
 * arguments (among them a frame count of 0, a null track array with a non-zero
 * track_count and a track sample rate outside 1..65535), when the temporary file cannot be
 * created, when memory runs out ("Out of memory!") and when a track's sound over the
 * video's length would pass 4 GB ("A sound track of this video would grow past 4 GB.").
 * Each frame carries a chunk of every track: the sound due 0.75 s after the frame starts,
 * in whole packets, up to the video's length of sound rounded up to 4 bytes. A track
 * therefore holds the video's whole length when a frame lasts at most 0.75 s (4/3 frames
 * a second or more); at lower rates it ends with the last frame's chunk, short by up to
 * one frame less 0.75 s (two frames at 1/2 frame a second of 44,100 Hz stereo: 491,520
 * of 705,600 bytes). When the next frame could take the file past 4 GB, "The Vemo file
 * would grow past 4 GB; this frame and the ones after it are left out." is reported and
 * the file ends before that frame. */
TOV_API VemoMakeHandle *VemoMake(const char *output_name, int32_t pitch, uint32_t width, uint32_t height,
                                 uint32_t frame_count, uint32_t key_interval, uint32_t format_code,
                                 uint32_t rate_numerator, uint32_t rate_denominator, uint32_t track_count,
                                 const VemoMakeTrack *tracks, uint32_t look_ahead, VemoMakeStatusProc status);

/* Queues one frame (width x height BGRA pixels, rows pitch bytes apart) with its byte
 * target and maximum; codes and writes the oldest frames as the queue fills. Does nothing
 * for a null handle or null pixels, after the announced frames or after a cancel. */
TOV_API void VemoMakePutVideo(VemoMakeHandle *handle, uint32_t target_bytes, uint32_t maximum_bytes,
                              int32_t key, const void *pixels);

/* Brings header, track tables and index up to date and flushes the file to disk; may be
 * called from another thread. Returns 1, or 0 when the file was busy for 250 ms. */
TOV_API int32_t VemoMakeFlush(VemoMakeHandle *handle);

/* Finishes the file (codes the queued frames, renames it to the output name) or, with
 * abort, deletes it, and frees the handle. Returns the file's size at the close, also with
 * abort, when that file has just been deleted; 0 for a null handle and after a write
 * error or a failed frame (the temporary file is then deleted). */
TOV_API uint64_t VemoMakeClose(VemoMakeHandle *handle, int32_t abort);

/* Copies the Vemo file at input_offset of input into output, replacing, removing or adding
 * the sound tracks the descriptors name (their sample rates become 0). New sound is
 * chunked as VemoMake chunks it, over the frames the input stores. A descriptor that
 * would re-encode sound at a sample rate outside 1..65535 refuses the whole copy ("A sound
 * track's sample rate is invalid."), and so does one whose sound, with its delay's
 * silence, would pass 4 GB, before any frame is copied ("The mixed Vemo file would grow
 * past 4 GB."); an output that grows past 4 GB ends the copy with the same message and no
 * file. Returns the output's size, also when the status callback stopped the copy and the
 * file has been deleted; 0 when nothing was written. */
TOV_API uint32_t VemoMix(const char *input_name, const char *output_name, uint32_t input_offset,
                         uint32_t rate_numerator, uint32_t rate_denominator, int32_t delay, uint32_t track_count,
                         VemoMakeTrack *tracks, VemoMakeStatusProc status);

#endif
