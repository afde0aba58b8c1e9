// Numbers and dates as text, governed by the process-wide format settings.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/fb.h"
#include "db/internal.h"

namespace velmor::db {

namespace {

std::string number(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

FormatSettings& formatSettings() {
  static FormatSettings settings;
  return settings;
}

std::string formatDate(int year, int month, int day) {
  const FormatSettings& settings = formatSettings();
  const std::string& format = settings.shortDateFormat;
  std::string text;
  for (std::size_t i = 0; i < format.size();) {
    char letter = lower(format[i]);
    std::size_t run = 1;
    while (i + run < format.size() && lower(format[i + run]) == letter) ++run;
    if (letter == 'd') {
      text += number(day, run >= 2 ? 2 : 1);
    } else if (letter == 'm') {
      text += number(month, run >= 2 ? 2 : 1);
    } else if (letter == 'y') {
      text += run <= 2 ? number(year % 100, 2) : number(year, 4);
    } else if (letter == '/') {
      text.append(run, settings.dateSeparator);
    } else {
      text.append(format, i, run);
    }
    i += run;
  }
  return text;
}

std::string formatTime(int hour, int minute, int second) {
  const std::string& format = formatSettings().longTimeFormat;
  std::string text;
  for (std::size_t i = 0; i < format.size();) {
    char letter = lower(format[i]);
    std::size_t run = 1;
    while (i + run < format.size() && lower(format[i + run]) == letter) ++run;
    int width = run >= 2 ? 2 : 1;
    if (letter == 'h') {
      text += number(hour, width);
    } else if (letter == 'n') {
      text += number(minute, width);
    } else if (letter == 's') {
      text += number(second, width);
    } else {
      text.append(format, i, run);
    }
    i += run;
  }
  return text;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

namespace {

// C0 controls and DEL: what a batch line or a shown line must never hold raw.
bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The length of the well-formed UTF-8 character that begins at text[at]; 0 when none does
// (a stray byte, a cut or overlong sequence, a surrogate, a code point past U+10FFFF).
std::size_t characterAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The code point of the well-formed character of length bytes at text[at].
char32_t codePointAt(const std::string& text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  char32_t point = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

// A character that hides, reorders or breaks what is around it: a control (C0, DEL, C1), a
// bidirectional mark, embedding, override or isolate (a path could be made to read as
// another), or the line and paragraph separators.
bool hidesOrMoves(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string escapeControlCharacters(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterAt(text, at);
    // Shown as \xHH of each of its UTF-8 bytes, whatever the code point: one form for all.
    const bool hidden = length == 0 || hidesOrMoves(codePointAt(text, at, length));
    const std::size_t taken = length == 0 ? 1 : length;
    if (!hidden) {
      shown.append(text, at, taken);
    } else {
      for (std::size_t i = at; i < at + taken; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0xF];
      }
    }
    at += taken;
  }
  return shown;
}

bool hasControlCharacter(const std::string& text) {
  for (char c : text) {
    if (isControl(c)) return true;
  }
  return false;
}

namespace internal {

std::string scaledText(std::int64_t value, int scale) {
  // Through unsigned so that the smallest value keeps its magnitude.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (scale > 0) {
    digits.append(static_cast<std::size_t>(scale), '0');
  } else if (scale < 0) {
    std::size_t decimals = static_cast<std::size_t>(-scale);
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, formatSettings().decimalSeparator);
  }
  return value < 0 ? "-" + digits : digits;
}

void civilDate(std::int32_t days, int& year, int& month, int& day) {
  // Days since 1970-01-01, then the civil calendar (proleptic Gregorian).
  std::int64_t z = static_cast<std::int64_t>(days) - 40587 + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace internal

}  // namespace velmor::db
