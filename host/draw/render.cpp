// Drawing a gauge's elements into an image, and writing it as PNG.
#include "host/draw/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>

#include "host/draw/pixels.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

extern "C" const unsigned char panelhost_font_data[];
extern "C" const std::uint32_t panelhost_font_size;

namespace panelhost {

namespace {

// Blends one 0xAARRGGBB colour over a pixel with the given coverage (0..1).
void Blend(std::uint32_t& dst, std::uint32_t colour, double coverage) {
  const double a = coverage * static_cast<double>(colour >> 24) / 255.0;
  if (a <= 0.0) return;
  auto mix = [a](std::uint32_t d, std::uint32_t s) {
    return static_cast<std::uint32_t>(
        RoundHalfAway(static_cast<double>(d) * (1.0 - a) + static_cast<double>(s) * a));
  };
  const std::uint32_t r = mix((dst >> 16) & 0xFF, (colour >> 16) & 0xFF);
  const std::uint32_t g = mix((dst >> 8) & 0xFF, (colour >> 8) & 0xFF);
  const std::uint32_t b = mix(dst & 0xFF, colour & 0xFF);
  dst = 0xFF000000u | r << 16 | g << 8 | b;
}

// Narrows [lo, hi] to the d for which k * d + b lies within [low, high].
void Confine(double k, double b, double low, double high, double& lo, double& hi) {
  if (std::fabs(k) < 1e-12) {
    if (b < low || b > high) {
      lo = std::numeric_limits<double>::infinity();
      hi = -lo;
    }
    return;
  }
  const double t1 = (low - b) / k;
  const double t2 = (high - b) / k;
  lo = std::max(lo, std::min(t1, t2));
  hi = std::min(hi, std::max(t1, t2));
}

const stbtt_fontinfo& Font() {
  static const stbtt_fontinfo font = [] {
    stbtt_fontinfo f{};
    if (stbtt_InitFont(&f, panelhost_font_data, 0) == 0) throw Error("built-in font is unreadable");
    return f;
  }();
  return font;
}

// A glyph rasterised at one size and sub-pixel shift.
struct Glyph {
  int width = 0;
  int height = 0;
  int xoff = 0;
  int yoff = 0;
  bool present = false;
  std::vector<unsigned char> coverage;
};

// Glyphs are rasterised once per size, shift and character: a panel shows
// the same few characters at the same places frame after frame. One cache per
// thread (no locking); it starts over when it grows past kMaxGlyphs.
const Glyph& CachedGlyph(float scale, float shiftX, unsigned char ch) {
  constexpr std::size_t kMaxGlyphs = 4096;
  thread_local std::map<std::tuple<float, float, unsigned char>, Glyph> cache;
  const auto key = std::make_tuple(scale, shiftX, ch);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= kMaxGlyphs) cache.clear();
  Glyph glyph;
  unsigned char* bitmap =
      stbtt_GetCodepointBitmapSubpixel(&Font(), scale, scale, shiftX, 0.0f, ch, &glyph.width,
                                       &glyph.height, &glyph.xoff, &glyph.yoff);
  if (bitmap != nullptr) {
    glyph.present = true;
    glyph.coverage.assign(bitmap, bitmap + static_cast<std::size_t>(glyph.width) * glyph.height);
    stbtt_FreeBitmap(bitmap, nullptr);
  }
  return cache.emplace(key, std::move(glyph)).first->second;
}

// Calls `glyph(gx, gy, glyph)` for each drawn glyph of `text` centred on one
// line in `box`, with the glyph's top-left canvas pixel.
template <class Each>
void ForEachGlyph(const TextBox& box, const std::string& text, Each each) {
  if (text.empty()) return;
  const stbtt_fontinfo& font = Font();
  const float pixels = static_cast<float>(box.height);
  const float scale = stbtt_ScaleForMappingEmToPixels(&font, pixels);
  const double dscale = scale;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
  int advance = 0, bearing = 0;
  stbtt_GetCodepointHMetrics(&font, '0', &advance, &bearing);
  const double charWidth = advance * dscale;
  const double textWidth = charWidth * static_cast<double>(text.size());
  const double left = box.x + (box.width - textWidth) / 2.0;
  const double baseline =
      box.y + (box.height - (ascent - descent) * dscale) / 2.0 + ascent * dscale;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    const double penX = left + charWidth * static_cast<double>(i);
    const float shiftX = static_cast<float>(penX - std::floor(penX));
    const Glyph& glyph = CachedGlyph(scale, shiftX, ch);
    if (!glyph.present) continue;
    each(static_cast<int>(std::floor(penX)) + glyph.xoff,
         static_cast<int>(std::lround(baseline)) + glyph.yoff, glyph);
  }
}

double Bearing(int x, int y, int pivotX, int pivotY) {
  const double deg = std::atan2(static_cast<double>(x - pivotX), static_cast<double>(pivotY - y)) *
                     180.0 / std::numbers::pi;
  return deg < 0 ? deg + 360.0 : deg;
}

}  // namespace

double NeedleBearing(const gauge::NeedleCalibrationPoint* points, int count, int pivotX, int pivotY,
                     double value) {
  if (points == nullptr || count <= 0) return 0.0;
  double bearing = Bearing(points[0].x, points[0].y, pivotX, pivotY);
  if (!(value > points[0].value)) return bearing;  // also NaN
  for (int i = 0; i + 1 < count; ++i) {
    const double next = Bearing(points[i + 1].x, points[i + 1].y, pivotX, pivotY);
    double turn = std::fmod(next - bearing + 360.0, 360.0);
    if (turn == 0.0 && points[i + 1].value != points[i].value) turn = 360.0;
    if (value <= points[i + 1].value) {
      const double span = points[i + 1].value - points[i].value;
      const double t = span > 0 ? (value - points[i].value) / span : 1.0;
      return std::fmod(bearing + turn * t, 360.0);
    }
    bearing = std::fmod(bearing + turn, 360.0);
  }
  return bearing;
}

int IconIndex(const gauge::IconElement700& icon, double value) {
  const int count = icon.bitmapCount;
  if (count <= 0 || std::isnan(value)) return -1;
  const double whole = std::trunc(value);
  switch (icon.selectionMode) {
    case 1: {  // clamped into [0, parameter], and to the bitmaps there are
      const double top = std::min(icon.selectionParameter, static_cast<double>(count - 1));
      return static_cast<int>(std::clamp(whole, 0.0, std::max(0.0, top)));
    }
    case 3:  // a negative value shows nothing (a lamp's off state)
      if (value < 0) return -1;
      return static_cast<int>(std::min(whole, static_cast<double>(count - 1)));
    default:  // mode 0 and others: the value is the index; out of range shows nothing
      if (whole < 0 || whole >= count) return -1;
      return static_cast<int>(whole);
  }
}

void DrawImage(Image& canvas, const Image& image, int left, int top, Rect clip) {
  const Rect area =
      clip.Intersect({0, 0, canvas.width, canvas.height}).Intersect(ImageExtent(image, left, top));
  for (int cy = area.y0; cy < area.y1; ++cy) {
    const std::uint32_t* from = &image.pixels[static_cast<std::size_t>(cy - top) * image.width];
    std::uint32_t* to = &canvas.pixels[static_cast<std::size_t>(cy) * canvas.width];
    for (int cx = area.x0; cx < area.x1; ++cx) {
      const std::uint32_t p = from[cx - left];
      if ((p >> 24) != 0) to[cx] = p;
    }
  }
}

Rect ImageExtent(const Image& image, int left, int top) {
  return {left, top, left + image.width, top + image.height};
}

void DrawRotated(Image& canvas, const Image& src, int px, int py, int cx, int cy, double degrees,
                 Rect clip) {
  const double rad = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(rad);
  const double s = std::sin(rad);
  const double reach = std::hypot(std::max(px, src.width - px), std::max(py, src.height - py)) + 2;
  const int x0 = std::max({0, clip.x0, static_cast<int>(cx - reach)});
  const int x1 = std::min({canvas.width - 1, clip.x1 - 1, static_cast<int>(cx + reach)});
  const int y0 = std::max({0, clip.y0, static_cast<int>(cy - reach)});
  const int y1 = std::min({canvas.height - 1, clip.y1 - 1, static_cast<int>(cy + reach)});
  auto sample = [&src](int x, int y) -> std::uint32_t {
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return 0;
    return src.at(x, y);
  };
  for (int y = y0; y <= y1; ++y) {
    // Only pixels whose source point lies within a pixel of the bitmap can
    // sample any of it: sx and sy are linear along the row, so those pixels
    // form one run, found here with two pixels to spare on either side. The
    // pixels outside it would sample nothing and are left alone.
    const double rowDy = y + 0.5 - (cy + 0.5);
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    Confine(c, rowDy * s + px, -2.0, src.width + 1.0, lo, hi);
    Confine(-s, rowDy * c + py, -2.0, src.height + 1.0, lo, hi);
    if (!(lo <= hi)) continue;
    const int xa = static_cast<int>(std::max<double>(x0, std::floor(lo + cx) - 2));
    const int xb = static_cast<int>(std::min<double>(x1, std::ceil(hi + cx) + 2));
    for (int x = xa; x <= xb; ++x) {
      // Pixel centres; inverse rotation back into the source.
      const double dx = x + 0.5 - (cx + 0.5);
      const double dy = y + 0.5 - (cy + 0.5);
      const double sx = dx * c + dy * s + px;
      const double sy = -dx * s + dy * c + py;
      const int ix = FloorToInt(sx);
      const int iy = FloorToInt(sy);
      const double fx = sx - ix;
      const double fy = sy - iy;
      const std::uint32_t q[4] = {sample(ix, iy), sample(ix + 1, iy), sample(ix, iy + 1),
                                  sample(ix + 1, iy + 1)};
      const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double alpha = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        if ((q[k] >> 24) == 0) continue;
        alpha += w[k];
        r += w[k] * ((q[k] >> 16) & 0xFF);
        g += w[k] * ((q[k] >> 8) & 0xFF);
        b += w[k] * (q[k] & 0xFF);
      }
      if (alpha < 1e-6) continue;
      const std::uint32_t colour = 0xFF000000u |
                                   static_cast<std::uint32_t>(RoundHalfAway(r / alpha)) << 16 |
                                   static_cast<std::uint32_t>(RoundHalfAway(g / alpha)) << 8 |
                                   static_cast<std::uint32_t>(RoundHalfAway(b / alpha));
      Blend(canvas.at(x, y), colour, std::min(1.0, alpha));
    }
  }
}

Rect RotatedExtent(const Image& image, int pivotX, int pivotY, int x, int y, double degrees) {
  if (!std::isfinite(degrees)) return {};
  // A canvas pixel takes colour only when its centre maps to a source point
  // within a pixel of the bitmap: (-1, width) x (-1, height) about the pivot.
  // That rectangle turned, and its box widened by a pixel each way for the
  // pixel centres and the rounding of the turn.
  const double rad = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(rad);
  const double s = std::sin(rad);
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
  for (const double u : {-1.0 - pivotX, static_cast<double>(image.width - pivotX)}) {
    for (const double v : {-1.0 - pivotY, static_cast<double>(image.height - pivotY)}) {
      const double dx = u * c - v * s;
      const double dy = u * s + v * c;
      minX = std::min(minX, dx);
      maxX = std::max(maxX, dx);
      minY = std::min(minY, dy);
      maxY = std::max(maxY, dy);
    }
  }
  return {x + static_cast<int>(std::floor(minX)) - 1, y + static_cast<int>(std::floor(minY)) - 1,
          x + static_cast<int>(std::ceil(maxX)) + 2, y + static_cast<int>(std::ceil(maxY)) + 2};
}

void DrawText(Image& canvas, const TextBox& box, const std::string& text, Rect clip) {
  const Rect area = clip.Intersect({0, 0, canvas.width, canvas.height});
  if (area.empty()) return;
  ForEachGlyph(box, text, [&](int gx, int gy, const Glyph& glyph) {
    const Rect drawn = area.Intersect({gx, gy, gx + glyph.width, gy + glyph.height});
    for (int cy = drawn.y0; cy < drawn.y1; ++cy) {
      for (int cx = drawn.x0; cx < drawn.x1; ++cx) {
        Blend(
            canvas.at(cx, cy), box.colour,
            glyph.coverage[static_cast<std::size_t>((cy - gy) * glyph.width + (cx - gx))] / 255.0);
      }
    }
  });
}

Rect TextExtent(const TextBox& box, const std::string& text) {
  Rect extent;
  ForEachGlyph(box, text, [&extent](int gx, int gy, const Glyph& glyph) {
    extent = extent.Union({gx, gy, gx + glyph.width, gy + glyph.height});
  });
  return extent;
}

void DrawLabel(Image& canvas, const std::string& text, int x, int y, int width, int height,
               std::uint32_t colour, Rect clip) {
  DrawText(canvas, {x, y, width, height, 0xFF000000u | colour}, text, clip);
}

void WritePng(const Image& image, const std::string& path) {
  std::vector<unsigned char> rgba(image.pixels.size() * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint32_t p = image.pixels[i];
    rgba[i * 4 + 0] = static_cast<unsigned char>(p >> 16);
    rgba[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(p);
    rgba[i * 4 + 3] = static_cast<unsigned char>(p >> 24);
  }
  const std::string temp = path + ".tmp";
  if (stbi_write_png(temp.c_str(), image.width, image.height, 4, rgba.data(), image.width * 4) ==
      0) {
    std::remove(temp.c_str());
    throw Error(path + ": cannot write PNG");
  }
  std::remove(path.c_str());
  if (std::rename(temp.c_str(), path.c_str()) != 0) throw Error(path + ": cannot write PNG");
}

}  // namespace panelhost
