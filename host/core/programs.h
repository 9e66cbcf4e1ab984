// Finding the programs panelhost starts for its pictures (gnuplot, img2webp)
// on PATH before starting them, so that a missing one is reported as missing
// the same way everywhere: a failed start cannot always tell (under qemu-i386
// the child that could not start exits 127 like any failing program).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace panelhost {

// The executable file `name` would start as, searched along PATH (on Windows
// also with ".exe"); nullopt when there is none.
std::optional<std::filesystem::path> FindProgram(std::string_view name);

}  // namespace panelhost
