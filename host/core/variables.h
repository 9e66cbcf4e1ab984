// What panelhost's variables mean: the unit the host gives each simulator
// variable (by token) and HostDataBlock word (by byte offset) that the seven
// modules read or the engine model drives. Scenarios write raw values in
// these units.
#pragma once

#include <cstdint>
#include <string>

namespace panelhost {

// The meaning and unit of a variable ("true airspeed, knots"), or "" when
// the host gives it none.
std::string VariableMeaning(std::uint32_t token);
std::string DataWordMeaning(std::uint32_t byteOffset);

}  // namespace panelhost
