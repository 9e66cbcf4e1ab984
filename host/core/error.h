// The error every part of panelhost throws: its message names the input (a
// file, a line, a gauge) and the problem, and is what the user reads.
#pragma once

#include <stdexcept>

namespace panelhost {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace panelhost
