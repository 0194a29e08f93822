// Tests of trimming, word taking, quote removal and the decimal helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "tov_text.h"

namespace {

// A heap buffer of exactly the text's size plus `spare` bytes, so that ASan sees any
// write past what a helper may touch.
std::vector<char> buffer_of(const std::string &text, size_t spare = 0) {
  std::vector<char> buffer(text.begin(), text.end());
  // The terminator goes in before the filler, so the spare bytes lie behind the string and hold no
  // part of it.
  buffer.push_back(0);
  buffer.resize(buffer.size() + spare, 'Z');
  return buffer;
}

using TextFunction = void (*)(char *);

// Carries the function's name next to its pointer, because a failure message could not name the
// function from the pointer.
struct TrimCase {
  TextFunction function;
  const char *name;
  const char *input;
  const char *expected;
};

// Control bytes such as \x01 and \x1f are trimmed like blanks. Where char is signed, bytes from
// 0x80 up are negative, so a plain comparison with ' ' would strip them too and damage UTF-8 text.
TEST(Trim, TrimsBlanksButKeepsBytesAbove0x7F) {
  const TrimCase cases[] = {
      {Trim, "Trim", "  a b \t\r\n", "a b"},
      {Trim, "Trim", " \x01\x1f ", ""},
      {Trim, "Trim", "", ""},
      {Trim, "Trim", "\xa0x\xa0", "\xa0x\xa0"},  // UTF-8 continuation bytes are letters
      {Trim, "Trim", " caf\xc3\xa9 ", "caf\xc3\xa9"},
      {TrimAscii, "TrimAscii", "   ", ""},
      {TrimAscii, "TrimAscii", " x ", "x"},
      {TrimAscii, "TrimAscii", "\xe9", "\xe9"},
      {TrimL, "TrimL", "  x  ", "x  "},
      {TrimL, "TrimL", "   ", ""},
      {TrimL, "TrimL", "\xa0 ", "\xa0 "},
  };
  for (const auto &c : cases) {
    auto buffer = buffer_of(c.input);
    c.function(buffer.data());
    EXPECT_STREQ(buffer.data(), c.expected) << c.name << " of '" << c.input << "'";
  }
}

// Shared by the plain and the quoted form: the word taken out, and what must remain in the line.
struct WordCase {
  const char *line;
  const char *word;
  const char *rest;
};

// A comma inside a word does not end it, as "a,b" shows. One that follows after a blank is pulled
// into the word along with that blank, so "a.mrv , b.mrv" yields "a.mrv ,". Blanks at the end of
// the rest are kept.
TEST(GetAndRemoveFirst, TakesWordAndCommaSeparator) {
  const WordCase cases[] = {
      {"  a.mrv b.mrv", "a.mrv", "b.mrv"},
      {"a.mrv, b.mrv", "a.mrv,", "b.mrv"},
      {"a.mrv , b.mrv", "a.mrv ,", "b.mrv"},
      {"a,b c", "a,b", "c"},
      {"only", "only", ""},
      {"   ", "", ""},
      {"", "", ""},
      {"\"my file.mrv\" x", "\"my", "file.mrv\" x"},  // quotes mean nothing here
      {"w\xc3\xa9rd next ", "w\xc3\xa9rd", "next "},
  };
  for (const auto &c : cases) {
    auto line = buffer_of(c.line);
    // The word can be the whole line, so a buffer of the line's size, terminator included, is
    // enough.
    std::vector<char> word(line.size(), 'Z');
    GetAndRemoveFirst(word.data(), line.data());
    EXPECT_STREQ(word.data(), c.word) << "line '" << c.line << "'";
    EXPECT_STREQ(line.data(), c.rest) << "line '" << c.line << "'";
  }
}

// Text between quotes is trimmed, and an empty pair still counts as a word. Without a closing
// quote the whole line is taken, opening quote included, and nothing remains.
TEST(GetAndRemoveFirstQuoted, TakesQuotedOrPlainWord) {
  const WordCase cases[] = {
      {"\"my file.mrv\" /L5", "my file.mrv", "/L5"},
      {"  \"/m/d/x.mrv\"/L5 ", "/m/d/x.mrv", "/L5"},  // nothing skipped after the quote
      {"\" padded \" x", "padded", "x"},
      {"\"unterminated /L5 ", "\"unterminated /L5", ""},
      {"\"\" rest", "", "rest"},
      {"a.mrv, b.mrv", "a.mrv,", "b.mrv"},
      {"a.mrv , b.mrv", "a.mrv ,", "b.mrv"},
      {"plain  rest  ", "plain", "rest"},  // the rest is trimmed at both ends
      {"", "", ""},
  };
  for (const auto &c : cases) {
    auto line = buffer_of(c.line);
    std::vector<char> word(line.size(), 'Z');
    GetAndRemoveFirstQuoted(word.data(), line.data());
    EXPECT_STREQ(word.data(), c.word) << "line '" << c.line << "'";
    EXPECT_STREQ(line.data(), c.rest) << "line '" << c.line << "'";
  }
}

// The size limits only what is stored: the word is removed from the line in full even when it is
// cut. Size 4 stores "lon" and a terminator, size 1 just the terminator, and size 0 nothing at
// all.
TEST(GetAndRemoveFirst, SizedFormsCutAndTerminate) {
  for (size_t size : {0u, 1u, 2u, 4u, 64u}) {
    std::vector<char> word(size + 1, 'Z');  // one guard byte past the given size
    auto line = buffer_of("\"long file name.mrv\" /L5");
    tov::get_and_remove_first_quoted(word.data(), size, line.data());
    EXPECT_STREQ(line.data(), "/L5");
    EXPECT_EQ(word[size], 'Z') << "size " << size;
    // At size 0 no terminator is written, so word is not a string to read, and size - 1 would wrap
    // around.
    if (size > 0) {
      EXPECT_EQ(std::string(word.data()), std::string("long file name.mrv").substr(0, size - 1));
    }

    std::vector<char> plain(size + 1, 'Z');
    auto other = buffer_of("abcdef ghi");
    tov::get_and_remove_first(plain.data(), size, other.data());
    EXPECT_STREQ(other.data(), "ghi");
    EXPECT_EQ(plain[size], 'Z') << "size " << size;
    if (size > 0) {
      EXPECT_EQ(std::string(plain.data()), std::string("abcdef").substr(0, size - 1));
    }
  }
}

// Outer blanks go first, then the quotes if both ends have one. A lone quote is first and last
// character at once, so it must not be taken for a pair.
TEST(RemoveQuotes, RemovesOnlyAMatchingPair) {
  const std::pair<const char *, const char *> cases[] = {
      {" \"a b\" ", "a b"}, {"\"\"", ""}, {"\"", "\""}, {"\"a", "\"a"}, {"a\"", "a\""}, {"x", "x"}, {"", ""},
  };
  for (const auto &[input, expected] : cases) {
    auto buffer = buffer_of(input);
    RemoveQuotes(buffer.data());
    EXPECT_STREQ(buffer.data(), expected) << "input '" << input << "'";
  }
}

// What is appended is "/", and a trailing "\\" does not count as a separator. Blank input stays
// empty, since a slash added there would turn no folder into the root folder.
TEST(AddBackslash, AppendsSlashWhereMissing) {
  const std::pair<const char *, const char *> cases[] = {
      {"/tmp", "/tmp/"}, {" /tmp ", "/tmp/"}, {"/tmp/", "/tmp/"}, {"c:\\dir\\", "c:\\dir\\/"},
      {"", ""},          {"   ", ""},          {"a:", "a:/"},
  };
  for (const auto &[input, expected] : cases) {
    auto buffer = buffer_of(input, 1);  // room for one more byte, as the caller must give
    AddBackslash(buffer.data());
    EXPECT_STREQ(buffer.data(), expected) << "input '" << input << "'";
  }
}

// The bits are read as a signed number, so 0xFFFFFFFF comes out as "-1".
TEST(Decimal, U32toaWritesSigned32BitValues) {
  const std::pair<uint32_t, const char *> cases[] = {
      {0, "0"}, {7, "7"}, {2147483647u, "2147483647"}, {0x80000000u, "-2147483648"}, {0xFFFFFFFFu, "-1"},
  };
  for (const auto &[value, expected] : cases) {
    char text[16];
    // The filler makes a missing terminator show up in the string comparison.
    std::memset(text, 'Z', sizeof text);
    char *end = U32toa(text, value);
    EXPECT_STREQ(text, expected);
    // The returned pointer stands on the terminator, so a caller can go on writing from there.
    EXPECT_EQ(end, text + std::strlen(expected));
  }
}

// One sign at most is accepted, so "+-5" reads as 0, the same as text without digits. Out-of-range
// values stop at the nearest limit: "2147483648" gives 2147483647. The lower limit is spelled
// -2147483647 - 1 because 2147483648 does not fit an int32_t.
TEST(Decimal, AtoU32ReadsLikeAtoiAndClamps) {
  const std::pair<const char *, int32_t> cases[] = {
      {"42", 42},
      {"  -17x", -17},
      {"+5", 5},
      {"+-5", 0},
      {"abc", 0},
      {"", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(atoU32(text), expected) << "text '" << text << "'";
}

}  // namespace
