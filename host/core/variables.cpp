/*
 * Looks up a one-line meaning for a variable token or a data-word byte offset in fixed constexpr
 * tables of number–text pairs. Both lookups share one binary search over a table sorted by its
 * key. The result is the text stored for the key, or an empty string when the key is absent. The
 * texts give units and scales, for example that variable 74 is in feet unless variable 335 is 2.
 */
#include "host/core/variables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace panelhost {
namespace {

using Entry = std::pair<std::uint32_t, const char*>;

// Sorted by token.
constexpr std::array kVariables = {
    Entry{1, "tick counter, 18 per second (driven by the host; a scenario may not set it)"},
    Entry{2, "ground elevation, metres x 256"},
    Entry{61, "true airspeed, knots"},
    Entry{64, "Mach number / 0.0000472"},
    Entry{65, "vertical speed, metres per second x 256"},
    Entry{67, "stall warning, 0 or 1"},
    Entry{71, "latitude, degrees x 7200 / 0.0647886 (0.0647886/2 seconds of arc)"},
    Entry{72, "longitude east 0..360, degrees / 1.27897692e-12"},
    Entry{73, "altitude, metres"},
    Entry{74, "altitude, feet (metres when variable 335 is 2)"},
    Entry{78, "pitch, degrees, nose down positive"},
    Entry{80, "bank, degrees, right wing down positive"},
    Entry{84, "heading, degrees"},
    Entry{136, "engine speed, 16384 = 100 % of the rated 1300 rpm (set by the engine model)"},
    Entry{335, "altitude units: 2 = metres, anything else = feet"},
    Entry{341, "outside air temperature, degrees Celsius"},
    Entry{342, "boost / 0.0018467021875"},
    Entry{351, "load factor x 605"},
    Entry{357, "gun ammunition, rounds"},
    Entry{358, "cannon ammunition, rounds"},
    Entry{385, "auxiliary fuel, gallons"},
    Entry{386, "fuel, gallons"},
    Entry{390, "engine speed, rpm (set by the engine model)"},
    Entry{391, "manifold pressure, pounds per square foot"},
    Entry{392, "engine running, 0 or 1 (set by the engine model)"},
    Entry{393, "mixture, 0 cut-off to 1 full rich (set by the engine model)"},
    Entry{394, "throttle, 0 closed to 1 full (read by the engine model)"},
    Entry{399, "magneto, 0 or 1 (alone: M2; with 400: both; set by the engine model)"},
    Entry{400, "magneto, 0 or 1 (alone: M1; set by the engine model)"},
    Entry{401, "magneto switch override, non-zero = position 4 (the engine model leaves it)"},
    Entry{402, "engine power, foot-pounds per second"},
    Entry{409, "war emergency power time, as printed"},
    Entry{415, "cylinder head temperature, degrees Rankine"},
    Entry{416, "oil temperature, degrees Rankine"},
    Entry{417, "radiator outlet temperature, degrees Rankine"},
    Entry{418, "oil pressure, pounds per square foot"},
    Entry{421, "fuel flow, pounds per hour"},
    Entry{702, "thrust, pounds"},
    Entry{703, "propeller blade angle, radians"},
    Entry{782, "elevator, radians"},
    Entry{783, "elevator trim, radians"},
    Entry{784, "aileron, radians"},
    Entry{789, "angle of attack, radians"},
    Entry{790, "sideslip, radians"},
    Entry{795, "centre of gravity, fraction of the mean chord"},
};

// Keyed by byte offset into the data words rather than by variable token; it must stay sorted as
// well.
constexpr std::array kDataWords = {
    Entry{700, "indicated airspeed, mph / 0.009 (a signed 32-bit word)"},
};

// lower_bound only works on ascending keys, so an entry out of order may never be found. Key 65
// lands on its own entry; key 66 lands on 67, which does not match, so the result is an empty
// string.
template <std::size_t N>
std::string Find(const std::array<Entry, N>& table, std::uint32_t key) {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Entry& e, std::uint32_t k) { return e.first < k; });
  return it != table.end() && it->first == key ? it->second : "";
}

}  // namespace

// Both return an empty string for a number neither table lists.
std::string VariableMeaning(std::uint32_t token) { return Find(kVariables, token); }
std::string DataWordMeaning(std::uint32_t byteOffset) { return Find(kDataWords, byteOffset); }

}  // namespace panelhost
