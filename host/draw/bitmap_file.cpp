/*
 * Encodes row-major 0xRRGGBB pixels as an uncompressed bottom-up BMP, and decodes PNG bytes into
 * such pixels. EncodeDib checks the size. It then either builds a palette through Palette, which
 * falls back to Quantise above 255 non-black colours, and writes index rows, or it writes 24-bit
 * rows. Headers writes both headers from the palette and pixel byte counts. DecodePng checks the
 * signature, size and bit depth with stb_image before decoding to RGBA. It then folds alpha into
 * the rule that pure black is transparent. Quantise uses libimagequant when built with it, and
 * otherwise always throws.
 */
#include "host/draw/bitmap_file.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#if PANEL_IMAGEQUANT
#include <libimagequant.h>
#endif

#include <stb_image.h>

namespace panelhost::bitmaps {

namespace {

// Low byte first, as every BMP field is stored.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// File header and BITMAPINFOHEADER of an uncompressed bottom-up DIB.
std::vector<std::uint8_t> Headers(int width, int height, int bits, std::uint32_t paletteBytes,
                                  std::uint32_t imageBytes) {
  std::vector<std::uint8_t> b;
  // 14-byte file header plus 40-byte info header plus palette: 1078 for 8 bits with 1024 palette
  // bytes, 54 for 24 bits.
  const std::uint32_t offset = 14 + 40 + paletteBytes;
  b.push_back('B');
  b.push_back('M');
  // The whole file's size: headers, palette and pixel rows.
  Put32(b, offset + imageBytes);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  // A positive height marks the rows as stored bottom-up.
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bits));
  Put32(b, 0);  // BI_RGB
  Put32(b, imageBytes);
  Put32(b, 2835);  // 72 dpi
  Put32(b, 2835);
  // Colours used: all 256 palette entries for 8 bits; 0 for 24 bits, which has no palette.
  Put32(b, bits == 8 ? 256 : 0);
  Put32(b, 0);
  return b;
}

#if PANEL_IMAGEQUANT
// More colours than a palette holds: libimagequant picks 255 for the
// non-black pixels, without dithering; black keeps index 0.
void Quantise(std::span<const std::uint32_t> rgb, int width, int height,
              std::array<std::uint32_t, 256>& palette, std::vector<std::uint8_t>& indices) {
  std::vector<unsigned char> rgba(rgb.size() * 4);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    // Each 0xRRGGBB pixel is unpacked into opaque RGBA for the quantiser.
    rgba[i * 4 + 0] = static_cast<unsigned char>(rgb[i] >> 16);
    rgba[i * 4 + 1] = static_cast<unsigned char>(rgb[i] >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(rgb[i]);
    rgba[i * 4 + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  // At most 255 colours, so shifted by one they take indices 1 to 255 and leave 0 for black.
  liq_set_max_colors(attr, 255);
  liq_set_speed(attr, 1);
  liq_image* image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
  liq_result* result = nullptr;
  // `quantised` is false if either the image or the quantisation fails.
  const bool quantised = image != nullptr && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (quantised) {
    // Dithering is set before remapping, which is where it applies.
    liq_set_dithering_level(result, 0.0f);
    std::vector<unsigned char> remapped(rgb.size());
    liq_write_remapped_image(result, image, remapped.data(), remapped.size());
    const liq_palette* pal = liq_get_palette(result);
    for (unsigned i = 0; i < pal->count; ++i) {
      // Entry i goes to slot i + 1; with at most 255 colours the last slot is 255.
      palette[i + 1] = (std::uint32_t{pal->entries[i].r} << 16) |
                       (std::uint32_t{pal->entries[i].g} << 8) | pal->entries[i].b;
      // A quantised colour that came out pure black would turn transparent.
      if (palette[i + 1] == 0) palette[i + 1] = 0x010101;
    }
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      // Pure black pixels get index 0 whatever the quantiser mapped them to; the others are
      // shifted past it.
      indices[i] = rgb[i] == 0 ? 0 : static_cast<std::uint8_t>(remapped[i] + 1);
    }
    liq_result_destroy(result);
  }
  // Everything is released before the throw below, so a failure leaks nothing.
  if (image != nullptr) liq_image_destroy(image);
  liq_attr_destroy(attr);
  if (!quantised) throw std::runtime_error("palette quantisation failed");
}
#else
void Quantise(std::span<const std::uint32_t>, int, int, std::array<std::uint32_t, 256>&,
              std::vector<std::uint8_t>&) {
  throw std::runtime_error(
      "more than 255 colours, and this build has no palette quantiser: reduce the colours, "
      "ask for 24 bits, or convert it with the Linux panelhost");
}
#endif

// Palette indices for every pixel, with a palette whose entry 0 is pure black
// and used only by pure-black pixels (the host draws them as transparent).
void Palette(std::span<const std::uint32_t> rgb, int width, int height,
             std::array<std::uint32_t, 256>& palette, std::vector<std::uint8_t>& indices) {
  // Unused palette entries stay 0, and every index starts at 0, the black entry.
  palette.fill(0);
  indices.assign(rgb.size(), 0);
  std::map<std::uint32_t, std::uint8_t> exact;
  for (std::uint32_t p : rgb) {
    // Collecting stops at 256 colours: enough to know there are more than 255, and it bounds the
    // map.
    if (p != 0 && exact.size() < 256) exact.emplace(p, 0);
  }
  // Exactly 255 non-black colours still fit without quantising.
  if (exact.size() > 255) {
    Quantise(rgb, width, height, palette, indices);
    return;
  }
  int next = 1;
  // std::map iterates in ascending 0xRRGGBB order: colours 0x00FF00 and 0xFF0000 get indices 1 and
  // 2.
  for (auto& [colour, index] : exact) {
    palette[static_cast<std::size_t>(next)] = colour;
    index = static_cast<std::uint8_t>(next++);
  }
  // Every non-black colour was inserted, because the cap was never reached, so the lookup adds no
  // entry.
  for (std::size_t i = 0; i < rgb.size(); ++i) indices[i] = rgb[i] == 0 ? 0 : exact[rgb[i]];
}

void CheckSize(int width, int height) {
  // The size is refused before anything is allocated.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw std::runtime_error("size " + std::to_string(width) + " x " + std::to_string(height) +
                             " (a module's bitmap is 1 to " + std::to_string(kMaxSide) +
                             " pixels on each side)");
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeDib(std::span<const std::uint32_t> rgb, int width, int height,
                                    Depth depth) {
  CheckSize(width, height);
  const auto w = static_cast<std::size_t>(width);
  // After CheckSize, w × height is at most 8192², so the product cannot overflow.
  if (rgb.size() != w * static_cast<std::size_t>(height)) {
    throw std::runtime_error("pixel count does not match the size");
  }
  const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  std::vector<std::uint8_t> file;
  if (depth == Depth::kPalette8) {
    std::array<std::uint32_t, 256> palette{};
    std::vector<std::uint8_t> indices;
    Palette(rgb, width, height, palette, indices);
    // Rows are padded to a multiple of 4 bytes: width 5 gives a stride of 8.
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 3) & ~3u;
    file = Headers(width, height, 8, 256 * 4, stride * static_cast<std::uint32_t>(height));
    // Put32 of 0x00RRGGBB writes the bytes B, G, R, 0, the layout of a BMP palette entry.
    for (std::uint32_t c : palette) Put32(file, c);  // B, G, R, 0
    // The last row goes first, matching the positive height in the header.
    for (int y = height - 1; y >= 0; --y) {
      for (int x = 0; x < width; ++x) file.push_back(indices[at(x, y)]);
      file.resize(file.size() + (stride - w), 0);
    }
    return file;
  }
  // 3 bytes a pixel, padded to 4: width 5 gives 15, so 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  file = Headers(width, height, 24, 0, stride * static_cast<std::uint32_t>(height));
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = rgb[at(x, y)];
      // Blue first, as 24-bit BMP pixels store it.
      file.push_back(static_cast<std::uint8_t>(p));
      file.push_back(static_cast<std::uint8_t>(p >> 8));
      file.push_back(static_cast<std::uint8_t>(p >> 16));
    }
    file.resize(file.size() + (stride - w * 3), 0);
  }
  return file;
}

RgbPicture DecodePng(std::span<const std::uint8_t> png) {
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1A, '\n'};
  if (png.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    throw std::runtime_error("not a PNG file (it does not start with the PNG signature)");
  }
  // stb_image takes an int length, so larger inputs are clamped to 1 GiB.
  const auto size = static_cast<int>(std::min<std::size_t>(png.size(), 1u << 30));
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reading only the header lets the size and depth checks run before the full decode allocates.
  if (stbi_info_from_memory(png.data(), size, &width, &height, &channels) == 0) {
    throw std::runtime_error(std::string("a broken PNG file: ") + stbi_failure_reason());
  }
  CheckSize(width, height);
  if (stbi_is_16_bit_from_memory(png.data(), size) != 0) {
    throw std::runtime_error("16 bits per channel (save it with 8 bits per channel)");
  }
  // Grey with alpha and RGBA carry an alpha channel; a palette PNG with a
  // transparency chunk is expanded to RGBA by the decoder and reports 4 too.
  bool alpha = channels == 2 || channels == 4;
  // A request for 4 channels makes every layout decode to RGBA, so pixels lie 4 bytes apart.
  stbi_uc* pixels = stbi_load_from_memory(png.data(), size, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    throw std::runtime_error(std::string("a broken PNG file: ") + stbi_failure_reason());
  }
  RgbPicture picture{width, height, {}};
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // A colour-key transparency chunk on a grey or RGB picture shows only in
  // the decoded alpha.
  for (std::size_t i = 0; i < count && !alpha; ++i) alpha = pixels[i * 4 + 3] != 255;
  picture.rgb.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const stbi_uc* p = pixels + i * 4;
    std::uint32_t rgb = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    // With alpha, a pixel below 128 becomes 0 and opaque pure black becomes 0x010101. Without
    // alpha, black stays 0 and is drawn as transparent.
    if (alpha) rgb = p[3] < 128 ? 0 : rgb == 0 ? 0x010101 : rgb;
    picture.rgb[i] = rgb;
  }
  // The decoder's buffer is freed once the pixels are copied.
  stbi_image_free(pixels);
  return picture;
}

}  // namespace panelhost::bitmaps
