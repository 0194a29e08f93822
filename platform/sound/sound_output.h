// Sound output: one device per process that mixes any number of voices, each a track of
// PCM in its own format. A queue voice plays blocks in the order they were queued (the
// blocks driver); a loop voice plays a ring buffer round and round from its play cursor
// (the looping-buffer driver). The device is opened with the first voice and closed with
// the last; a periodic service timer runs on a thread of its own.
#pragma once

#include <cstdint>

namespace tov::platform {

struct SoundFormat {
  uint32_t rate = 0;
  uint16_t channels = 1;
  uint16_t bits = 16;  // 8 (unsigned) or 16 (signed)
  uint32_t frame_bytes() const { return uint32_t{channels} * (bits / 8u); }
};

// The device under the voices. The SDL2 form is the default; tests install a fake with a
// clock of their own. The device calls sound_output_mix from its own thread (or, for a
// fake, from sleep) for every stretch of output.
struct SoundDeviceBackend {
  // Makes the sound system available (true when it is).
  bool (*init)();
  // Opens the device for 16-bit output at the format's rate and channel count.
  bool (*open)(const SoundFormat &format);
  void (*close)();
  uint32_t (*now_ms)();
  void (*sleep_ms)(uint32_t milliseconds);
  // Calls service every period_ms until stop_timer, which waits for a running call.
  bool (*start_timer)(uint32_t period_ms, void (*service)());
  void (*stop_timer)();
};

// Installs a backend for all later calls; nullptr returns to SDL2. Only while no voice is
// open.
void sound_output_set_backend(const SoundDeviceBackend *backend);
// The backend in use, and the SDL2 form.
const SoundDeviceBackend &sound_backend();
const SoundDeviceBackend &sdl_sound_backend();

// Fills bytes of 16-bit device output (the device format) with the mix of all voices,
// advancing them. Called by the device.
void sound_output_mix(uint8_t *out, uint32_t bytes);

struct SoundVoice;

// Opens a voice (opening the device when it is the first one). loop_size: the bytes of a
// loop voice's ring, 0 for a queue voice. Null when the device cannot be had.
SoundVoice *voice_open(const SoundFormat &format, uint32_t loop_size);
// Closes the voice (and the device with the last voice).
void voice_close(SoundVoice *voice);

// Queue voice: appends bytes to be played after what is queued. Returns the voice's
// queued total after them: the block has played when voice_consumed reaches it.
uint64_t voice_queue(SoundVoice *voice, const uint8_t *data, uint32_t bytes);
// Bytes of the voice the device has taken since the open.
uint64_t voice_consumed(const SoundVoice *voice);
// Queue voice: drops everything queued (the consumed count jumps to the queued total).
void voice_reset(SoundVoice *voice);

// Loop voice: writes bytes into the ring at offset, wrapping at its end.
void voice_loop_write(SoundVoice *voice, uint32_t offset, const uint8_t *data, uint32_t bytes);
// Loop voice: starts or stops playing; stop keeps the play cursor.
void voice_loop_play(SoundVoice *voice, bool play);
void voice_loop_set_cursor(SoundVoice *voice, uint32_t offset);
// Loop voice: the play cursor, and the write cursor (the first byte that may be changed:
// everything before it has been taken by the device).
void voice_loop_cursors(const SoundVoice *voice, uint32_t *play, uint32_t *write);

}  // namespace tov::platform
