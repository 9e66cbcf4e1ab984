// The scenario format: every statement read, every malformed line named by
// file and line, and the grammar's table agreeing with its reference and
// with run --help.
#include "host/formats/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support.h"

namespace {

using panelhost::ParseScenario;
using ::testing::HasSubstr;

const char* kMinimal =
    "panel 200 100\n"
    "gauge p testgauge panel700 at 0 0\n"
    "duration 1\n";

TEST(ScenarioFormat, ReadsEveryStatement) {
  // Statements may come in any order. A "table" line names its columns: a plain number is a
  // variable, and "word:" marks a word variable. Each row after it gives a time and then one value
  // per column, up to "end".
  const auto s = ParseScenario(
      "# a comment\n"
      "panel 300 200 background 102030   # trailing comment\n"
      "gauge p testgauge panel700 at 10 20 scale 0.5\n"
      "gauge d testgauge dial610 at 150 20\n"
      "caption d the  dial   610\n"
      "duration 2.5\nanimate 0.5\n"
      "set 501 42\n"
      "table 500 word:700\n"
      "0 0 10\n"
      "2 100 30\n"
      "end\n"
      "click 1 p 70 10 held\nclick 0.5 d 1 2\n"
      "capture 2 last\ncapture 1 first\n"
      "fail 1.5 5 on\n"
      "table 84\n0 350\n10 370\nend\nwrap 84 360\n",
      "t.scn");
  EXPECT_EQ(s.width, 300);
  // The six hex digits after "background" are read as RGB, and an opaque alpha byte is added on
  // top: 102030 becomes 0xFF102030.
  EXPECT_EQ(s.background, 0xFF102030u);
  ASSERT_EQ(s.gauges.size(), 2u);
  EXPECT_DOUBLE_EQ(s.gauges[0].scale, 0.5);
  // Caption words are joined again with single spaces, so "the  dial   610" becomes "the dial
  // 610".
  EXPECT_EQ(s.gauges[1].caption, "the dial 610");
  EXPECT_DOUBLE_EQ(s.duration, 2.5);
  // There are four channels: one from "set 501", two from the two-column table (500 and word:700),
  // and one from "table 84".
  ASSERT_EQ(s.channels.size(), 4u);
  // "wrap 84 360" makes 350 -> 370 a rise of 20 degrees over 10 s, or 2 per second. At 2.5 s that
  // is 350 + 5 = 355. At 7.5 s it is 350 + 15 = 365, which wraps to 5.
  EXPECT_DOUBLE_EQ(s.channels[3].At(2.5), 355.0);
  EXPECT_DOUBLE_EQ(s.channels[3].At(7.5), 5.0);    // through north, not back round via 180
  EXPECT_DOUBLE_EQ(s.channels[1].At(1.0), 50.0);   // linear between rows
  EXPECT_DOUBLE_EQ(s.channels[1].At(9.0), 100.0);  // flat beyond the last
  EXPECT_TRUE(s.channels[2].variable.word);
  // Before the first row the value stays flat at that row's value: 10 at t = -1.
  EXPECT_DOUBLE_EQ(s.channels[2].At(-1.0), 10.0);
  ASSERT_EQ(s.clicks.size(), 2u);
  // "click 0.5 d" comes after "click 1 p" in the text but sorts first, so clicks[0] targets the
  // gauge at index 1 (d).
  EXPECT_EQ(s.clicks[0].gauge, 1u);  // sorted by time
  EXPECT_TRUE(s.clicks[1].held);
  // Captures are sorted by time too: "capture 1 first" comes before "capture 2 last".
  EXPECT_EQ(s.captures[0].name, "first");
  EXPECT_TRUE(s.failures[0].active);
}

// Errors about the whole file name only the file ("s.scn: ..."). Errors about one statement add
// the line where it starts, and a table left open is reported at its "table" line.
TEST(ScenarioFormat, MalformedInputNamesFileAndLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::string head = kMinimal;  // lines 1-3
  const Case cases[] = {
      {"duration 1\n", "s.scn: no panel statement"},
      {"panel 10 10\nduration 1\n", "s.scn: no gauge statement"},
      {"panel 10\n", "s.scn:1: usage: panel"},
      {"panel 10 x\n", "s.scn:1: height \"x\" is not a finite number"},
      {"panel 0 10\n", "s.scn:1: width must be a whole number"},
      {head + "gauge p testgauge dial610 at 0 0\n", "s.scn:4: gauge id \"p\" is used twice"},
      {head + "gauge q ../evil g at 0 0\n", "s.scn:4: MODULE is a module name"},
      {head + "set 1 5\n", "s.scn:4: token 1 is the tick counter"},
      {head + "set word:702 5\n", "s.scn:4: word offset 702 is not a word"},
      {head + "set 61 nan\n", "s.scn:4: value \"nan\" is not a finite number"},
      {head + "set 61 1\nset 61 2\n", "s.scn:5: variable 61 is set twice"},
      {head + "table 61 62\n0 1 2\n1 3\nend\n", "s.scn:6: row has 2 fields"},
      {head + "table 61\n1 1\n1 2\nend\n", "s.scn:6: row times must increase"},
      {head + "table 61\n0 1\n", "s.scn:4: table has no \"end\""},
      {head + "click 1 nobody 1 1\n", "s.scn:4: no gauge with id \"nobody\""},
      {head + "capture 1 ../x\n", "s.scn:4: capture names use"},
      {head + "fail 1 3 maybe\n", "s.scn:4: usage: fail"},
      // The word counts of the grammar's rows: too few, too many.
      {head + "set 61\n", "s.scn:4: usage: set VAR VALUE"},
      {head + "duration 1 2\n", "s.scn:4: usage: duration SECONDS"},
      {head + "click 0 p 1 1 held now\n", "s.scn:4: usage: click TIME ID X Y [held]"},
      {head + "jump 1\n", "s.scn:4: unknown statement \"jump\""},
      {head + "end\n", "s.scn:4: \"end\" without a table"},
      {head + "wrap 84 360\n", "s.scn:4: wrap names a variable no set or table gives"},
      {head + "set 84 1\nwrap 84 0\n", "s.scn:5: period must be positive"},
      {head + std::string(70000, 'x') + "\n", "s.scn:4: line longer than"},
      // Events later than the last frame (17/18 s of a 1 s run) would never happen.
      {head + "click 0.95 p 1 1\n",
       "s.scn:4: click at 0.95 s comes after the last frame (0.944 s; duration 1 s)"},
      {head + "capture 1 last\n", "s.scn:4: capture \"last\" at 1 s comes after the last frame"},
      {head + "fail 2 5 on\n", "s.scn:4: fail at 2 s comes after the last frame"},
      {head + "caption p\n", "s.scn:4: usage: caption ID TEXT"},
      {head + "caption q left\n", "s.scn:4: no gauge with id \"q\""},
      {head + "caption p a\ncaption p b\n", "s.scn:5: gauge \"p\" has a caption already"},
      {head + "fail 172801 5 on\n", "s.scn:4: time must lie between 0 and 172800"},
  };
  // A case passes only if parsing throws panelhost::Error whose text contains the expected
  // message. Accepting the input is itself a failure.
  for (const Case& c : cases) {
    try {
      ParseScenario(c.text, "s.scn");
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
    } catch (const panelhost::Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text.substr(0, 80);
      // No number in any message may carry the six-decimal tail that %f gives, such as "1.000000".
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr(".000000"))) << "a number printed as %f";
    }
  }
}

// A statement added to the grammar is documented, named by run --help, and a
// line of its keyword alone is refused with its own usage line.
TEST(ScenarioFormat, EveryStatementIsDocumentedAndTakesItsUsage) {
  // The Markdown reference is read from the source tree. ASSERT_FALSE stops the test if that file
  // is missing or empty.
  std::ifstream docsFile(std::string(PANEL_SOURCE_DIR) + "/docs/scenario.md");
  const std::string docs((std::istreambuf_iterator<char>(docsFile)),
                         std::istreambuf_iterator<char>());
  ASSERT_FALSE(docs.empty());
  std::string help = testsupport::Run(testsupport::Panelhost() + " run --help").output;
  // Newlines become spaces, so a phrase that --help wraps across lines still matches as one
  // string.
  std::replace(help.begin(), help.end(), '\n', ' ');
  std::string verbs;
  // Walks the grammar table in its own order. It builds the comma-separated verb list that --help
  // must print, and checks each row against the docs and the parser.
  for (const panelhost::ScenarioStatement& row : panelhost::ScenarioStatements()) {
    verbs += (verbs.empty() ? "" : ", ") + std::string(row.verb);
    std::string documented(row.usage);  // a '|' is escaped in the Markdown table
    // Each '|' gets a backslash in front, as a Markdown table cell needs: "a|b" becomes "a\|b".
    // The next search starts at at + 2, past the backslash and the bar just handled.
    for (std::size_t at = documented.find('|'); at != std::string::npos;
         at = documented.find('|', at + 2)) {
      documented.insert(at, "\\");
    }
    // The usage must appear as a whole table cell, between "| `" and "` |".
    EXPECT_THAT(docs, HasSubstr("| `" + documented + "` |")) << row.verb;
    try {
      ParseScenario(std::string(kMinimal) + std::string(row.verb) + "\n", "s.scn");
      ADD_FAILURE() << "accepted \"" << row.verb << "\" alone";
    } catch (const panelhost::Error& e) {
      EXPECT_EQ(std::string(e.what()), "s.scn:4: usage: " + std::string(row.usage));
    }
  }
  EXPECT_THAT(help, HasSubstr("The scenario format (" + verbs + ") is described"));
}

}  // namespace
