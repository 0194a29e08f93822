// Trimming, word taking, quote removal and decimal helpers on NUL-terminated byte strings.
#include "core/text.h"

#include <algorithm>
#include <cstring>

#include "tov_text.h"

namespace tov {
namespace {

// Moves the bytes from `from` (through the NUL) down to `to`.
void close_up(char *to, const char *from) { std::memmove(to, from, std::strlen(from) + 1); }

void trim_left(char *text) {
  const char *p = text;
  while (*p != 0 && is_blank(*p)) ++p;
  if (p != text) close_up(text, p);
}

void trim_right(char *text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && is_blank(text[length - 1])) --length;
  text[length] = 0;
}

// The end of the word at p (the first blank) plus its separator: the blanks that follow
// and one comma after them.
char *word_and_separator_end(char *p) {
  while (!is_blank(*p)) ++p;
  while (*p != 0 && is_blank(*p)) ++p;
  if (*p == ',') ++p;
  return p;
}

// Copies [begin, end) without its blanks at either end.
void copy_trimmed(char *destination, std::size_t destination_size, const char *begin, const char *end) {
  while (begin < end && is_blank(*begin)) ++begin;
  while (end > begin && is_blank(end[-1])) --end;
  copy_cut(destination, destination_size, begin, static_cast<std::size_t>(end - begin));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void copy_cut(char *destination, std::size_t destination_size, const char *from, std::size_t length) {
  if (destination_size == 0) return;
  const std::size_t count = std::min(length, destination_size - 1);
  std::memmove(destination, from, count);
  destination[count] = 0;
}

int32_t read_clamped_int(const char *text, const char **end) {
  constexpr int64_t kLimit = int64_t{1} << 31;  // one past INT32_MAX; larger values clamp
  const char *p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  int64_t value = 0;
  for (; is_digit(*p); ++p) {
    value = std::min(value * 10 + (*p - '0'), kLimit);
  }
  if (end != nullptr) *end = p;
  if (negative) return static_cast<int32_t>(-value);  // -2^31 fits
  return static_cast<int32_t>(std::min(value, kLimit - 1));
}

void get_and_remove_first(char *destination, std::size_t destination_size, char *line) {
  trim_left(line);
  char *rest = word_and_separator_end(line);
  copy_trimmed(destination, destination_size, line, rest);
  close_up(line, rest);
  trim_left(line);
}

void get_and_remove_first_quoted(char *destination, std::size_t destination_size, char *line) {
  trim_left(line);
  const char *begin = line;
  const char *end;
  char *rest;
  if (*line == '"') {
    char *closing = std::strchr(line + 1, '"');
    if (closing != nullptr) {
      begin = line + 1;
      end = closing;
      rest = closing + 1;
    } else {
      // No closing quote: the whole line, opening quote included, is the word.
      end = line + std::strlen(line);
      rest = line + std::strlen(line);
    }
  } else {
    rest = word_and_separator_end(line);
    end = rest;
  }
  copy_trimmed(destination, destination_size, begin, end);
  close_up(line, rest);
  Trim(line);
}

}  // namespace tov

void Trim(char *text) {
  tov::trim_left(text);
  tov::trim_right(text);
}

void TrimAscii(char *text) { Trim(text); }

void TrimL(char *text) { tov::trim_left(text); }

void GetAndRemoveFirst(char *destination, char *line) {
  tov::get_and_remove_first(destination, std::strlen(line) + 1, line);
}

void GetAndRemoveFirstQuoted(char *destination, char *line) {
  tov::get_and_remove_first_quoted(destination, std::strlen(line) + 1, line);
}

void RemoveQuotes(char *text) {
  Trim(text);
  const std::size_t length = std::strlen(text);
  if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
    text[length - 1] = 0;
    std::memmove(text, text + 1, length - 1);
  }
}

void AddBackslash(char *folder) {
  Trim(folder);
  const std::size_t length = std::strlen(folder);
  if (length == 0 || folder[length - 1] == '/') return;
  folder[length] = '/';
  folder[length + 1] = 0;
}

char *findchar(const char *text, int character) { return const_cast<char *>(std::strchr(text, character)); }

char *U32toa(char *destination, uint32_t value) {
  const auto signed_value = static_cast<int32_t>(value);
  uint32_t magnitude = value;
  char *p = destination;
  if (signed_value < 0) {
    *p++ = '-';
    magnitude = 0u - value;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *p++ = digits[--count];
  *p = 0;
  return p;
}

int32_t atoU32(const char *text) {
  // Leading white space and a sign as the C library reads them; the value is clamped to
  // the signed 32-bit range instead of overflowing.
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+') {
    ++text;
    if (*text == '-') return 0;
  }
  return tov::read_clamped_int(text, nullptr);
}
