// The player's two sound drivers: the blocks driver (waveOut flavour, the default) and the
// looping-buffer driver (DirectSound flavour, "/Z"), both on the platform's sound output.
#pragma once

#include <cstdint>

#include "morvel/morvel_sound_driver.h"

namespace tov::player {

// Fills the driver table with the waveOut driver; false when a driver was installed before.
bool MorvInstallWaveOutDriver();
// Installs the DirectSound driver; true when it is (or already was) the installed driver.
// The object argument stands for a caller's own sound object; the player passes none.
bool MorvInstallDirectSoundDriver(void *direct_sound);

// The two tables, for tests that drive a driver directly.
const MorvSoundDriver &wave_out_driver();
const MorvSoundDriver &direct_sound_driver();

// What the drivers keep per track, for tests.
uint32_t wave_out_block_size(const MorvSoundTrack *track);
uint32_t direct_sound_buffer_size(const MorvSoundTrack *track);

}  // namespace tov::player
