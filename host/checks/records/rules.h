// The record rules by name: every finding of plain validate carries one of
// these, grouped by the record family it checks (module, gauge, element,
// needle, string, icon, mouse). Nothing in the module is run to check them,
// but for a version-610 gauge's install and kill routines.
#pragma once

#include <span>
#include <string_view>

namespace panelhost::rule {

// module: the exported ImportTable and Linkage.
inline constexpr std::string_view kImportTable = "module.import-table";
inline constexpr std::string_view kLinkage = "module.linkage";
inline constexpr std::string_view kGaugeList = "module.gauge-list";
// gauge: a gauge header.
inline constexpr std::string_view kGaugeHeader = "gauge.header";
inline constexpr std::string_view kRoutines = "gauge.routines";
// element: the element list and tree and every element's common fields.
inline constexpr std::string_view kElementList = "element.list";
inline constexpr std::string_view kElementRoot = "element.root";
inline constexpr std::string_view kElementTree = "element.tree";
inline constexpr std::string_view kElementHeader = "element.header";
inline constexpr std::string_view kElementKind = "element.kind";
inline constexpr std::string_view kElementOwner = "element.owner";
inline constexpr std::string_view kDrawFlags = "element.draw-flags";
inline constexpr std::string_view kZeroFields = "element.zero-fields";
inline constexpr std::string_view kHostFields = "element.host-fields";
inline constexpr std::string_view kVariable = "element.variable";
inline constexpr std::string_view kCallback = "element.callback";
inline constexpr std::string_view kFailures = "element.failures";
inline constexpr std::string_view kBitmap = "element.bitmap";
// needle, string, icon: what one kind of element adds.
inline constexpr std::string_view kCalibration = "needle.calibration";
inline constexpr std::string_view kStartPoint = "needle.start-point";
inline constexpr std::string_view kStringFormat = "string.format";
inline constexpr std::string_view kIconBitmaps = "icon.bitmaps";
// mouse: the mouse list.
inline constexpr std::string_view kMouseList = "mouse.list";
inline constexpr std::string_view kMouseRecord = "mouse.record";
inline constexpr std::string_view kMouseInstall610 = "mouse.install-610";

struct RecordRule {
  std::string_view name;
  std::string_view description;  // one line
};

// Every record rule, family by family.
std::span<const RecordRule> RecordRules();

}  // namespace panelhost::rule
