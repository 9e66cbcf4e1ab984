// The hostile inputs of the strict checks: fixed values a value callback must
// survive (NaN, the infinities, signed zeros, subnormals, huge values, the
// 32-bit limits and beyond), HostDataBlock words, and seeded random ones that
// come out the same on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/checks/strict.h"

namespace panelhost::strict {

std::vector<double> FixedValues();
std::vector<std::int32_t> FixedWords();
std::vector<double> RandomValues(std::uint32_t seed, int count);
std::vector<std::int32_t> RandomWords(std::uint32_t seed, int count);

// A double as the findings show it: short, exact for the special values.
std::string Number(double v);

// What the hostile drive puts in, in one sentence.
std::string InputsSummary(const StrictOptions& options);

}  // namespace panelhost::strict
