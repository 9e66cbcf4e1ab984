// panelhost list: a module's gauges, their versions and default widths, and
// its bitmaps.
#include <cstdio>
#include <memory>
#include <string>

#include "host/cli/command.h"
#include "host/core/host.h"

namespace {

// LoadChecked throws before anything is printed when the module's records break a rule.
int List(const std::string& path) {
  auto module = panelhost::cli::LoadChecked(path);
  // The module id is printed in hexadecimal, while versions and widths are printed in decimal.
  std::printf("%s: module id 0x%X, %zu gauge(s)\n", path.c_str(), module->linkage()->moduleId,
              module->gauges().size());
  for (gauge::GaugeHeaderBase* h : module->gauges()) {
    std::printf("  %-20s version %u, default width %u\n", h->name, h->version, h->defaultWidth);
  }
  // The file version line is left out when the module reports an empty version.
  if (const std::string version = module->FileVersion(); !version.empty()) {
    std::printf("  file version %s\n", version.c_str());
  }
  std::printf("  bitmaps:");
  // The bitmap ids share one line; a module without bitmaps prints "bitmaps:" alone.
  for (std::uint32_t id : module->BitmapIds()) std::printf(" %u", id);
  std::printf("\n");
  return 0;
}

PANELHOST_COMMAND(10, [](CLI::App& app) -> std::function<int()> {
  auto path = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("list", "List a module's gauges and bitmaps");
  cmd->add_option("MODULE", *path, "module binary (.so or .dll)")->required();
  return [cmd, path] { return *cmd ? List(*path) : -1; };
});

}  // namespace
