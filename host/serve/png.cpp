#include "host/serve/png.h"

#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace panelhost::serve {

namespace {
void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<std::size_t>(size));
}
}  // namespace

std::string EncodePng(const Image& image, int x, int y, int width, int height) {
  // Level 1: several times faster than the default and, on these pictures,
  // hardly larger.
  stbi_write_png_compression_level = 1;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::size_t o = 0;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const std::uint32_t p = image.at(x + col, y + row);
      rgba[o++] = static_cast<std::uint8_t>(p >> 16);
      rgba[o++] = static_cast<std::uint8_t>(p >> 8);
      rgba[o++] = static_cast<std::uint8_t>(p);
      rgba[o++] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  std::string out;
  stbi_write_png_to_func(Append, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

}  // namespace panelhost::serve
