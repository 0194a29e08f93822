// Real discrete Fourier transform and discrete cosine transform of the audio codec.
#pragma once

#include <cstdint>

namespace tov {

// Both transforms run in place on n 32-bit floats, n a power of two of at least 4. They
// share caller-owned work tables, filled on first use and kept for later calls:
//  - index table (int32): entry 0 is the count nw of twiddle entries built, entry 1 the
//    count nc of cosine entries built; the owner sets entry 0 to 0 before the first call.
//    Two entries are enough.
//  - trig table (float): nw twiddle entries followed by nc cosine entries. A real DFT of
//    length n needs n/2 floats (nw = nc = n/4), a DCT of length n needs 5n/4 (nc = n).
// A table built for a longer transform serves every shorter one.

// sign >= 0, forward: R(0) = Σ a[j], R(n/2) = Σ a[j] (−1)^j and, for 0 < k < n/2,
// R(k) = Σ a[j] cos(2πjk/n), I(k) = Σ a[j] sin(2πjk/n), stored as a[0] = R(0),
// a[1] = R(n/2), a[2k] = R(k), a[2k+1] = I(k).
// sign < 0, inverse: from that packing, a[j] = (R(0) + R(n/2) (−1)^j) / 2 +
// Σ (R(k) cos(2πjk/n) + I(k) sin(2πjk/n)); forward then inverse gives n/2 × the input.
void audio_real_dft(uint32_t n, int sign, float *a, int32_t *index_table, float *trig_table);

// sign < 0, forward: D(k) = Σ a[j] cos(π(j + ½)k/n), k = 0 .. n−1.
// sign >= 0, inverse: a[k] = Σ D(j) cos(πj(k + ½)/n). Forward, D(0) halved, then inverse
// gives n/2 × the input.
void audio_dct(uint32_t n, int sign, float *a, int32_t *index_table, float *trig_table);

}  // namespace tov
