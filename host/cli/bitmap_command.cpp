// panelhost bitmap: a PNG drawn in any editor, converted into the bitmap a
// module carries (add_gauge_module runs it at build time for <id>.png).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/cli/command.h"
#include "host/core/error.h"
#include "host/core/files.h"
#include "host/draw/bitmap_file.h"

namespace {

using panelhost::Error;
namespace bitmaps = panelhost::bitmaps;

// Filled by CLI11 through the shared pointer made at registration, and read by Convert only after
// parsing has finished.
struct BitmapOptions {
  std::string input;
  std::string output;
  bool rgb24 = false;
};

// Reads the whole PNG into memory, then decodes and encodes it there, and writes the output file
// only once both have succeeded. A failed decode or encode therefore never touches the output,
// which is what the footer promises.
int Convert(const BitmapOptions& options) {
  std::ifstream in(options.input, std::ios::binary);
  if (!in) throw Error(options.input + ": cannot open it");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. The whole file is read byte by byte.
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> dib;
  try {
    const bitmaps::RgbPicture picture = bitmaps::DecodePng(png);
    // The --24 flag selects Depth::kRgb24; without it the bitmap is an 8-bit palette.
    dib = bitmaps::EncodeDib(picture.rgb, picture.width, picture.height,
                             options.rgb24 ? bitmaps::Depth::kRgb24 : bitmaps::Depth::kPalette8);
  } catch (const std::runtime_error& e) {
    // The decoder's or encoder's message is prefixed with the input path, so main prints, for
    // example, "panelhost: art.png: ..." and exits 1.
    throw Error(options.input + ": " + e.what());
  }
  panelhost::WriteFileReplacing(
      options.output, std::string_view(reinterpret_cast<const char*>(dib.data()), dib.size()));
  return 0;
}

// Order 75 lists this subcommand after new (70) in --help.
PANELHOST_COMMAND(75, [](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<BitmapOptions>();
  auto* cmd = app.add_subcommand("bitmap", "Convert a PNG into a module's bitmap (.bmp)");
  cmd->add_option("PNG", options->input, "the picture, any PNG of 8 bits per channel")->required();
  cmd->add_option("-o,--output", options->output, "the .bmp file to write")->required();
  cmd->add_flag("--24", options->rgb24, "24 bits per pixel instead of an 8-bit palette");
  cmd->footer(
      "Transparency: where the PNG has an alpha channel, a pixel less than half opaque\n"
      "becomes pure black, which the host draws as transparent, and an opaque pure-black\n"
      "pixel becomes (1,1,1) so it stays drawn. Without alpha, pure black is transparent\n"
      "as the host draws it. An 8-bit bitmap keeps up to 255 colours exactly and\n"
      "quantises more to 255 (the Linux panelhost; panelhost.exe asks for --24 then).\n"
      "Sides from 1 to 8192 pixels. A failed conversion writes nothing.");
  // A subcommand that was not chosen returns -1, so main's loop moves on to the next runner; only
  // a status of 0 or more ends the loop.
  return [cmd, options] { return *cmd ? Convert(*options) : -1; };
});

}  // namespace
