#include "flightlog/text.h"

#include <cmath>
#include <cstdio>

#include "framework/win32.h"

namespace flightlog {

namespace {

// Large enough for every integer format of the module with any 32-bit value.
constexpr int kScratch = 32;

// Magnitudes from here on have more digits than any text box holds, so they
// are not formatted at all.
constexpr double kTooWide = 1e10;

// The longest decimal format the readouts use, with room to spare.
constexpr int kFormatChars = 16;

// The element's character count, bounded to what any readout holds.
int CharCount(const gauge::StringElement700& element) {
  int count = element.charCount;
  if (count < 0) count = 0;
  if (count > kMaxTextChars) count = kMaxTextChars;
  return count;
}

// Whether `text` has at most `count` characters.
bool Fits(const char* text, int count) {
  int length = 0;
  while (text[length] != '\0' && length <= count) ++length;
  return length <= count;
}

// Where the precision digits of a "%W.Pf..." format begin, and the precision:
// the offset of P, or -1 when the format has no explicit precision.
int PrecisionAt(const char* format, int& precision) {
  int i = 0;
  while (format[i] != '\0' && format[i] != '%') ++i;
  if (format[i] != '%') return -1;
  ++i;
  while (format[i] >= '0' && format[i] <= '9') ++i;
  if (format[i] != '.') return -1;
  const int at = ++i;
  precision = 0;
  while (format[i] >= '0' && format[i] <= '9' && precision < 10) {
    precision = precision * 10 + (format[i] - '0');
    ++i;
  }
  if (format[i] != 'f' || i == at) return -1;
  return at;
}

// `format` with its precision replaced by the one digit `precision`, into
// `out`; false when the result would not fit.
bool WithPrecision(const char* format, int at, int precision, char (&out)[kFormatChars]) {
  int o = 0;
  for (int i = 0; i < at; ++i) {
    if (o == kFormatChars - 1) return false;
    out[o++] = format[i];
  }
  if (o == kFormatChars - 1) return false;
  out[o++] = static_cast<char>('0' + precision);
  int i = at;
  while (format[i] >= '0' && format[i] <= '9') ++i;
  for (; format[i] != '\0'; ++i) {
    if (o == kFormatChars - 1) return false;
    out[o++] = format[i];
  }
  out[o] = '\0';
  return true;
}

}  // namespace

void PutText(gauge::StringElement700& element, const char* text, bool negative) {
  if (element.text == nullptr) return;
  const int count = CharCount(element);
  if (Fits(text, count)) {
    wsprintfA(element.text, "%s", text);
    return;
  }
  char mark[kMaxTextChars + 1];
  for (int i = 0; i < count; ++i) mark[i] = '#';
  if (negative && count > 0) mark[0] = '-';
  mark[count] = '\0';
  wsprintfA(element.text, "%s", mark);
}

void PutInteger(gauge::StringElement700& element, const char* format, std::int32_t value) {
  char scratch[kScratch];
  wsprintfA(scratch, format, value);
  PutText(element, scratch, value < 0);
}

void PutReal(gauge::StringElement700& element, const char* format, double value) {
  value = WithoutNegativeZero(value);
  char scratch[kScratch] = "";
  if (std::isfinite(value) && std::fabs(value) < kTooWide) {
    std::snprintf(scratch, sizeof scratch, format, value);
    // Too long with its decimals: the same format with one decimal fewer at a
    // time, down to none, rounded as the format rounds. What still does not
    // fit gets the mark from PutText.
    int precision = 0;
    const int at = PrecisionAt(format, precision);
    const int count = CharCount(element);
    char fewer[kFormatChars];
    for (int p = precision - 1; at >= 0 && p >= 0 && !Fits(scratch, count); --p) {
      if (!WithPrecision(format, at, p, fewer)) break;
      std::snprintf(scratch, sizeof scratch, fewer, value);
    }
  } else {
    // Longer than any box: PutText shows the mark.
    for (int i = 0; i <= kMaxTextChars; ++i) scratch[i] = '#';
    scratch[kMaxTextChars + 1] = '\0';
  }
  PutText(element, scratch, value < 0);
}

}  // namespace flightlog
