#include "host/serve/png.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace panelhost::serve {

namespace {

void Put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// A chunk: length, type, data, CRC of type and data.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out += data;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + typeAt),
              static_cast<uInt>(4 + data.size()));
  Put32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const Image& image, int x, int y, int width, int height) {
  // 8-bit RGB (the panel is opaque), each row with the "sub" filter (the
  // difference from the pixel to the left, small on drawn pictures), deflated
  // at zlib's fastest level: several times faster than a general encoder
  // and hardly larger.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 + 1;
  std::vector<std::uint8_t> raw(rowBytes * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    std::uint8_t* out = &raw[static_cast<std::size_t>(row) * rowBytes];
    *out++ = 1;  // sub
    std::uint32_t left = 0;
    for (int col = 0; col < width; ++col) {
      const std::uint32_t p = image.at(x + col, y + row);
      *out++ = static_cast<std::uint8_t>((p >> 16) - (left >> 16));
      *out++ = static_cast<std::uint8_t>((p >> 8) - (left >> 8));
      *out++ = static_cast<std::uint8_t>(p - left);
      left = p;
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(),
            static_cast<uLong>(raw.size()), Z_BEST_SPEED);
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filtered, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace panelhost::serve
