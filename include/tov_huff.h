/* Huffman tree encoder: gathers the statistics of a block of values, writes the code's
 * tree to a TOVFile and then writes the values with that code. An 8-bit encoder codes
 * 0..255; a 16-bit encoder codes 0..65535, writes its leaf values through two 8-bit
 * encoders (low and high byte) and replaces a repeat of one of the three most recent
 * values by a shorter escape code where that pays.
 *
 * Per block: HuffInitStats, HuffAddStat for every value, HuffStartEncode, then
 * HuffEncode for the same values in the same order. One HuffStartEncode at a time per
 * encoder; different encoders may be used on different threads. */
#ifndef TOV_HUFF_H
#define TOV_HUFF_H

#include <stdint.h>

#include "tov_export.h"
#include "tov_file.h"

typedef struct HuffEncoder HuffEncoder;

/* Creates an encoder: 8-bit when the low byte of eight_bit is non-zero, else 16-bit.
 * Returns NULL when an allocation fails. */
TOV_API HuffEncoder *HuffOpen(int32_t eight_bit);
/* Sets the file that trees and codes are written to (also for the byte encoders of a
 * 16-bit encoder). */
TOV_API void HuffSetOutput(HuffEncoder *encoder, TOVFile *output);
/* Frees the encoder and its byte encoders; NULL is ignored. */
TOV_API void HuffClose(HuffEncoder *encoder);
/* Starts the statistics of a new block (the recent values are zeroed too). */
TOV_API void HuffInitStats(HuffEncoder *encoder);
/* Zeroes the three recent values. */
TOV_API void HuffInitLasts(HuffEncoder *encoder);
/* Counts one value (its low 8 bits for an 8-bit encoder, low 16 bits otherwise). */
TOV_API void HuffAddStat(HuffEncoder *encoder, uint32_t value);
/* Builds the code from the statistics and writes the tree. Returns the node-area size a
 * reader reserves for the tree (8 per internal node + 16; 20 for one leaf, 12 for a block
 * without statistics), or -1 when a code would exceed 30 bits, when a 16-bit block leaves
 * fewer than three unused values for its escapes, or when memory runs out; the bits
 * written before the failure stay in the output. */
TOV_API int32_t HuffStartEncode(HuffEncoder *encoder);
/* Writes one value (taken as for HuffAddStat) with the code. */
TOV_API void HuffEncode(HuffEncoder *encoder, uint32_t value);

#endif
