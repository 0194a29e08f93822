// Switch scans ("/L5", "/P", "/R29.97", "/O\"name\"", "/-L"), the name and switches of a
// list entry, and fraction reading.
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/text.h"
#include "platform/command_line.h"
#include "tov_text.h"

namespace tov {

// File names on this platform hold "/", and every program quotes them, so a quoted "/" is
// never a switch.
char *next_unquoted_slash(char *p) {
  for (; *p != 0; ++p) {
    if (*p == '"') {
      p = std::strchr(p + 1, '"');
      if (p == nullptr) return nullptr;
    } else if (*p == '/') {
      return p;
    }
  }
  return nullptr;
}

namespace {

constexpr const char *skip_blanks(const char *p) {
  while (*p != 0 && is_blank(*p)) ++p;
  return p;
}

// The end of the word at p: the next blank outside double quotes (an unclosed quote runs
// to the end).
const char *word_end(const char *p) {
  for (; !is_blank(*p); ++p) {
    if (*p != '"') continue;
    const char *closing = std::strchr(p + 1, '"');
    if (closing == nullptr) return p + std::strlen(p);
    p = closing;
  }
  return p;
}

const char *next_slash(const char *p) { return next_unquoted_slash(const_cast<char *>(p)); }

// Whether the word [word, end) is a switch written in front of the name: it opens with "/"
// and holds no other "/", and, as on a command line, it names no existing file or folder.
// A name's first word may be followed by more of it ("/my clips/a.avi"), so every text
// from the word up to a blank or the next "/" is tried, as long as it can be one name.
bool is_leading_switch(const char *word, const char *end, const EntryLookup &lookup) {
  if (*word != '/') return false;
  const char *next = next_slash(word + 1);
  if (next != nullptr && next < end) return false;
  const char *limit = next != nullptr ? next : word + std::strlen(word);
  // The text after the "/" is one name within a folder, of at most NAME_MAX bytes.
  for (const char *p = end; p <= limit && p - word <= NAME_MAX + 1; ++p) {
    const bool ends_text = (p == limit || is_blank(*p)) && !is_blank(p[-1]);
    if (ends_text && lookup(std::string(word, p)) != EntryKind::kNone) return false;
  }
  return true;
}

// Where the switches behind the name at name start: at the first "/" outside quotes that
// follows a blank or a closing quote, or that ends a beginning of the name that names an
// existing file (a switch glued to a name, "clip.flc/S3"). The end when there is none.
const char *trailing_switches(const char *name, const EntryLookup &lookup) {
  bool may_glue = true;  // the name so far is an existing folder, or nothing yet
  for (const char *s = next_slash(name); s != nullptr; s = next_slash(s + 1)) {
    if (s == name) continue;
    if (is_blank(s[-1]) || s[-1] == '"') return s;
    if (!may_glue) continue;
    const EntryKind kind = lookup(std::string(name, s));
    if (kind == EntryKind::kFile) return s;
    may_glue = kind == EntryKind::kFolder;
  }
  return name + std::strlen(name);
}

// A quoted name is one quoted run: its opening quote closes at its last byte.
bool is_quoted(const char *name, std::size_t length) {
  return length >= 2 && name[0] == '"' && std::strchr(name + 1, '"') == name + length - 1;
}

}  // namespace

EntryKind entry_kind_on_disk(const std::string &name) {
  if (!platform::names_existing_entry(name.c_str())) return EntryKind::kNone;
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  if (error || !std::filesystem::exists(status)) return EntryKind::kOther;
  return std::filesystem::is_directory(status) ? EntryKind::kFolder : EntryKind::kFile;
}

EntryParts entry_parts(const char *entry, const EntryLookup &lookup) {
  const char *name = skip_blanks(entry);
  for (const char *end = word_end(name); is_leading_switch(name, end, lookup); end = word_end(name))
    name = skip_blanks(end);
  const char *switches = trailing_switches(name, lookup);
  const char *name_end = switches;
  while (name_end > name && is_blank(name_end[-1])) --name_end;
  const bool quoted = is_quoted(name, static_cast<std::size_t>(name_end - name));
  const auto at = [entry](const char *p) { return static_cast<std::size_t>(p - entry); };
  return {at(name), at(name) + quoted, at(name_end) - quoted, at(switches), *name == '#'};
}

std::string take_entry_switches(char *entry, const EntryLookup &lookup) {
  const EntryParts parts = entry_parts(entry, lookup);
  if (parts.comment) {
    entry[0] = 0;
    return {};
  }
  std::string switches = std::string(entry, parts.name_at) + ' ' + (entry + parts.switches_at);
  const std::size_t length = parts.path_end - parts.path_at;
  std::memmove(entry, entry + parts.path_at, length);
  entry[length] = 0;
  return switches;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Switch characters compare upper-cased, in the C locale whatever the process locale is.
int upper(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
}

void close_up(char *to, const char *from) { std::memmove(to, from, std::strlen(from) + 1); }

// The first switch of character whose value (the bytes after the switch character)
// satisfies accept; null when there is none. This is the one scan every getter uses.
template <typename Accept>
char *find_switch(char *line, int character, Accept accept) {
  for (char *s = next_unquoted_slash(line); s != nullptr; s = next_unquoted_slash(s + 1)) {
    if (s[1] != 0 && upper(s[1]) == character && accept(s + 2)) return s;
  }
  return nullptr;
}

bool is_number_value(const char *value) {
  return is_digit(value[0]) || (value[0] == '-' && is_digit(value[1]));
}

// Flag form: the switch character is followed by the end, a blank or one of "!" to "/".
bool is_flag_end(const char *value) { return static_cast<unsigned char>(value[0]) <= '/'; }

// The end of a switch value that starts at value: a quoted value runs through its
// closing quote (or to the end), any other over the bytes above blank that are not "/".
char *value_end(char *value) {
  if (*value == '"') {
    char *closing = std::strchr(value + 1, '"');
    return closing != nullptr ? closing + 1 : value + std::strlen(value);
  }
  while (!is_blank(*value) && *value != '/') ++value;
  return value;
}

// Euclid on unsigned 32-bit values; both are divided until their common divisor is 1.
void reduce(uint32_t &a, uint32_t &b) {
  if (a == 0 || b == 0) return;
  for (;;) {
    uint32_t x = a;
    uint32_t y = b;
    while (y != 0) {
      const uint32_t t = x % y;
      x = y;
      y = t;
    }
    if (x == 1) return;
    a /= x;
    b /= x;
  }
}

// Decimal digits with an optional "." and fraction digits, as value / power of ten.
// Arithmetic wraps on unsigned 32-bit values, as the stored switch strings expect.
const char *read_decimal(const char *p, uint32_t &value, uint32_t &denominator) {
  value = 0;
  denominator = 1;
  for (; is_digit(*p); ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (*p == '.') {
    for (++p; is_digit(*p); ++p) {
      value = value * 10u + static_cast<uint32_t>(*p - '0');
      denominator *= 10u;
    }
  }
  return p;
}

}  // namespace

bool get_switch_str(char *line, int character, char *destination, std::size_t destination_size,
                    const char *default_value) {
  char *s = find_switch(line, character, [](const char *value) { return !is_blank(value[0]); });
  if (s == nullptr) {
    copy_cut(destination, destination_size, default_value, std::strlen(default_value));
    return false;
  }
  char *value = s + 2;
  // An unquoted value takes its first byte whatever it is ("/O/x" gives "/x").
  char *end = *value == '"' ? value_end(value) : value_end(value + 1);
  if (*value == '"') {
    const char *text_end = end > value + 1 && end[-1] == '"' ? end - 1 : end;
    copy_cut(destination, destination_size, value + 1, static_cast<std::size_t>(text_end - value - 1));
  } else {
    copy_cut(destination, destination_size, value, static_cast<std::size_t>(end - value));
  }
  close_up(s, end);
  return true;
}

}  // namespace tov

int GetSwitch(char *line, int character) {
  char *s = tov::find_switch(line, character, tov::is_flag_end);
  if (s == nullptr) return 0;
  tov::close_up(s, s + 2);
  return 1;
}

int32_t GetSwitchNum(char *line, int character, int32_t default_value) {
  char *s = tov::find_switch(line, character, tov::is_number_value);
  if (s == nullptr) return default_value;
  const char *end = nullptr;
  const int32_t value = tov::read_clamped_int(s + 2, &end);
  tov::close_up(s, end);
  return value;
}

void GetSwitchFractional(char *line, int character, int32_t *numerator, int32_t *denominator,
                         int32_t default_numerator, int32_t default_denominator) {
  char *s = tov::find_switch(line, character, tov::is_number_value);
  if (s == nullptr) {
    *numerator = default_numerator;
    *denominator = default_denominator;
    return;
  }
  tov::close_up(s, atofr(s + 2, numerator, denominator));
}

int GetSwitchStr(char *line, int character, char *destination, const char *default_value) {
  // The caller's buffer holds at least as many bytes as the line and the default.
  const std::size_t size = std::max(std::strlen(line), std::strlen(default_value)) + 1;
  return tov::get_switch_str(line, character, destination, size, default_value) ? 1 : 0;
}

void RemoveMinusSwitches(char *line) {
  char *cancel = tov::next_unquoted_slash(line);
  while (cancel != nullptr) {
    if (cancel[1] != '-') {
      cancel = tov::next_unquoted_slash(cancel + 1);
      continue;
    }
    if (cancel[2] == 0) {
      *cancel = 0;  // a "/-" at the very end cuts the line
      return;
    }
    const int target = tov::upper(cancel[2]);
    // Delete every earlier switch of that character, with its value. A deletion never
    // reaches into the cancel switch itself.
    for (char *s = tov::next_unquoted_slash(line); s != nullptr && s + 1 < cancel;) {
      if (tov::upper(s[1]) != target) {
        s = tov::next_unquoted_slash(s + 1);
        continue;
      }
      char *end = tov::value_end(s + 2);
      if (end > cancel) end = cancel;
      tov::close_up(s, end);
      cancel -= end - s;
      s = tov::next_unquoted_slash(s);
    }
    tov::close_up(cancel, cancel + 3);
    cancel = tov::next_unquoted_slash(cancel);
  }
}

void GCDNums(int32_t *numerator, int32_t *denominator) {
  auto a = static_cast<uint32_t>(*numerator);
  auto b = static_cast<uint32_t>(*denominator);
  tov::reduce(a, b);
  *numerator = static_cast<int32_t>(a);
  *denominator = static_cast<int32_t>(b);
}

const char *atofr(const char *text, int32_t *numerator, int32_t *denominator) {
  const char *p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  uint32_t value = 0;
  uint32_t scale = 1;
  p = tov::read_decimal(p, value, scale);
  tov::reduce(value, scale);
  if (*p == ';') {
    ++p;
    if (tov::is_digit(*p)) {
      // "a;b" divides by b: value/scale * q2/d2.
      uint32_t divisor = 0;
      uint32_t divisor_scale = 1;
      p = tov::read_decimal(p, divisor, divisor_scale);
      tov::reduce(divisor, divisor_scale);
      value *= divisor_scale;
      scale *= divisor;
      tov::reduce(value, scale);
    }
  }
  *numerator = static_cast<int32_t>(negative ? 0u - value : value);
  *denominator = scale == 0 ? 1 : static_cast<int32_t>(scale);
  return p;
}
