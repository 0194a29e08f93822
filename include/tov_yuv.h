/* Conversion of YUV 4:2:0 planes (with an optional alpha plane) into 32-bit pixels. */
#ifndef TOV_YUV_H
#define TOV_YUV_H

#include <stdint.h>

#include "tov_export.h"

/* Blit flag word.
 *   bits 0-3   surface type (the value given to YUV_init)
 *   0x10000    exchange red and blue in the output
 *   0x20000    grey: luma only, the chroma planes are not read
 *   0x40000    do not use the SIMD converters
 *   bits 28-30 scaling mode:
 *     0, 7  one destination line per source row
 *     1     each source row on two adjacent destination lines
 *     2     each source row on every other destination line (the lines between are
 *           left as they are)
 *     3     each source pixel twice side by side
 *     4     as 3, each source row on two adjacent lines
 *     5     as 3, each source row on every other line
 *     6     every other source row (source y and height are halved, the plane pitch
 *           doubled) on every other destination line */
#define TOV_YUV_EXCHANGE_RED_BLUE 0x10000u
#define TOV_YUV_GREY 0x20000u
#define TOV_YUV_NO_SIMD 0x40000u
#define TOV_YUV_MODE_SHIFT 28

/* Sets up the colour tables and the processor probes; type is the surface type of the
 * following blits (all ones when there is none). Safe to call any number of times from
 * any thread. Call it once before the first blit. */
TOV_API void YUV_init(uint32_t type);

/* Converts a width x height rectangle at (source_x, source_y) of the planes into 32-bit
 * pixels (blue, green, red, 0 in memory order), scaled by the mode in flags.
 *
 * Plane layout: the Y plane at luma, rows plane_pitch bytes apart, plane_height rows;
 * the Cr plane directly behind it (rows plane_pitch / 2 bytes apart, plane_height / 2
 * rows), the Cb plane directly behind that. Pixel (x, y) uses the chroma samples at
 * (x / 2, y / 2).
 *
 * The destination rectangle starts at destination + destination_y * destination_pitch
 * + 4 * destination_x bytes and is as large as the mode makes it (twice as wide in modes
 * 3 to 5, twice as high in modes 1, 2, 4 and 5, every other line in mode 6).
 *
 * Contract (nothing is checked or reported): the source rectangle lies inside the
 * planes, coordinates and plane_pitch are not negative, plane_pitch is even, and the
 * destination holds the whole scaled rectangle. A width or height of 0 or less writes
 * nothing. Several threads may blit at the same time into different destinations. */
TOV_API void YUV_blit_32bpp(void *destination, int32_t destination_x, int32_t destination_y,
                            int32_t destination_pitch, const uint8_t *luma, int32_t source_x,
                            int32_t source_y, int32_t width, int32_t height, int32_t plane_pitch,
                            int32_t plane_height, uint32_t flags);

/* As YUV_blit_32bpp, with the fourth byte of each pixel taken from the alpha plane (a
 * separate plane with the Y plane's pitch, read at the same source pixel). */
TOV_API void YUV_blit_32abpp(void *destination, int32_t destination_x, int32_t destination_y,
                             int32_t destination_pitch, const uint8_t *luma, int32_t source_x,
                             int32_t source_y, int32_t width, int32_t height,
                             int32_t plane_pitch, int32_t plane_height, const uint8_t *alpha,
                             uint32_t flags);

#endif
