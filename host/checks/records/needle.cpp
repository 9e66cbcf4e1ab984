// Needles: their source, callback and zero words, the calibration table and,
// for version 610, the start point.
#include "host/checks/records/checker.h"

namespace panelhost::records {

void Checker::CheckNeedle(gauge::ElementHeader* e, bool v610, const std::string& record) {
  // Version 700 and 610 needles use different layouts and zero runs. Only 610 has a start point.
  if (!v610) {
    auto* n = reinterpret_cast<gauge::NeedleElement700*>(e);
    if (!Inside(n, rule::kElementHeader, record, "")) return;
    CheckHostVariable(n->source, record, "source");
    Code(reinterpret_cast<const void*>(n->callback), false, rule::kCallback, record, "callback");
    ZeroWords(n->zero88, 88, rule::kZeroFields, record);
    ZeroWords(n->zero120, 120, rule::kZeroFields, record);
    ZeroWords(n->zero228, 228, rule::kZeroFields, record);
    CheckCalibration(n->calibration, n->calibrationCount, record);
    return;
  }
  auto* n = reinterpret_cast<gauge::NeedleElement610*>(e);
  // The full 610 record must lie inside before its fields are read.
  if (!Inside(n, rule::kElementHeader, record, "")) return;
  CheckHostVariable(n->source, record, "source");
  Code(reinterpret_cast<const void*>(n->callback), false, rule::kCallback, record, "callback");
  ZeroWords(n->zero92, 92, rule::kZeroFields, record);
  ZeroWords(n->zero120, 120, rule::kZeroFields, record);
  CheckCalibration(n->calibration, n->calibrationCount, record);
  // The start point is compared only when the first calibration point exists and lies inside the
  // module.
  if (n->calibrationCount > 0 && m_.Contains(n->calibration, sizeof *n->calibration) &&
      (n->startX != n->calibration[0].x || n->startY != n->calibration[0].y)) {
    Fail(rule::kStartPoint, record, "startX/startY",
         "expected the first calibration point (" + std::to_string(n->calibration[0].x) + "," +
             std::to_string(n->calibration[0].y) + "), found (" + std::to_string(n->startX) + "," +
             std::to_string(n->startY) + ")");
  }
}

void Checker::CheckCalibration(const gauge::NeedleCalibrationPoint* points, std::int32_t count,
                               const std::string& record) {
  // The count is checked first. For example, a count of 1 or 1001 stops the check before any point
  // is read.
  if (count < 2 || count > 1000) {
    Fail(rule::kCalibration, record, "calibrationCount",
         "expected 2 to 1000 points, found " + std::to_string(count));
    return;
  }
  // All count points must lie inside the module before any point is read.
  if (!Inside(points, rule::kCalibration, record, "calibration", static_cast<std::size_t>(count)))
    return;
  for (std::int32_t i = 0; i < count; ++i) {
    Zero(points[i].degrees, rule::kCalibration, record,
         "point " + std::to_string(i + 1) + ".degrees");
    // Values must strictly rise. For example, values 0, 10, 10 fail at point 3 because 10 is not
    // greater than 10.
    if (i > 0 && !(points[i].value > points[i - 1].value)) {
      Fail(rule::kCalibration, record, "point " + std::to_string(i + 1) + ".value",
           "values must ascend: " + std::to_string(points[i].value) + " after " +
               std::to_string(points[i - 1].value));
    }
  }
}

}  // namespace panelhost::records
