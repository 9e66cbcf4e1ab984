// Compositing: one gauge's picture onto a larger canvas, at a scale, with
// transparent pixels leaving the canvas alone.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/draw/pixels.h"
#include "host/draw/render.h"

namespace panelhost {
namespace {

// The source pixels [begin, end) one canvas column (or row) covers.
struct Span {
  int begin;
  int end;
};

// Per source column, the sums over the source rows of one canvas row:
// colour channels of the opaque pixels, and how many were opaque.
struct ColumnSums {
  std::vector<int> red, green, blue, opaque;
  explicit ColumnSums(int width)
      : red(static_cast<std::size_t>(width)),
        green(red.size()),
        blue(red.size()),
        opaque(red.size()) {}
};

bool IsOpaque(std::uint32_t pixel) { return (pixel >> 24) != 0; }

const std::uint32_t* SourceRow(const Image& image, int row) {
  return &image.pixels[static_cast<std::size_t>(row) * image.width];
}

// The source span of each of `count` canvas pixels along one axis, for a
// source `limit` pixels long: at least one source pixel each.
std::vector<Span> Spans(int count, int limit, double scale) {
  std::vector<Span> out(static_cast<std::size_t>(std::max(count, 0)));
  for (int d = 0; d < count; ++d) {
    const int s0 = static_cast<int>(d / scale);
    const int s1 = std::max(s0 + 1, std::min(limit, static_cast<int>((d + 1) / scale)));
    out[static_cast<std::size_t>(d)] = {s0, std::min(s1, limit)};
  }
  return out;
}

// One source pixel per canvas pixel: an opaque one is copied, a transparent
// one leaves the canvas alone.
void CopyNearest(std::uint32_t* out, const std::uint32_t* from, const std::vector<Span>& columns,
                 int x, int dxBegin, int dxEnd) {
  for (int dx = dxBegin; dx < dxEnd; ++dx) {
    const std::uint32_t p = from[columns[static_cast<std::size_t>(dx)].begin];
    if (IsOpaque(p)) out[x + dx] = 0xFF000000u | (p & 0xFFFFFFu);
  }
}

// Sums of whole numbers: the same in integers as in doubles. Only the source
// columns `columns` are summed.
void SumRows(const Image& image, Span rows, Span columns, ColumnSums& sums) {
  const auto begin = static_cast<std::size_t>(columns.begin);
  const auto end = static_cast<std::size_t>(columns.end);
  std::fill(sums.red.begin() + columns.begin, sums.red.begin() + columns.end, 0);
  std::fill(sums.green.begin() + columns.begin, sums.green.begin() + columns.end, 0);
  std::fill(sums.blue.begin() + columns.begin, sums.blue.begin() + columns.end, 0);
  std::fill(sums.opaque.begin() + columns.begin, sums.opaque.begin() + columns.end, 0);
  for (int sy = rows.begin; sy < rows.end; ++sy) {
    const std::uint32_t* from = SourceRow(image, sy);
    for (std::size_t sx = begin; sx < end; ++sx) {
      const std::uint32_t p = from[sx];
      const std::uint32_t keep = IsOpaque(p) ? 0xFFFFFFFFu : 0u;
      const std::uint32_t q = p & keep;
      sums.red[sx] += static_cast<int>((q >> 16) & 0xFF);
      sums.green[sx] += static_cast<int>((q >> 8) & 0xFF);
      sums.blue[sx] += static_cast<int>(q & 0xFF);
      sums.opaque[sx] += static_cast<int>(keep & 1u);
    }
  }
}

// ceil(2^32 / 2n) for each n below kReciprocals: (2 sum + n) / 2n is then a
// multiplication and a shift, exact while (2 sum + n) * 2n < 2^32, which
// holds for every sum of n channel values (at most 255 n) with n < 2050.
constexpr int kReciprocals = 2048;
constexpr std::array<std::uint32_t, kReciprocals> kReciprocal = [] {
  std::array<std::uint32_t, kReciprocals> r{};
  for (std::size_t n = 1; n < r.size(); ++n) {
    const std::uint64_t twice = 2 * std::uint64_t{n};
    r[n] = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + twice - 1) / twice);
  }
  return r;
}();

// sum / n to the nearest whole number, halves up, for a sum of n channel
// values: what RoundHalfAway(double(sum) / n) gives (the quotient is never
// within a rounding error of a half unless it is one), without a division.
std::uint32_t Mean(int sum, int n) {
  const auto x = static_cast<std::uint32_t>(2 * sum + n);
  if (n < kReciprocals) {
    return static_cast<std::uint32_t>(
        (std::uint64_t{x} * kReciprocal[static_cast<std::size_t>(n)]) >> 32);
  }
  return x / (2u * static_cast<std::uint32_t>(n));
}

// The area average of the `n` source pixels a canvas pixel covers, of which
// `opaque` are opaque with channel sums red, green, blue, laid over `d`.
void Blend(std::uint32_t& d, int red, int green, int blue, int opaque, int n) {
  if (opaque == n) {
    // Fully covered: the canvas pixel is the sources' mean (its own weight
    // is 0), and one source pixel is itself.
    if (n == 1) {
      d = 0xFF000000u | static_cast<std::uint32_t>(red) << 16 |
          static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(blue);
    } else {
      d = 0xFF000000u | Mean(red, n) << 16 | Mean(green, n) << 8 | Mean(blue, n);
    }
    return;
  }
  const double a = opaque;
  const double cover = a / n;
  auto mix = [cover](double src, std::uint32_t dst) {
    return static_cast<std::uint32_t>(RoundHalfAway(src * cover + dst * (1 - cover)));
  };
  d = 0xFF000000u | mix(red / a, (d >> 16) & 0xFF) << 16 | mix(green / a, (d >> 8) & 0xFF) << 8 |
      mix(blue / a, d & 0xFF);
}

// One canvas row from the column sums of its source rows.
void AverageRow(std::uint32_t* out, const ColumnSums& sums, Span rows,
                const std::vector<Span>& columns, int x, int dxBegin, int dxEnd) {
  for (int dx = dxBegin; dx < dxEnd; ++dx) {
    const Span c = columns[static_cast<std::size_t>(dx)];
    if (c.begin >= c.end) continue;
    int red = 0, green = 0, blue = 0, opaque = 0;
    for (int sx = c.begin; sx < c.end; ++sx) {
      const auto i = static_cast<std::size_t>(sx);
      red += sums.red[i];
      green += sums.green[i];
      blue += sums.blue[i];
      opaque += sums.opaque[i];
    }
    if (opaque == 0) continue;
    Blend(out[x + dx], red, green, blue, opaque, (rows.end - rows.begin) * (c.end - c.begin));
  }
}

}  // namespace

void Composite(Image& canvas, const Image& image, int x, int y, double scale, Rect clip) {
  if (scale == 1.0) {
    // Every opaque pixel as it is.
    DrawImage(canvas, image, x, y, clip);
    return;
  }
  // Area average over the source pixels each canvas pixel covers.
  const int w = static_cast<int>(std::lround(image.width * scale));
  const int h = static_cast<int>(std::lround(image.height * scale));
  const std::vector<Span> columns = Spans(w, image.width, scale);
  const std::vector<Span> rows = Spans(h, image.height, scale);
  const bool singleColumns =
      std::all_of(columns.begin(), columns.end(), [](Span c) { return c.end - c.begin == 1; });
  ColumnSums sums(image.width);
  const Rect area = clip.Intersect({0, 0, canvas.width, canvas.height});
  const int dxBegin = std::max(0, area.x0 - x);
  const int dxEnd = std::min(w, area.x1 - x);
  if (dxEnd <= dxBegin) return;
  // The source columns the canvas columns drawn cover.
  const int sourceEnd = columns[static_cast<std::size_t>(dxEnd - 1)].end;
  const Span sourceColumns{std::min(columns[static_cast<std::size_t>(dxBegin)].begin, sourceEnd),
                           sourceEnd};
  for (int dy = std::max(0, area.y0 - y); dy < std::min(h, area.y1 - y); ++dy) {
    const int cy = y + dy;
    const Span r = rows[static_cast<std::size_t>(dy)];
    if (r.begin >= r.end) continue;
    std::uint32_t* out = &canvas.pixels[static_cast<std::size_t>(cy) * canvas.width];
    if (r.end - r.begin == 1 && singleColumns) {
      CopyNearest(out, SourceRow(image, r.begin), columns, x, dxBegin, dxEnd);
      continue;
    }
    SumRows(image, r, sourceColumns, sums);
    AverageRow(out, sums, r, columns, x, dxBegin, dxEnd);
  }
}

}  // namespace panelhost
