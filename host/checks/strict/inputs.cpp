/*
 * Supplies the hostile inputs the strict drive feeds to value callbacks: a fixed list of doubles,
 * a fixed list of 32-bit words, and seeded random doubles and words. It also supplies the way a
 * double is printed in findings and the sentence that sums up the inputs. The random streams use
 * standard-specified engines and exact arithmetic on their bits, so one seed gives the same values
 * anywhere. The summary counts come from the same functions that make the inputs, so the sentence
 * matches them.
 */
#include "host/checks/strict/inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace panelhost::strict {

std::vector<double> FixedValues() {
  using L = std::numeric_limits<double>;
  // The list covers both NaN signs, the infinities, signed zeros, the smallest subnormal, the
  // value just below L::min(), the int32 and uint32 limits with values just past them, and
  // magnitudes beyond the 64-bit integer range.
  return {L::quiet_NaN(),
          -L::quiet_NaN(),
          L::infinity(),
          -L::infinity(),
          0.0,
          -0.0,
          L::denorm_min(),
          -L::denorm_min(),
          2.2250738585072009e-308,
          -2.2250738585072009e-308,
          L::min(),
          1e-300,
          1e300,
          -1e300,
          L::max(),
          L::lowest(),
          2147483647.0,
          2147483647.5,
          2147483648.0,
          -2147483648.0,
          -2147483648.5,
          -2147483649.0,
          4294967295.0,
          4294967296.0,
          9.3e18,
          -9.3e18,
          1e15,
          -1e15,
          0.5,
          -0.5,
          0.9999999999,
          -0.9999999999,
          1.0,
          -1.0,
          359.999999,
          -180.0000001};
}

std::vector<std::int32_t> FixedWords() {
  using L = std::numeric_limits<std::int32_t>;
  return {L::min(), L::min() + 1, -1, 0, 1, L::max() - 1, L::max(), 0x7FFF, -0x8000, 1000000000};
}

// Random values of four kinds, reproducible from the seed on every platform:
// any bit pattern, wide magnitudes, whole numbers and everyday values.
std::vector<double> RandomValues(std::uint32_t seed, int count) {
  std::mt19937_64 random(seed);
  std::vector<double> out;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t r = random();
    // The top 53 bits fit the mantissa exactly, so scaling them by 2^-53 gives an even spread.
    const double unit = static_cast<double>(r >> 11) * 0x1.0p-53;  // [0, 1)
    double v = 0;
    // The kind rotates with the index, so each run of four values holds one of each kind.
    switch (i % 4) {
      case 0:
        // All 64 random bits are reinterpreted, so NaNs, infinities and subnormals can all come
        // out.
        std::memcpy(&v, &r, sizeof v);
        break;
      case 1:
        // This draws a second number. The exponent runs from -1074 to 1025: the low end reaches
        // subnormals, and at the top a magnitude of at least 0.5 times 2^1025 overflows to
        // infinity.
        v = std::ldexp(unit * 2 - 1, static_cast<int>(random() % 2100) - 1074);
        break;
      case 2:
        // The low 32 bits are taken as a signed int32, so every int32 value can come out.
        v = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(r)));
        break;
      default:
        v = (unit * 2 - 1) * 100000.0;
        break;
    }
    out.push_back(v);
  }
  return out;
}

std::vector<std::int32_t> RandomWords(std::uint32_t seed, int count) {
  std::mt19937 random(seed ^ 0x5EEDu);
  std::vector<std::int32_t> out;
  // A negative count reserves nothing instead of converting to a huge size, and the loop then adds
  // no words.
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::int32_t>(random()));
  return out;
}

std::string Number(double v) {
  // The special values get fixed names that keep the sign bit, so -0 and -nan stay apart from 0
  // and nan.
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  // The shortest form that reads back the same value.
  for (int precision = 1; precision < 17; ++precision) {
    char shorter[40];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, v);
    if (std::strtod(shorter, nullptr) == v) return shorter;
  }
  return buffer;
}

std::string InputsSummary(const StrictOptions& options) {
  // The filling count is the fixed words plus a quarter of the random values, so the 10 fixed
  // words and 100 random values give 35.
  return std::to_string(FixedValues().size()) +
         " fixed hostile values (NaN, +-inf, +-0, subnormals, "
         "+-1e300, the 32-bit limits and beyond) and " +
         std::to_string(options.randomValues) + " random ones (seed " +
         std::to_string(options.seed) + ") in each variable, and " +
         std::to_string(FixedWords().size() + static_cast<std::size_t>(options.randomValues / 4)) +
         " HostDataBlock fillings";
}

}  // namespace panelhost::strict
