// The voices of the sound-output device and their mix.
#include "platform/sound/sound_output.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace tov::platform {

// Holds one track and its place in the mix. Callers fill data, and the device's callback reaches
// sound_output_mix, which pulls each voice through mix_voice and take into a shared sum and clips
// that to 16 bits. With a loop_size of 0 this is a queue voice, whose data is used up from head
// on; otherwise data stays loop_size bytes long and play_cursor goes round it. The fields that are
// read without g_mutex are atomic.
struct SoundVoice {
  SoundFormat format;
  uint32_t loop_size = 0;
  std::vector<uint8_t> data;  // queued bytes from head on, or the loop ring
  size_t head = 0;
  uint64_t queued = 0;
  // Counted in the voice's own format, like queued, so a total from voice_queue can be compared
  // with it even when the voice is converted.
  std::atomic<uint64_t> consumed{0};
  bool playing = false;
  std::atomic<uint32_t> play_cursor{0};
  SDL_AudioStream *stream = nullptr;  // converts to the device format when it differs
};

namespace {

std::atomic<const SoundDeviceBackend *> g_backend{nullptr};
// Guards the voices and everything they hold; the device's mix takes it too.
std::mutex g_mutex;
std::vector<SoundVoice *> g_voices;
// The sum and the scratch bytes are kept between mixes and used only with g_mutex held.
std::vector<int32_t> g_sum;
std::vector<uint8_t> g_scratch;
// Opened and closed only by the thread that opens and closes voices.
SoundFormat g_device;
bool g_device_open = false;

// Copies up to count bytes of what the voice plays next into destination.
uint32_t take(SoundVoice &voice, uint8_t *destination, uint32_t count) {
  uint32_t taken = 0;
  if (voice.loop_size == 0) {
    taken = static_cast<uint32_t>(std::min<size_t>(count, voice.data.size() - voice.head));
    if (taken == 0) return 0;  // an empty voice may hold no buffer at all
    std::memcpy(destination, voice.data.data() + voice.head, taken);
    voice.head += taken;
    if (voice.head == voice.data.size()) {
      voice.data.clear();
      voice.head = 0;
    }
  } else if (voice.playing) {
    uint32_t cursor = voice.play_cursor.load(std::memory_order_relaxed);
    // Goes round the ring as often as count needs: with loop_size 1000, cursor 900 and count 300
    // it copies 100 bytes from 900, then 200 from 0, and ends at 200.
    while (taken < count) {
      const uint32_t run = std::min(count - taken, voice.loop_size - cursor);
      std::memcpy(destination + taken, voice.data.data() + cursor, run);
      taken += run;
      cursor = (cursor + run) % voice.loop_size;
    }
    voice.play_cursor.store(cursor, std::memory_order_relaxed);
  }
  voice.consumed.fetch_add(taken, std::memory_order_release);
  return taken;
}

void add_samples(const uint8_t *bytes, uint32_t count) {
  for (uint32_t i = 0; i + 1 < count; i += 2) {
    int16_t sample;
    std::memcpy(&sample, bytes + i, 2);
    g_sum[i / 2] += sample;
  }
}

void mix_voice(SoundVoice &voice, uint32_t bytes) {
  if (voice.stream == nullptr) {
    add_samples(g_scratch.data(), take(voice, g_scratch.data(), bytes));
    return;
  }
  // Feed the converter in whole sample frames until it has enough output.
  const uint32_t chunk = std::max(voice.format.frame_bytes(), 4096 / voice.format.frame_bytes() * voice.format.frame_bytes());
  // The converter is asked what it holds because bytes is in the device format while take counts
  // in the voice's. An empty queue or a stopped loop gives 0 and ends the feeding.
  while (static_cast<uint32_t>(SDL_AudioStreamAvailable(voice.stream)) < bytes) {
    const uint32_t got = take(voice, g_scratch.data(), std::min(chunk, static_cast<uint32_t>(g_scratch.size())));
    if (got == 0 || SDL_AudioStreamPut(voice.stream, g_scratch.data(), static_cast<int>(got)) != 0) break;
  }
  // This may give less than bytes; the rest of g_sum is then left alone, so a voice that runs dry
  // adds silence.
  const int got = SDL_AudioStreamGet(voice.stream, g_scratch.data(), static_cast<int>(bytes));
  if (got > 0) add_samples(g_scratch.data(), static_cast<uint32_t>(got));
}

// An 8-bit voice never matches, since the device is always opened for 16-bit samples.
bool same_as_device(const SoundFormat &format) {
  return format.rate == g_device.rate && format.channels == g_device.channels && format.bits == 16;
}

}  // namespace

void sound_output_set_backend(const SoundDeviceBackend *backend) { g_backend.store(backend); }

const SoundDeviceBackend &sound_backend() {
  const SoundDeviceBackend *backend = g_backend.load();
  return backend != nullptr ? *backend : sdl_sound_backend();
}

void sound_output_mix(uint8_t *out, uint32_t bytes) {
  std::lock_guard lock(g_mutex);
  bytes &= ~1u;
  g_sum.assign(bytes / 2, 0);
  // A voice without a converter writes up to bytes here in one go, so the buffer must be at least
  // that long.
  if (g_scratch.size() < bytes) g_scratch.resize(std::max<size_t>(bytes, 4096));
  for (SoundVoice *voice : g_voices) mix_voice(*voice, bytes);
  for (uint32_t i = 0; i < bytes / 2; ++i) {
    // Loud voices are clipped, not wrapped: 30000 + 10000 gives 32767, where a plain cast would
    // give -25536.
    const auto sample = static_cast<int16_t>(std::clamp(g_sum[i], -32768, 32767));
    std::memcpy(out + 2 * i, &sample, 2);
  }
}

// The first voice's rate and channel count become the device's until it closes; later voices that
// differ get a converter.
SoundVoice *voice_open(const SoundFormat &format, uint32_t loop_size) {
  const SoundDeviceBackend &backend = sound_backend();
  if (format.rate == 0 || format.channels == 0 || (format.bits != 8 && format.bits != 16)) return nullptr;
  if (!g_device_open) {
    if (!backend.init() || !backend.open(format)) return nullptr;
    g_device = SoundFormat{format.rate, format.channels, 16};
    g_device_open = true;
  }
  auto *voice = new SoundVoice;
  voice->format = format;
  voice->loop_size = loop_size;
  // The ring starts silent, which is 0x80 for unsigned 8-bit samples.
  if (loop_size > 0) voice->data.assign(loop_size, format.bits == 8 ? 0x80 : 0);
  if (!same_as_device(format)) {
    voice->stream = SDL_NewAudioStream(format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS, static_cast<uint8_t>(format.channels),
                                       static_cast<int>(format.rate), AUDIO_S16SYS,
                                       static_cast<uint8_t>(g_device.channels), static_cast<int>(g_device.rate));
  }
  bool first = false;
  {
    std::lock_guard lock(g_mutex);
    // Without a converter only a voice in the device format can be mixed; otherwise making the
    // converter failed and the voice is given up.
    if (voice->stream != nullptr || same_as_device(format)) {
      g_voices.push_back(voice);
    } else {
      first = g_voices.empty();
      delete voice;
      voice = nullptr;
    }
  }
  // The device is closed after g_mutex is released, because closing may wait for a running
  // callback that needs the lock.
  if (voice == nullptr && first) {
    backend.close();
    g_device_open = false;
  }
  return voice;
}

void voice_close(SoundVoice *voice) {
  if (voice == nullptr) return;
  bool last = false;
  {
    // Once the voice is off the list under the lock, no mix can reach it, so it can be freed
    // outside.
    std::lock_guard lock(g_mutex);
    std::erase(g_voices, voice);
    last = g_voices.empty();
  }
  if (voice->stream != nullptr) SDL_FreeAudioStream(voice->stream);
  delete voice;
  if (last && g_device_open) {
    sound_backend().close();
    g_device_open = false;
  }
}

uint64_t voice_queue(SoundVoice *voice, const uint8_t *data, uint32_t bytes) {
  std::lock_guard lock(g_mutex);
  voice->data.insert(voice->data.end(), data, data + bytes);
  voice->queued += bytes;
  return voice->queued;
}

uint64_t voice_consumed(const SoundVoice *voice) { return voice->consumed.load(std::memory_order_acquire); }

void voice_reset(SoundVoice *voice) {
  std::lock_guard lock(g_mutex);
  voice->data.clear();
  voice->head = 0;
  voice->consumed.store(voice->queued, std::memory_order_release);
  if (voice->stream != nullptr) SDL_AudioStreamClear(voice->stream);
}

void voice_loop_write(SoundVoice *voice, uint32_t offset, const uint8_t *data, uint32_t bytes) {
  std::lock_guard lock(g_mutex);
  // Loop voices only, as loop_size is a divisor. Data longer than the ring overwrites its own
  // beginning.
  for (uint32_t done = 0; done < bytes;) {
    offset %= voice->loop_size;
    const uint32_t run = std::min(bytes - done, voice->loop_size - offset);
    std::memcpy(voice->data.data() + offset, data + done, run);
    done += run;
    offset += run;
  }
}

void voice_loop_play(SoundVoice *voice, bool play) {
  std::lock_guard lock(g_mutex);
  voice->playing = play;
  // Drops sound converted but not yet played, so a later start does not begin with it.
  if (!play && voice->stream != nullptr) SDL_AudioStreamClear(voice->stream);
}

void voice_loop_set_cursor(SoundVoice *voice, uint32_t offset) {
  std::lock_guard lock(g_mutex);
  // The remainder keeps the cursor below loop_size, which take relies on when it subtracts the
  // two.
  voice->play_cursor.store(offset % voice->loop_size, std::memory_order_relaxed);
}

void voice_loop_cursors(const SoundVoice *voice, uint32_t *play, uint32_t *write) {
  // The mix copies what it plays while it holds the lock, so nothing before the play
  // cursor is still to be read: the write cursor is the play cursor.
  *play = voice->play_cursor.load(std::memory_order_relaxed);
  *write = *play;
}

}  // namespace tov::platform
