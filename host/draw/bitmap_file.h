// Bitmap files as a module carries them: uncompressed Windows DIBs, 8 bits
// with a palette or 24 bits, pure black (0,0,0) transparent as the host draws
// them. Made from RGB pixels (the art program) or from a PNG file an author
// drew in any editor (`panelhost bitmap`, which add_gauge_module runs at build
// time). Needs nothing of panelhost, so the native art program shares it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace panelhost::bitmaps {

enum class Depth { kPalette8, kRgb24 };

// The largest side a module's bitmap may have (the host refuses larger ones).
inline constexpr int kMaxSide = 8192;

// The bytes of a .bmp file (14-byte file header, BITMAPINFOHEADER, palette,
// bottom-up rows) for `rgb`, row-major 0xRRGGBB with 0 transparent. An 8-bit
// palette keeps entry 0 for pure black alone; up to 255 other colours are
// kept exactly, more are quantised to 255 (libimagequant, where the build has
// it; otherwise std::runtime_error says to use 24 bits). Throws
// std::runtime_error for a size it cannot hold.
std::vector<std::uint8_t> EncodeDib(std::span<const std::uint32_t> rgb, int width, int height,
                                    Depth depth);

// The pixels of a PNG file's bytes as `EncodeDib` takes them. With an alpha
// channel the alpha decides: below 128 transparent, otherwise the colour,
// where a pure black pixel becomes (1,1,1) so it stays drawn. Without one,
// pure black is transparent as the host draws it. Throws std::runtime_error
// naming the problem (not a PNG, a broken one, a size outside 1..kMaxSide).
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
};
RgbPicture DecodePng(std::span<const std::uint8_t> png);

}  // namespace panelhost::bitmaps
