// The SDL2 form of the sound-output device (callback mode) and the service timer thread.
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/sound/sound_output.h"

namespace tov::platform {
namespace {

SDL_AudioDeviceID g_device = 0;

void audio_callback(void *, Uint8 *stream, int length) {
  sound_output_mix(stream, static_cast<uint32_t>(length));
}

bool sdl_init() { return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

bool sdl_open(const SoundFormat &format) {
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format.rate);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(format.channels);
  wanted.samples = 1024;
  wanted.callback = audio_callback;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (g_device == 0) return false;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void sdl_close() {
  if (g_device != 0) SDL_CloseAudioDevice(g_device);
  g_device = 0;
}

void sleep_for_ms(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void thread_stop_timer();

// The periodic service: a joinable thread, so that stopping it waits for a running call.
// A program that ends with the timer still running stops it on the way out.
struct ServiceTimer {
  ~ServiceTimer() { thread_stop_timer(); }
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};
ServiceTimer g_timer;

bool thread_start_timer(uint32_t period_ms, void (*service)()) {
  if (g_timer.thread.joinable()) return false;
  g_timer.stop = false;
  g_timer.thread = std::thread([period_ms, service] {
    std::unique_lock lock(g_timer.mutex);
    while (!g_timer.wake.wait_for(lock, std::chrono::milliseconds(period_ms), [] { return g_timer.stop; })) {
      lock.unlock();
      service();
      lock.lock();
    }
  });
  return true;
}

void thread_stop_timer() {
  if (!g_timer.thread.joinable()) return;
  {
    std::lock_guard lock(g_timer.mutex);
    g_timer.stop = true;
  }
  g_timer.wake.notify_all();
  g_timer.thread.join();
}

constexpr SoundDeviceBackend kSdlBackend{sdl_init, sdl_open, sdl_close, tick_count_ms, sleep_for_ms,
                                         thread_start_timer, thread_stop_timer};

}  // namespace

const SoundDeviceBackend &sdl_sound_backend() { return kSdlBackend; }

}  // namespace tov::platform
