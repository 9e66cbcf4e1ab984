// panelhost describe: what each shipped gauge reads, where it takes clicks
// and what they send, checked against the numbers the modules publish and
// against what the host draws.
#include "host/inspect/describe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/draw/render.h"
#include "tests/support.h"

namespace {

using ::testing::HasSubstr;

// Builds each listed variable's name in the form the cases use: "word:KEY" for word variables and
// the bare decimal key otherwise. Returns true if any listed variable matches.
bool Reads(const panelhost::GaugeDescription& d, const std::string& variable) {
  return std::any_of(d.variables.begin(), d.variables.end(), [&](const auto& v) {
    return (v.word ? "word:" + std::to_string(v.key) : std::to_string(v.key)) == variable;
  });
}

// Every gauge of every module: the size describe gives is the size the host
// draws; every element, variable and click area is listed; every variable
// has a unit; and nothing is left in the working folder.
TEST(Describe, EveryGaugeMatchesItsRecordsAndDrawing) {
  // At the end the test expects this folder to still be empty after describing and drawing every
  // gauge.
  testsupport::TempDir dir;
  for (const char* name : {"flightlog", "ignition_selector", "starter_crank", "fuel_ratio_lever",
                           "vintage_altimeter", "vintage_tachometer", "vintage_airspeed"}) {
    auto module = panelhost::Module::Load(testsupport::ModulePath(name));
    // Covers every gauge header the module lists, not only the first.
    for (gauge::GaugeHeaderBase* header : module->gauges()) {
      SCOPED_TRACE(std::string(name) + " " + header->name);
      const panelhost::GaugeDescription d = panelhost::DescribeGauge(*module, header);
      // A fresh host per gauge, with the module attached, draws the gauge after Start(1). Its
      // image is the size that describe must report.
      panelhost::Host host;
      host.Attach(*module);
      panelhost::Gauge g(host, *module, header);
      g.Start(1);
      const panelhost::Image image = panelhost::RenderGauge(g);
      EXPECT_EQ(d.width, image.width);
      EXPECT_EQ(d.height, image.height);
      // One element for the root plus one for each child the gauge reports.
      EXPECT_EQ(d.elements.size(), 1 + g.Children().size());
      std::size_t areas = 0;
      // The mouse list is walked until a null pointer or the end-of-list entry. Only click areas
      // are counted, because describe lists one click entry per click area.
      for (const gauge::MouseArea* a = g.ActiveMouseList();
           a != nullptr && a->kind != gauge::kMouseEndOfList; ++a) {
        if (a->kind == gauge::kMouseClickArea) ++areas;
      }
      EXPECT_EQ(d.clicks.size(), areas);
      for (const auto& v : d.variables) {
        // Every variable must carry a non-empty meaning, which the message calls its unit.
        EXPECT_FALSE(v.meaning.empty()) << "variable " << v.key << " has no unit";
      }
      // Kill ends the gauge before its host goes out of scope at the end of the loop body.
      g.Kill();
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "describe wrote into the working folder";
}

// The numbers the modules publish: variables, key events per click area,
// failure keys and the mag's drawn size.
TEST(Describe, PublishedVariablesKeyEventsAndSizes) {
  struct Case {
    const char* module;
    const char* gauge;
    std::vector<std::string> reads;
    // The outer list needs one entry per click area; an empty inner list is an area that sends no
    // key event. For example, the mag's areas send 65635 and then 65634.
    std::vector<std::vector<std::uint32_t>> keysPerArea;  // in mouse-list order
    int width, height;                                    // 0: not checked
  };
  // Size checks are given only where the size is stated: recpanel 436 x 85 and mag 355 x 355.
  const Case cases[] = {
      {"flightlog", "recpanel", {"1", "61", "390", "word:700", "71", "72"}, {{}, {}}, 436, 85},
      {"flightlog", "hud_mph", {"61"}, {}, 0, 0},
      {"ignition_selector", "mag", {"399", "400", "401"}, {{65635}, {65634}}, 355, 355},
      {"starter_crank", "handle", {}, {{65932, 65931}}, 0, 0},
      {"fuel_ratio_lever", "mixture", {"393"}, {{65775}, {65777}}, 0, 0},
      {"vintage_altimeter", "vintage_altimeter", {"74", "335"}, {}, 0, 0},
      {"vintage_tachometer", "vintage_tachometer", {"136"}, {}, 0, 0},
      {"vintage_airspeed", "vintage_airspeed", {"61"}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.gauge);
    auto module = panelhost::Module::Load(testsupport::ModulePath(c.module));
    // FindGauge looks the gauge up by its name in the module.
    const auto d = panelhost::DescribeGauge(*module, module->FindGauge(c.gauge));
    for (const std::string& v : c.reads) EXPECT_TRUE(Reads(d, v)) << "does not list " << v;
    // Area counts must match before the loop indexes keysPerArea by the description's area index.
    ASSERT_EQ(d.clicks.size(), c.keysPerArea.size());
    for (std::size_t i = 0; i < d.clicks.size(); ++i) {
      std::vector<std::uint32_t> ids;
      for (const auto& k : d.clicks[i].keyEvents) ids.push_back(k.id);
      EXPECT_EQ(ids, c.keysPerArea[i]) << "area " << i;
    }
    if (c.width != 0) {
      EXPECT_EQ(d.width, c.width);
      EXPECT_EQ(d.height, c.height);
    }
  }
}

TEST(Describe, ClickEffectsAndFailureKeys) {
  auto recorder = panelhost::Module::Load(testsupport::ModulePath("flightlog"));
  const auto r = panelhost::DescribeGauge(*recorder, recorder->FindGauge("recpanel"));
  ASSERT_EQ(r.clicks.size(), 2u);
  // The recorder panel's first click area lists data_log.txt as the file it touches.
  EXPECT_EQ(r.clicks[0].files, std::vector<std::string>{"data_log.txt"});
  auto mag = panelhost::Module::Load(testsupport::ModulePath("ignition_selector"));
  const auto m = panelhost::DescribeGauge(*mag, mag->FindGauge("mag"));
  EXPECT_TRUE(m.clicks[0].sound);
  ASSERT_EQ(m.failures.size(), 1u);
  // The mag's single failure binding is key 20, the same key the record test expects on its
  // background.
  EXPECT_EQ(m.failures[0].key, 20u);
  auto crank = panelhost::Module::Load(testsupport::ModulePath("starter_crank"));
  // The crank's first key event starts at click 33: 4 turns x 8 clicks = 32, so the event comes on
  // the next click.
  const auto h = panelhost::DescribeGauge(*crank, crank->FindGauge("handle"));
  // Four full turns of eight clicks before the starter engages.
  EXPECT_EQ(h.clicks[0].keyEvents.at(0).firstClick, 33);
}

TEST(Describe, CommandLine) {
  testsupport::TempDir dir;
  const std::string host = testsupport::Panelhost();
  // Runs the built panelhost binary on the module path, with no gauge name and no options.
  const auto text =
      testsupport::Run(host + " describe " + testsupport::ModulePath("fuel_ratio_lever"));
  EXPECT_EQ(text.exitCode, 0) << text.output;
  EXPECT_THAT(text.output, HasSubstr("mixture: version 700, drawn at 109 x 105 pixels"));
  EXPECT_THAT(text.output, HasSubstr("sends key event 65775"));
  // With a gauge name and --json, only that gauge is written as JSON, and variables appear as
  // quoted strings.
  const auto json =
      testsupport::Run(host + " describe " + testsupport::ModulePath("flightlog") + " hp --json");
  EXPECT_EQ(json.exitCode, 0) << json.output;
  EXPECT_THAT(json.output, HasSubstr("\"name\": \"hp\""));
  EXPECT_THAT(json.output, HasSubstr("\"variable\": \"402\""));
  // An unknown gauge name exits with status 1 and lists the module's gauge names in quotes.
  const auto wrong =
      testsupport::Run(host + " describe " + testsupport::ModulePath("flightlog") + " speed");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_THAT(wrong.output, HasSubstr("no gauge named \"speed\"; its gauges are \"recpanel\", "
                                      "\"airspeed\""));
}

}  // namespace
