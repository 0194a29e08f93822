/* Text and command-line switch helpers. All work in place on NUL-terminated byte strings
 * in the caller's buffers and never allocate. A blank is a byte of value 0 to 32; bytes
 * 0x80 to 0xFF are ordinary characters (UTF-8 file names).
 *
 * Switch grammar: "/" and a switch character (compared upper-cased), optionally followed
 * by a value; "/-X" cancels every earlier switch of character X. Text inside double
 * quotes is never taken for a switch, so quoted file names may hold "/". */
#ifndef TOV_TEXT_H
#define TOV_TEXT_H

#include <stdint.h>

#include "tov_export.h"

/* Removes leading and trailing blanks. */
TOV_API void Trim(char *text);
/* Removes leading and trailing blanks; a string of blanks only becomes empty. */
TOV_API void TrimAscii(char *text);
/* Removes leading blanks only. */
TOV_API void TrimL(char *text);

/* Moves the first word of line (with a following comma) into destination and removes it
 * from line. destination must hold at least strlen(line) + 1 bytes. */
TOV_API void GetAndRemoveFirst(char *destination, char *line);
/* As GetAndRemoveFirst, but a word that starts with a double quote runs to the closing
 * quote, and the quotes are dropped. */
TOV_API void GetAndRemoveFirstQuoted(char *destination, char *line);

/* Trims text, then removes a double quote at both ends when both are there. */
TOV_API void RemoveQuotes(char *text);
/* Trims folder, then appends "/" unless it is empty or already ends in "/".
 * folder must have room for one more byte. */
TOV_API void AddBackslash(char *folder);

/* The first occurrence of character in text, or NULL. */
TOV_API char *findchar(const char *text, int character);
/* Writes value in decimal as a signed 32-bit number; returns the terminating NUL. */
TOV_API char *U32toa(char *destination, uint32_t value);
/* The signed decimal number at the start of text, after white space and a sign (0 when
 * there is none); values beyond the signed 32-bit range are clamped to it. */
TOV_API int32_t atoU32(const char *text);

/* 1 when a flag switch of character was found and removed, else 0. */
TOV_API int GetSwitch(char *line, int character);
/* The value of the first number switch of character, removed from line; else
 * default_value. Values beyond the signed 32-bit range are clamped to it. */
TOV_API int32_t GetSwitchNum(char *line, int character, int32_t default_value);
/* Reads the first fraction switch of character ("29.97", "30;1.001") into numerator and
 * denominator and removes it; else stores the two defaults. */
TOV_API void GetSwitchFractional(char *line, int character, int32_t *numerator, int32_t *denominator,
                                 int32_t default_numerator, int32_t default_denominator);
/* 1 when a string switch of character was found: its value (without quotes) goes to
 * destination and the switch is removed; else default_value is copied and the result
 * is 0. destination must hold at least as many bytes as line (and as default_value). */
TOV_API int GetSwitchStr(char *line, int character, char *destination, const char *default_value);
/* Applies every "/-X" cancel of line; a "/-" at the very end cuts the line there. */
TOV_API void RemoveMinusSwitches(char *line);

/* Divides both numbers by their greatest common divisor (both read as unsigned 32-bit);
 * unchanged when either is 0. */
TOV_API void GCDNums(int32_t *numerator, int32_t *denominator);
/* Reads a fraction ("25", "29.97", "-12.50", "30;1.001") into a reduced numerator and
 * denominator (never 0); returns the first byte not read. */
TOV_API const char *atofr(const char *text, int32_t *numerator, int32_t *denominator);

#endif
