// Recorder logs as the tests write them: the recorder's own lines, rows as
// it prints them, and files read and written whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/formats/flight_log.h"

namespace logsamples {

namespace fs = std::filesystem;

inline constexpr const char* kStart = "Recording Enabled\n";
inline constexpr const char* kHeader =
    "index\tTAS\tIAS\talt\tpitch\tclimb\tgforc\tturn\tbank\troll\tprop\thp\tthrst\tAoA\tBeta\tElev"
    "\n";
inline constexpr const char* kEnd = "End recording\n";

// A row exactly as the recorder prints it, with values that follow the index.
inline std::string Row(int index) {
  const double v = index * 0.5;
  char line[512];
  std::snprintf(
      line, sizeof line,
      "%5d\t%5.1f\t%5.1f\t%5d\t%5.2f\t%5d\t%5.2f\t%5d\t%5d\t%5d\t%5d\t%5d\t%5d\t%5.2f\t%5.2f"
      "\t%5.1f\n",
      index, 100.0 + v, 90.0 + v, 3000 + index, -v / 10, -index, 1.0 + v / 100, index % 7,
      -index % 30, index % 5, 20 + index % 3, 900 + index, 1500 - index, v / 20, -v / 40, -v);
  return line;
}

inline std::string Rows(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += Row(i);
  return out;
}

inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::vector<std::int32_t> Indices(const panelhost::FlightLog& log) {
  std::vector<std::int32_t> out;
  for (const auto& row : log.rows) out.push_back(row.index);
  return out;
}

}  // namespace logsamples
