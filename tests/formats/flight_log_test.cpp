// The recorder log reader and its CSV: what a recording leaves behind, read
// whole or cut short, and every malformed line named by file and line.
#include "host/formats/flight_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/error.h"
#include "tests/formats/log_samples.h"
#include "tests/support.h"

namespace {

using namespace logsamples;
using panelhost::FlightLog;
using panelhost::ParseFlightLog;
using testing::HasSubstr;

// ---------------------------------------------------------------------------
// Parsing: what a recording leaves behind.

struct GoodCase {
  // Label passed to SCOPED_TRACE so a failure names the case that produced it.
  const char* name;
  std::string text;
  // Row indices expected in file order; the parser keeps them as written, even when an index goes
  // back.
  std::vector<std::int32_t> indices;
  // Expected number of column-header blocks; a resume after a pause repeats the header and starts
  // a new stretch, so "pause and resume" expects 2.
  int stretches;
  // Whether "End recording" was reached; every crash case expects false.
  bool ended;
  // Expected warning count: a partly written row, end marker or header is dropped with one
  // warning, while a row lacking only its line end is kept without one.
  int warnings;
};

std::vector<GoodCase> GoodCases() {
  // Rows 7 to 9 between the start line, one header and the end marker, read as one stretch with no
  // warnings.
  const std::string full = kStart + std::string(kHeader) + Rows(7, 9) + kEnd;
  // The same recording without "End recording", as a crash leaves it; the cut cases below append
  // partial lines to it.
  const std::string cut = kStart + std::string(kHeader) + Rows(7, 9);
  return {
      {"written on Linux", full, {7, 8, 9}, 1, true, 0},
      {"written on Windows (CRLF)", Crlf(full), {7, 8, 9}, 1, true, 0},
      {"no rows", kStart + std::string(kHeader) + kEnd, {}, 1, true, 0},
      {"pause and resume: header again, index jumps",
       kStart + std::string(kHeader) + Rows(3, 4) + kHeader + Rows(11, 12) + kEnd,
       {3, 4, 11, 12},
       2,
       true,
       0},
      {"stopped while paused",
       kStart + std::string(kHeader) + Rows(3, 4) + kEnd,
       {3, 4},
       1,
       true,
       0},
      {"resumed, stopped before the next sample",
       kStart + std::string(kHeader) + Rows(3, 4) + kHeader + kEnd,
       {3, 4},
       2,
       true,
       0},
      {"crash after a whole row", cut, {7, 8, 9}, 1, false, 0},
      {"crash inside a row", cut + Row(10).substr(0, 30), {7, 8, 9}, 1, false, 1},
      {"crash inside the last value",
       cut + Row(10).substr(0, Row(10).size() - 3),
       {7, 8, 9},
       1,
       false,
       1},
      {"last row whole but for its line end",
       cut + Row(10).substr(0, Row(10).size() - 1),
       {7, 8, 9, 10},
       1,
       false,
       0},
      {"CRLF cut between CR and LF",
       Crlf(cut + Row(10)).substr(0, Crlf(cut + Row(10)).size() - 1),
       {7, 8, 9, 10},
       1,
       false,
       0},
      {"crash inside \"End recording\"", cut + "End rec", {7, 8, 9}, 1, false, 1},
      {"crash inside the first header", kStart + std::string("index\tTAS\tI"), {}, 0, false, 1},
      {"crash inside a resumed header", cut + "index\tTAS", {7, 8, 9}, 1, false, 1},
      {"index going back is tolerated with a warning",
       kStart + std::string(kHeader) + Row(5) + Row(2) + kEnd,
       {5, 2},
       1,
       true,
       1},
  };
}

// Each case is parsed on its own; an Error is recorded as a failure and the loop moves on, so one
// bad case does not hide the rest.
TEST(FlightLogParse, ReadsWhatTheRecorderWrites) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    FlightLog log;
    try {
      log = ParseFlightLog(c.text, "data_log.txt");
    } catch (const panelhost::Error& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(Indices(log), c.indices);
    EXPECT_EQ(log.stretches, c.stretches);
    EXPECT_EQ(log.ended, c.ended);
    EXPECT_EQ(static_cast<int>(log.warnings.size()), c.warnings);
    // Warnings carry the same "FILE:LINE:" prefix as errors, here the name passed to
    // ParseFlightLog.
    for (const auto& w : log.warnings) EXPECT_THAT(w, testing::StartsWith("data_log.txt:"));
    // No sample row has an overflow mark or a non-finite value, so nothing counts as missing.
    EXPECT_EQ(log.missingValues, 0);
  }
}

TEST(FlightLogParse, KeepsValuesStretchesAndLineNumbers) {
  const FlightLog log = ParseFlightLog(
      kStart + std::string(kHeader) + Row(4) + kHeader + Row(9) + kEnd, "data_log.txt");
  ASSERT_EQ(log.rows.size(), 2u);
  const auto& r = log.rows[1];
  EXPECT_EQ(r.line, 5);
  // Stretches are numbered from 0, so the row after the second header is in stretch 1.
  EXPECT_EQ(r.stretch, 1);
  EXPECT_EQ(log.rows[0].stretch, 0);
  // Row(9): TAS 104.5, IAS 94.5, alt 3009, pitch -0.45, climb -9, gforc 1.04 (1.045 printed
  // with two decimals), turn 2, bank -9, roll 4, prop 20, hp 909, thrst 1491, AoA 0.23,
  // Beta -0.11, Elev -4.5.
  const std::array<double, 15> expected = {104.5, 94.5, 3009, -0.45, -9,   1.04,  2,   -9,
                                           4,     20,   909,  1491,  0.23, -0.11, -4.5};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The tolerance of 0.006 allows for two-decimal rounding; values omit the index, so column i +
    // 1 names value i.
    EXPECT_NEAR(r.values[i], expected[i], 0.006) << panelhost::kFlightLogColumns[i + 1];
  }
}

TEST(FlightLogParse, OverflowMarksAndNonFiniteValuesAreMissing) {
  const std::string row =
      "    3\t#####\t-####\t #####\t  nan\t    1\t -nan\t    2\t    3\t    4\t    5\t    6\t    7\t"
      "  inf\t -inf\t1.#INF\n";
  const FlightLog log = ParseFlightLog(kStart + std::string(kHeader) + row + kEnd, "x.txt");
  ASSERT_EQ(log.rows.size(), 1u);
  const auto& v = log.rows[0].values;
  // Value positions of the fields "#####", "-####", " #####", "nan", "-nan", "inf", "-inf" and
  // "1.#INF"; each becomes NaN even in the whole-number alt field.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 12u, 13u, 14u}) {
    EXPECT_TRUE(std::isnan(v[i])) << panelhost::kFlightLogColumns[i + 1];
  }
  EXPECT_EQ(v[4], 1);
  EXPECT_EQ(v[11], 7);
  // Eight fields became NaN, so missingValues counts 8.
  EXPECT_EQ(log.missingValues, 8);
  // Missing values come out as empty CSV fields, and whole numbers lose their padding.
  EXPECT_EQ(panelhost::FlightLogCsv(log),
            "index,TAS,IAS,alt,pitch,climb,gforc,turn,bank,roll,prop,hp,thrst,AoA,Beta,Elev\n"
            "3,,,,,1,,2,3,4,5,6,7,,,\n");
}

struct BadCase {
  const char* name;
  std::string text;
  // Compared with e.what() in full, so wording and quoting must match exactly.
  const char* message;  // the whole message, "FILE:LINE: problem"
};

std::vector<BadCase> BadCases() {
  const std::string ok = kStart + std::string(kHeader) + Row(1);  // the next line is line 4
  std::string fifteen = Row(2);
  // Cuts the last tab and the Elev field after it, leaving 15 fields without a line end.
  fifteen.erase(fifteen.rfind('\t'));
  // The newline is put back so the row counts as a complete line instead of a cut one.
  fifteen += "\n";
  std::string alt = Row(2);
  // Replaces Row(2)'s alt of 3002, so the whole-number check must reject exponent notation.
  alt.replace(alt.find("3002"), 4, "3e02");
  return {
      {"empty file", "", "log.txt:1: empty file, not a flight log"},
      {"some other text", "hello\n",
       "log.txt:1: not a flight log: the first line is \"hello\", not \"Recording Enabled\""},
      {"binary junk", std::string("\x89PNG\r\n\x1a\n", 8),
       "log.txt:1: not a flight log: the first line is \"?PNG\", not \"Recording Enabled\""},
      {"no header", kStart + Row(1),
       "log.txt:2: expected the column header \"index\\tTAS\\t...\\tElev\", found \"    1\\t"
       "100.5\\t 90.5\\t 3001\\t...\""},
      {"row one field short", ok + fifteen,
       "log.txt:4: row has 15 tab-separated fields, expected 16"},
      {"row one field long", ok + Row(2).insert(0, "1\t"),
       "log.txt:4: row has more than 16 tab-separated fields"},
      {"letters in a whole-number field", ok + alt,
       "log.txt:4: field 4 (alt) is \"3e02\", not a whole number"},
      {"a fraction in a whole-number field",
       ok + "    2\t  1.0\t  1.0\t 12.5\t 1.00\t    1\t 1.00\t    1\t    1\t    1\t    1\t    1\t  "
            "  1\t"
            " 1.00\t 1.00\t  1.0\n",
       "log.txt:4: field 4 (alt) is \"12.5\", not a whole number"},
      {"a word in a decimal field",
       ok + "    2\t  fast\t  1.0\t 12\t 1.00\t    1\t 1.00\t    1\t    1\t    1\t    1\t    1\t   "
            " 1\t"
            " 1.00\t 1.00\t  1.0\n",
       "log.txt:4: field 2 (TAS) is \"fast\", not a number"},
      {"an empty field",
       ok + "    2\t\t  1.0\t 12\t 1.00\t    1\t 1.00\t    1\t    1\t    1\t    1\t"
            "    1\t    1\t 1.00\t 1.00\t  1.0\n",
       "log.txt:4: field 2 (TAS) is empty"},
      {"overflow mark as the index",
       ok + "#####\t  1.0\t  1.0\t 12\t 1.00\t    1\t 1.00\t    1\t    1\t    1\t    1\t    1\t"
            "    1\t 1.00\t 1.00\t  1.0\n",
       "log.txt:4: field 1 (index) is \"#####\", not a whole number"},
      {"index beyond 32 bits",
       ok + "99999999999\t  1.0\t  1.0\t 12\t 1.00\t    1\t 1.00\t    1\t    1\t    1\t    1\t"
            "    1\t    1\t 1.00\t 1.00\t  1.0\n",
       "log.txt:4: field 1 (index) is \"99999999999\", beyond the 32-bit range"},
      {"empty line", ok + "\n" + Row(2), "log.txt:4: empty line"},
      {"text after End recording", ok + kEnd + Row(2),
       "log.txt:5: text after \"End recording\": \"    2\\t101.0\\t 91.0\\t 3002\\t...\""},
      {"a second start line", ok + kStart, "log.txt:4: \"Recording Enabled\" again inside the log"},
      {"overlong line", ok + std::string(5000, '1') + "\n",
       "log.txt:4: line longer than 4096 characters"},
      {"garbage as the last line, without a line end", ok + "hello",
       "log.txt:4: field 1 (index) is \"hello\", not a whole number"},
      {"a cut last row whose earlier fields are bad", ok + "    2\t  x.0\t  1",
       "log.txt:4: field 2 (TAS) is \"x.0\", not a number"},
  };
}

// Every malformed input must throw an Error whose message equals the expected one; returning
// normally counts as a failure.
TEST(FlightLogParse, MalformedInputNamesFileAndLine) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    try {
      ParseFlightLog(c.text, "log.txt");
      ADD_FAILURE() << "parsed without error";
    } catch (const panelhost::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A crash may cut the file anywhere: every cut past the first line reads as
// the rows before the cut, never as an error or a wrong row.
TEST(FlightLogParse, EveryCutOfARecordingReadsAsItsWholeRows) {
  std::string row = Row(12);
  row.replace(row.find("106.0"), 5, "#####");  // a mark cut short must not pass either
  const std::string full =
      kStart + std::string(kHeader) + Rows(10, 11) + row + kHeader + Rows(20, 21) + kEnd;
  for (const std::string& text : {full, Crlf(full)}) {
    const FlightLog whole = ParseFlightLog(text, "f");
    // Rows 10, 11, 12, 20 and 21.
    ASSERT_EQ(whole.rows.size(), 5u);
    // Starts one byte before the first newline, at the start line without its line end, and runs
    // through the full text, so every cut length is tried.
    for (std::size_t n = std::string(kStart).size() - 1; n <= text.size(); ++n) {
      SCOPED_TRACE(n);
      FlightLog part;
      try {
        part = ParseFlightLog(std::string_view(text).substr(0, n), "f");
      } catch (const panelhost::Error& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      // A cut may only lose rows at the end; every row it keeps must equal the matching whole-file
      // row.
      ASSERT_LE(part.rows.size(), whole.rows.size());
      for (std::size_t i = 0; i < part.rows.size(); ++i) {
        EXPECT_EQ(part.rows[i].index, whole.rows[i].index);
        for (std::size_t k = 0; k < 15; ++k) {
          const double a = part.rows[i].values[k], b = whole.rows[i].values[k];
          // The marked TAS of row 12 is NaN in both reads, and NaN never equals itself, so it is
          // checked with isnan.
          EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i << " " << k;
        }
      }
    }
  }
}

// Whatever a byte is changed to, the parser answers with a log or an Error.
TEST(FlightLogParse, DamagedBytesGiveALogOrAnError) {
  // Two stretches; every byte is replaced in turn by each of nine characters that matter to the
  // format.
  const std::string full = kStart + std::string(kHeader) + Rows(1, 3) + kHeader + Row(9) + kEnd;
  for (std::size_t i = 0; i < full.size(); ++i) {
    for (char c : {'\t', '\n', '\r', '#', 'x', '-', '.', '\0', '9'}) {
      std::string text = full;
      text[i] = c;
      try {
        ParseFlightLog(text, "f");
      } catch (const panelhost::Error& e) {
        // Only the Error's prefix is checked; any other exception escapes the try block and gtest
        // reports it as a failure.
        EXPECT_THAT(e.what(), testing::StartsWith("f:"));
      }
    }
  }
}

TEST(FlightLogRead, ReadsFilesAndNamesThemInErrors) {
  testsupport::TempDir dir;
  // Rows 1 to 300 and 400 to 420 give 321 rows; the file ends inside row 421 with no end marker.
  const std::string text =
      Crlf(kStart + std::string(kHeader) + Rows(1, 300) + kHeader + Rows(400, 420)) +
      Row(421).substr(0, 20);
  Spit("data_log.txt", text);
  const FlightLog read = panelhost::ReadFlightLog("data_log.txt");
  const FlightLog parsed = ParseFlightLog(text, "data_log.txt");
  EXPECT_EQ(Indices(read), Indices(parsed));
  // 300 rows before the resume plus 21 after it.
  EXPECT_EQ(read.rows.size(), 321u);
  EXPECT_EQ(read.warnings, parsed.warnings);
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_EQ(read.warnings[0], "data_log.txt:325: the last row is cut short (no line end); dropped");

  EXPECT_THROW(
      {
        try {
          panelhost::ReadFlightLog("absent.txt");
        } catch (const panelhost::Error& e) {
          EXPECT_THAT(e.what(), HasSubstr("absent.txt"));
          // Rethrown after the message check so EXPECT_THROW still sees an Error.
          throw;
        }
      },
      panelhost::Error);
  // A line of megabytes is refused at its line without being held whole.
  Spit("huge.txt", kStart + std::string(kHeader) + std::string(8 << 20, '7') + "\n");
  try {
    panelhost::ReadFlightLog("huge.txt");
    ADD_FAILURE() << "read a huge line";
  } catch (const panelhost::Error& e) {
    EXPECT_STREQ(e.what(), "huge.txt:3: line longer than 4096 characters");
  }
}

TEST(FlightLogCsv, OneCleanLinePerRow) {
  const FlightLog log =
      ParseFlightLog(Crlf(kStart + std::string(kHeader) + Row(1) + kHeader + Row(6) + kEnd), "f");
  // CRLF input gives plain "\n" CSV lines; padding and trailing zeros are dropped, e.g. Row(6)'s "
  // -3.0" becomes "-3" and "  1.03" becomes "1.03".
  EXPECT_EQ(panelhost::FlightLogCsv(log),
            "index,TAS,IAS,alt,pitch,climb,gforc,turn,bank,roll,prop,hp,thrst,AoA,Beta,Elev\n"
            "1,100.5,90.5,3001,-0.05,-1,1,1,-1,1,21,901,1499,0.03,-0.01,-0.5\n"
            "6,103,93,3006,-0.3,-6,1.03,6,-6,1,20,906,1494,0.15,-0.07,-3\n");
}

}  // namespace
