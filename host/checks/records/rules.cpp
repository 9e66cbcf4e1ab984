/*
 * Holds the table of record rules, each pairing a rule name from the header with a one-line
 * description, and hands the whole table out as a read-only span. Rules are grouped by family
 * (module, gauge, element, needle, string, icon, mouse), so a listing of them reads family by
 * family.
 */
#include "host/checks/records/rules.h"

namespace panelhost::rule {

namespace {

// Each entry takes its name from the header's constants, so a rule's name here and the name a
// finding carries are the same text. The descriptions are for a reader and hold the limits the
// rules state, such as 16 import entries, 64 failure entries and 2 to 1000 calibration points.
constexpr RecordRule kRules[] = {
    {kImportTable,
     "the ImportTable ends within 16 entries, names each known id once, "
     "holds the host services and leaves every address 0"},
    {kLinkage,
     "the Linkage has module id 0x13, init and deinit hooks in the module and zero words"},
    {kGaugeList, "the gauge list offers at least one gauge and ends with null"},
    {kGaugeHeader,
     "a gauge header has a unique name, version 700 or 610, a default width and "
     "zero words"},
    {kRoutines, "the seven gauge routines lie in the module"},
    {kElementList, "the element list holds the root and null; the child list ends with null"},
    {kElementRoot, "the root is a static image at (0, 0)"},
    {kElementTree, "only the root has children"},
    {kElementHeader,
     "an element's header lies in the module, its zero words are 0, only needles "
     "have a pivot"},
    {kElementKind, "an element kind is known (a version-610 gauge: images and needles only)"},
    {kElementOwner, "an element's owner is its gauge's own header"},
    {kDrawFlags, "the draw flags suit the kind: 1 image, 3 needle, icon and slider, 6 string"},
    {kZeroFields, "the zero words of each element kind are 0"},
    {kHostFields, "the words the host fills (run-time words, a string's text) are 0"},
    {kVariable, "a source variable's host-filled words are 0"},
    {kCallback, "a value callback, when given, lies in the module"},
    {kFailures, "a failure list ends with {0, 0} within 64 entries"},
    {kBitmap, "every bitmap named exists in a supported format; strings name none"},
    {kCalibration, "2 to 1000 calibration points in the module, values ascending, degrees 0"},
    {kStartPoint, "a version-610 needle starts at its first calibration point"},
    {kStringFormat, "a string's character count, text box and NUL-padded font face"},
    {kIconBitmaps, "an icon has 1 to 256 bitmaps"},
    {kMouseList, "a mouse list opens with an outer parent, nests its parents and ends"},
    {kMouseRecord, "each mouse record's cursor, help id, event mask, box and handler"},
    {kMouseInstall610,
     "a version-610 install registers its mouse list at the root's host word "
     "plus 4, and kill removes it"},
};

}  // namespace

// The span views the whole array, whose length the initializer fixes at compile time. Nothing is
// copied, and callers may keep the span because kRules has static storage.
std::span<const RecordRule> RecordRules() { return kRules; }

}  // namespace panelhost::rule
