// A recorder log's plots, `panelhost log`, and the HTML report of a run,
// shown in a real browser (the reader itself: tests/formats/flight_log_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/files.h"
#include "host/core/host.h"
#include "host/core/programs.h"
#include "host/draw/render.h"
#include "host/formats/flight_log.h"
#include "host/report/log_plot.h"
#include "host/report/report.h"
#include "tests/formats/log_samples.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using panelhost::FlightLog;
using panelhost::ParseFlightLog;
using testing::HasSubstr;

using namespace logsamples;

// ---------------------------------------------------------------------------
// panelhost log

struct LogCommand : ::testing::Test {
  // The tests write and check bare relative names such as data_log.txt, then count the files in
  // dir.path(), so they rely on relative paths landing in this folder.
  testsupport::TempDir dir;
  std::string Panelhost() const { return testsupport::Panelhost(); }
};

// Two stretches of rows: 5 to 6, then 10 to 12 after a second header. The expected figures count
// each range inclusively: 2 + 3 = 5 rows, and indices 7, 8 and 9 are the 3 skipped between 6 and
// 10. With no kEnd the log reports it did not end.
TEST_F(LogCommand, SumsUpALog) {
  // The repeated kHeader is what opens the second stretch, counted as one resume.
  Spit("data_log.txt", kStart + std::string(kHeader) + Rows(5, 6) + kHeader + Rows(10, 12));
  const auto r = testsupport::Run(Panelhost() + " log data_log.txt");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("rows       5\n"));
  EXPECT_THAT(r.output, HasSubstr("stretches  2 (1 resume)\n"));
  EXPECT_THAT(r.output, HasSubstr("index      5 to 12 (3 samples skipped)\n"));
  EXPECT_THAT(r.output, HasSubstr("ended      no\n"));
}

TEST_F(LogCommand, WritesCsvAndPlot) {
  // Here the log closes with kEnd, across two stretches with a gap from 61 to 79.
  const std::string text =
      kStart + std::string(kHeader) + Rows(5, 60) + kHeader + Rows(80, 140) + kEnd;
  Spit("data_log.txt", text);
  const auto r = testsupport::Run(Panelhost() + " log data_log.txt --csv out.csv --plot out.png");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The expected CSV comes from parsing the same text under another source name, "x", so the
  // command's CSV must match the library's output and must not depend on that name.
  EXPECT_EQ(Slurp("out.csv"), panelhost::FlightLogCsv(ParseFlightLog(text, "x")));
  const std::string png = Slurp("out.png");
  // A real plot is well over 10000 bytes; the first 8 bytes must be the fixed PNG signature.
  ASSERT_GT(png.size(), 10000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Nothing else is left in the folder: no temporary files.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  // Three files are expected: data_log.txt, out.csv and out.png.
  EXPECT_EQ(files, 3);
}

TEST_F(LogCommand, ABadLogWritesNothing) {
  // The last row holds only two tab-separated fields, so parsing fails at that line.
  Spit("data_log.txt", kStart + std::string(kHeader) + Row(1) + "    2\toops\n");
  // out.csv already exists, to show that a failed parse leaves it as it was rather than
  // overwriting or truncating it.
  Spit("out.csv", "earlier\n");
  const auto r = testsupport::Run(Panelhost() + " log data_log.txt --csv out.csv --plot out.png");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT(r.output, HasSubstr("data_log.txt:4: row has 2 tab-separated fields, expected 16"));
  EXPECT_EQ(Slurp("out.csv"), "earlier\n");
  EXPECT_FALSE(fs::exists("out.png"));
}

// The plot that cannot be drawn fails the command, but the CSV asked for
// beside it is written all the same.
TEST_F(LogCommand, WithoutGnuplotSaysSoAndKeepsTheCsv) {
  // Rows 1 to 5 with an end mark give a CSV of 6 lines: a header plus one line per row.
  Spit("data_log.txt", kStart + std::string(kHeader) + Rows(1, 5) + kEnd);
  fs::create_directory("empty");
  // The leading PATH= assignment points the search path at an empty folder, so gnuplot cannot be
  // found for this one command.
  const auto r = testsupport::Run("PATH=" + (dir.path() / "empty").string() + " " + Panelhost() +
                                  " log data_log.txt --csv out.csv --plot out.png");
  // The exit code is exactly 1, yet the CSV is still written in full and no partial out.png is
  // left.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.output, HasSubstr("out.png: cannot draw the plot: gnuplot is not installed"));
  const std::string csv = Slurp("out.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
  EXPECT_FALSE(fs::exists("out.png"));
}

// A log the flightlog module itself recorded, on the default flight.
TEST_F(LogCommand, ReadsALogTheRecorderWrote) {
  // A headless run of the default scenario writes its recorder log into the folder flight.
  const auto run = testsupport::Run(Panelhost() + " run " + PANEL_SOURCE_DIR +
                                    "/scenarios/default_flight.scn --headless -q -o flight");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto r = testsupport::Run(Panelhost() + " log flight/data_log.txt --csv flight.csv");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, testing::Not(HasSubstr("warning")));
  const FlightLog log = panelhost::ReadFlightLog("flight/data_log.txt");
  EXPECT_GT(log.rows.size(), 100u);
  // The recorded log is expected to hold two stretches and a proper end, with no values missing.
  EXPECT_EQ(log.stretches, 2);
  EXPECT_TRUE(log.ended);
  EXPECT_EQ(log.missingValues, 0);
  const std::string csv = Slurp("flight.csv");
  // The CSV holds one line per parsed row plus one header line.
  EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')),
            log.rows.size() + 1);
}

// ---------------------------------------------------------------------------
// Plots and the report

struct PngSize {
  // Both stay 0 when the file is not a readable PNG.
  std::uint32_t width = 0, height = 0;
};

// Width and height are read from the IHDR chunk, which the PNG standard places first: after the
// 8-byte signature, a 4-byte length and the 4-byte type, so width sits at byte 16 and height at
// byte 20. A file shorter than 24 bytes, or without the signature, yields 0 by 0.
PngSize ReadPngSize(const fs::path& path) {
  const std::string png = Slurp(path);
  PngSize size;
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return size;
  auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    // The words are big-endian. Casting each byte to unsigned char keeps bytes of 0x80 and above
    // from sign-extending into the upper bits.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {word(16), word(20)};
}

TEST(LogPlots, OnePictureEachForTheReport) {
  testsupport::TempDir dir;
  // One row between two pauses, and a column of overflow marks.
  std::string rows = Rows(1, 40) + kHeader + Row(50) + kHeader + Rows(60, 90);
  const FlightLog log = ParseFlightLog(kStart + std::string(kHeader) + rows, "data_log.txt");
  // The figures go into the subfolder out, and each names its file relative to that folder.
  const auto figures = panelhost::WriteLogPlots(log, (dir.path() / "out").string());
  // Four separate pictures are expected, the first being the altitude plot, each 1000 by 340
  // pixels.
  ASSERT_EQ(figures.size(), 4u);
  EXPECT_EQ(figures[0].file, "log_altitude.png");
  for (const auto& f : figures) {
    SCOPED_TRACE(f.file);
    EXPECT_FALSE(f.caption.empty());
    const PngSize size = ReadPngSize(dir.path() / "out" / f.file);
    EXPECT_EQ(size.width, 1000u);
    EXPECT_EQ(size.height, 340u);
  }
  // A log with a header but no rows gives no figures and does not create the target folder.
  EXPECT_TRUE(
      panelhost::WriteLogPlots(ParseFlightLog(kStart + std::string(kHeader), "e"), "none").empty());
  EXPECT_FALSE(fs::exists("none"));

  // The single combined plot has its own size, 1100 by 1400.
  panelhost::WriteLogPlot(log, "all.png");
  const PngSize all = ReadPngSize("all.png");
  EXPECT_EQ(all.width, 1100u);
  EXPECT_EQ(all.height, 1400u);
}

TEST(LogPlots, AColumnWithoutValuesStillPlots) {
  testsupport::TempDir dir;
  std::string text = kStart + std::string(kHeader);
  for (int i = 0; i < 3; ++i) {
    std::string row = Row(i);
    // The first occurrence of the 4-digit altitude text, 3000 + i, is overwritten with four
    // overflow marks, so the altitude column holds no values at all.
    row.replace(row.find(std::to_string(3000 + i)), 4, "####");  // alt never fits
    text += row;
  }
  // A column with no values must still plot, but a log with no rows throws panelhost::Error and
  // leaves no file.
  EXPECT_NO_THROW(panelhost::WriteLogPlot(ParseFlightLog(text, "f"), "p.png"));
  EXPECT_GT(ReadPngSize("p.png").width, 0u);
  EXPECT_THROW(panelhost::WriteLogPlot(ParseFlightLog(kStart + std::string(kHeader), "f"), "q.png"),
               panelhost::Error);
  EXPECT_FALSE(fs::exists("q.png"));
}

// A small picture for the report's snapshots.
void WriteSnapshot(const fs::path& path, std::uint32_t colour) {
  panelhost::Image image;
  image.width = 160;
  image.height = 120;
  // The picture is 160 by 120 pixels filled with one background value, then a 100 by 80 rectangle,
  // x 30 to 129 and y 20 to 99, is painted in the given colour.
  image.pixels.assign(160 * 120, 0xFF202020);
  for (int y = 20; y < 100; ++y) {
    for (int x = 30; x < 130; ++x) image.at(x, y) = colour;
  }
  panelhost::WritePng(image, path.string());
}

panelhost::ReportContent SampleReport() {
  panelhost::ReportContent c;
  // The ampersand and angle brackets test HTML escaping in the title.
  c.title = "Climb & level-off <scenario>";
  c.subtitle = "scenarios/climb.txt, 600 frames";
  c.summary = {{"frames", "600"},
               {"simulated time", "33.3 s"},
               {"key events", "3 (65634, 65635, 65931)"},
               {"sounds", "1"},
               {"log rows", "81"}};
  // The space in the first snapshot's name tests URL encoding. The second snapshot, the animation
  // and the CSV are not created in the first report test, so they show up as missing there.
  c.snapshots = {{"recpanel 0001.png", "recpanel, frame 1"}, {"recpanel_0600.png", "frame 600"}};
  c.animation = {"recpanel.png", "the run, animated"};
  c.logFile = "data_log.txt";
  c.csvFile = "data_log.csv";
  c.notes = {"data_log.txt:84: the last row is cut short (no line end); dropped"};
  return c;
}

TEST(Report, EscapesTextLinksFilesAndShowsMissingOnes) {
  testsupport::TempDir dir;
  WriteSnapshot("recpanel 0001.png", 0xFF30A050);
  Spit("data_log.txt", "x");
  // WriteReport returns the path of index.html inside the given folder.
  const std::string path = panelhost::WriteReport(dir.path().string(), SampleReport());
  EXPECT_EQ(fs::path(path), dir.path() / "index.html");
  const std::string html = Slurp(path);
  EXPECT_THAT(html, HasSubstr("<h1>Climb &amp; level-off &lt;scenario&gt;</h1>"));
  // The space in the file name appears as %20 in the img src.
  EXPECT_THAT(html, HasSubstr("<img src=\"recpanel%200001.png\""));
  EXPECT_THAT(html, HasSubstr("missing: recpanel_0600.png"));
  EXPECT_THAT(html, HasSubstr("<a href=\"data_log.txt\">"));
  EXPECT_THAT(html, HasSubstr("missing: data_log.csv"));
  EXPECT_THAT(html, HasSubstr("<th scope=\"row\">key events</th><td>3 (65634, 65635, 65931)</td>"));
  EXPECT_THAT(html, testing::Not(HasSubstr("<script")));
  // The page holds no script and no http text at all, so it cannot link outside the run's folder.
  EXPECT_THAT(html, testing::Not(HasSubstr("http")));
}

// The page of a whole run, opened in headless Chromium: it loads and draws.
TEST(Report, ChromiumShowsThePage) {
  const auto chromium = panelhost::FindProgram("chromium");
  // Without Chromium the test is skipped, not failed.
  if (!chromium) GTEST_SKIP() << "chromium is not installed (make test installs it)";
  testsupport::TempDir dir;
  const fs::path out = dir.path() / "run";
  fs::create_directory(out);
  WriteSnapshot(out / "recpanel 0001.png", 0xFF30A050);
  WriteSnapshot(out / "recpanel_0600.png", 0xFFC04040);
  WriteSnapshot(out / "recpanel.png", 0xFF4060D0);
  const std::string text =
      kStart + std::string(kHeader) + Rows(1, 40) + kHeader + Rows(50, 90) + kEnd;
  Spit(out / "data_log.txt", text);
  const FlightLog log = ParseFlightLog(text, "data_log.txt");
  // Every file the sample report names is created here, so the page has nothing missing.
  panelhost::WriteFileReplacing((out / "data_log.csv").string(), panelhost::FlightLogCsv(log));
  panelhost::ReportContent content = SampleReport();
  // The plots are written into the run folder and listed in the report, so the page shows them.
  content.plots = panelhost::WriteLogPlots(log, out.string());
  const std::string page = panelhost::WriteReport(out.string(), content);

  fs::create_directory("profile");
  const fs::path shot = dir.path() / "shot.png";
  // timeout 300 bounds a hung browser. The profile folder is given through --user-data-dir, and
  // the screenshot is taken at 1200 by 900, the size checked below.
  const std::string command =
      "timeout 300 " + chromium->string() +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir=" +
      (dir.path() / "profile").string() + " --screenshot=" + shot.string() +
      " --window-size=1200,900 file://" + page;
  const auto r = testsupport::Run(command);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const PngSize size = ReadPngSize(shot);
  EXPECT_EQ(size.width, 1200u);
  EXPECT_EQ(size.height, 900u);
  EXPECT_GT(fs::file_size(shot), 20000u);  // a page with pictures, not a blank one
  // If PANEL_KEEP_SCREENSHOT is set, the screenshot is copied to the path it names, replacing any
  // existing file.
  if (const char* keep = std::getenv("PANEL_KEEP_SCREENSHOT"))
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

}  // namespace
