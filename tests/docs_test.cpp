// The README's pictures in docs/ are what `make docs` draws from the code as
// it stands: scripts/docs.sh draws them afresh and every one must equal its
// committed copy pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// A decoded picture, four bytes per pixel row by row. When the file cannot be decoded, rgba stays
// empty.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

// Asking stbi_load for 4 channels converts every PNG to RGBA, so files saved with different
// channel counts compare by their pixels. The unique_ptr frees the buffer on every path.
Pixels ReadPng(const std::filesystem::path& path) {
  Pixels p;
  int channels = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> data(
      stbi_load(path.c_str(), &p.width, &p.height, &channels, 4), stbi_image_free);
  if (data) {
    // The cast before multiplying keeps width × height × 4 in size_t rather than int.
    p.rgba.assign(data.get(), data.get() + static_cast<std::size_t>(p.width) * p.height * 4);
  }
  return p;
}

TEST(Docs, CommittedPicturesAreWhatMakeDocsDraws) {
  if (testsupport::Run("command -v gnuplot >/dev/null").exitCode != 0)
    GTEST_SKIP() << "gnuplot is not installed: the log plots cannot be drawn";
  testsupport::TempDir dir;
  // PANELHOST points docs.sh at the built panelhost. The pictures are drawn into the temporary
  // folder under the same file names as in docs/.
  const auto result =
      testsupport::Run("PANELHOST=" + std::string(PANEL_DIST_DIR) + "/panelhost " +
                       PANEL_SOURCE_DIR + "/scripts/docs.sh --pictures " + dir.path().string());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::filesystem::path docs = std::filesystem::path(PANEL_SOURCE_DIR) / "docs";
  int pictures = 0;
  // Only committed PNGs are walked, so each must be drawn; a picture drawn but not committed is
  // not checked here.
  for (const auto& entry : std::filesystem::directory_iterator(docs)) {
    if (entry.path().extension() != ".png") continue;
    ++pictures;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Pixels committed = ReadPng(entry.path());
    const Pixels drawn = ReadPng(dir.path() / name);
    ASSERT_FALSE(committed.rgba.empty());
    ASSERT_FALSE(drawn.rgba.empty()) << "make docs does not draw it";
    EXPECT_EQ(drawn.width, committed.width);
    EXPECT_EQ(drawn.height, committed.height);
    // The byte comparison covers the size too; width and height are checked separately for a
    // clearer message.
    EXPECT_TRUE(drawn.rgba == committed.rgba)
        << "docs/" << name << " differs from what the code draws: run `make docs`";
  }
  // The count catches a picture missing from docs/, which the loop alone would let pass.
  EXPECT_EQ(pictures, 7)
      << "the panel, two plots, three instruments and a flight recorded on FlightGear";
}

}  // namespace
