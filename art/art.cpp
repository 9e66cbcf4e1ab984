/*
 * Provides the drawing surface, the two file writers and the shared drawing helpers used by every
 * module's pictures. A Picture owns a cairo context on an RGB image surface that starts pure
 * black. Module code draws through cr() and then passes the Picture to Output. Output reads the
 * picture back with Pixel and writes it either as a BMP through EncodeDib or as a PNG where black
 * becomes transparent. Both writers first create <directory>/<module>, then write a temporary file
 * and rename it into place.
 */
#include "art/art.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "host/draw/bitmap_file.h"

namespace art {

Picture::Picture(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cr_(cairo_create(surface_)) {
  // The starting black matters: it becomes palette index 0 in a BMP and a transparent pixel in
  // WritePng, so any area left undrawn stays that way.
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_paint(cr_);
}

Picture::~Picture() {
  // The context is released before the surface it draws on.
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

std::uint32_t Picture::Pixel(int x, int y) const {
  // Flushing makes drawing that cairo still holds pending reach the bytes read below.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t p;
  // An RGB24 pixel is one native-endian 32-bit word whose top byte is unused, so copying it whole
  // and masking gives 0x00RRGGBB. x and y must lie inside the picture.
  std::copy_n(data + y * stride + x * 4, 4, reinterpret_cast<unsigned char*>(&p));
  return p & 0xFFFFFF;
}

Output::Output(std::string directory, std::string module)
    : directory_(std::move(directory)), module_(std::move(module)) {}

void Output::Write(std::uint32_t id, const Picture& picture, Format format) const {
  const int w = picture.width();
  const int h = picture.height();
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // A pixel's place in a row-major picture, computed in size_t.
  const auto at = [w](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rgb[at(x, y)] = picture.Pixel(x, y);
  }
  // The pixels go to the encoder row by row, top row first, as laid out by at().
  const std::vector<std::uint8_t> file = panelhost::bitmaps::EncodeDib(
      rgb, w, h,
      format == Format::kPalette8 ? panelhost::bitmaps::Depth::kPalette8
                                  : panelhost::bitmaps::Depth::kRgb24);
  const std::filesystem::path dir = std::filesystem::path(directory_) / module_;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / (std::to_string(id) + ".bmp");
  const std::filesystem::path temp = dir / (std::to_string(id) + ".bmp.tmp");
  {
    // Writing to a temporary name means a failed write throws before the rename, so an existing
    // .bmp at path is left as it was.
    std::ofstream out(temp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

void Output::WritePng(std::uint32_t id, const Picture& picture) const {
  const int w = picture.width();
  const int h = picture.height();
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // The surface must be flushed before its bytes are written directly, and marked dirty
  // afterwards, as done below.
  cairo_surface_flush(png);
  unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = picture.Pixel(x, y);
      // ARGB32 stores premultiplied alpha. Black becomes 0, which is fully transparent, and every
      // other pixel gets alpha 0xFF, where premultiplied and plain colour agree: 0x123456 becomes
      // 0xFF123456. A near-black 0x010101 stays opaque.
      const std::uint32_t argb = p == 0 ? 0 : 0xFF000000u | p;
      std::copy_n(reinterpret_cast<const unsigned char*>(&argb), 4, data + y * stride + x * 4);
    }
  }
  cairo_surface_mark_dirty(png);
  const std::filesystem::path dir = std::filesystem::path(directory_) / module_;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / (std::to_string(id) + ".png");
  const std::filesystem::path temp = dir / (std::to_string(id) + ".png.tmp");
  const cairo_status_t status = cairo_surface_write_to_png(png, temp.c_str());
  // The surface is freed before the status is checked, so the throwing path releases it too.
  cairo_surface_destroy(png);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + temp.string());
  std::filesystem::rename(temp, path);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double kPi = 3.14159265358979323846;
  cairo_new_sub_path(cr);
  // Four quarter arcs run clockwise from the top-right corner, and cairo joins them with straight
  // edges. For x=0, y=0, w=100, h=40, r=10 the arc centres are (90,10), (90,30), (10,30) and
  // (10,10).
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void SetRgb(cairo_t* cr, int r, int g, int b) {
  // Converts 0–255 components to the 0–1 range cairo expects.
  cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

namespace {
void SelectFont(cairo_t* cr, const char* family, double size, bool bold) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}
}  // namespace

void TextCentred(cairo_t* cr, const char* family, double size, bool bold, double x, double y,
                 const char* text) {
  SelectFont(cr, family, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  // The extents describe the ink box relative to the current point. Subtracting half the size and
  // the bearing centres that box on (x, y): with width 40 and x_bearing 1, drawing starts at x−21
  // and the ink spans x−20 to x+20.
  cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing);
  cairo_show_text(cr, text);
}

void TextAt(cairo_t* cr, const char* family, double size, bool bold, double x, double y,
            const char* text) {
  SelectFont(cr, family, size, bold);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

}  // namespace art
