// PNG encoding of part of an image in memory (zlib), fast rather than small: the
// live panel encodes every changed gauge 18 times a second.
#pragma once

#include <string>

#include "host/core/host.h"

namespace panelhost::serve {

// The rectangle (x, y, width, height) of `image` as a PNG file's bytes.
std::string EncodePng(const Image& image, int x, int y, int width, int height);

}  // namespace panelhost::serve
