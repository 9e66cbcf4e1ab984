// What a scenario author needs to know about a gauge, read from its records
// and from running it on a host of its own: its drawn size, its elements, the
// variables and HostDataBlock words it reads (with the unit panelhost gives
// each), its click areas with what a click there does, its failure keys and
// help ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/host.h"

namespace panelhost {

struct DescribedElement {
  int index = 0;              // 0 = the root background, then the children in list order
  int depth = 0;              // 0 for the root, 1 for its children...
  std::string kind;           // "image", "needle", "text", "slider", "icon"
  int x = 0, y = 0;           // top-left corner (a needle: the pivot on the background)
  int width = 0, height = 0;  // the bitmap's or the text box's size; 0 when unknown
  std::uint32_t bitmap = gauge::kNoBitmap;
  int bitmapCount = 0;                // icons: consecutive ids from `bitmap`
  std::vector<std::uint32_t> tokens;  // source variables (token 0 left out)
  std::string detail;  // kind-specific: calibration range, characters, selection mode...
  std::vector<gauge::FailureBinding> failures;
};

struct DescribedVariable {
  bool word = false;      // a HostDataBlock word rather than a simulator variable
  std::uint32_t key = 0;  // token, or byte offset
  std::string meaning;    // unit and meaning in panelhost, or ""
  std::string readBy;     // "element #3", "the gauge's code", "the gauge's code (HostDataBlock)"
};

struct DescribedKeyEvent {
  std::uint32_t id = 0;
  int firstClick = 0;  // the click (from 1) on which it was first sent
};

struct DescribedClick {
  int x = 0, y = 0, width = 0, height = 0;
  std::uint32_t cursor = gauge::kNoCursor;
  std::uint32_t eventMask = 0;
  std::uint32_t helpId = 0;  // of the enclosing parent area
  // What up to kProbeClicks clicks did, on a host with the engine model, after
  // the gauge's other areas were clicked as often (so a switch at its stop
  // moves the other way).
  std::vector<DescribedKeyEvent> keyEvents;
  bool sound = false;              // a click played a sound
  std::vector<std::string> files;  // files created in the working folder
};

struct GaugeDescription {
  std::string module;  // the module's file name without folder and extension
  std::string name;
  std::uint32_t version = 0;
  std::uint32_t defaultWidth = 0;
  int width = 0, height = 0;  // the drawn size: the root background's bitmap
  std::vector<DescribedElement> elements;
  std::vector<DescribedVariable> variables;
  std::vector<DescribedClick> clicks;
  std::vector<gauge::FailureBinding> failures;  // every element's, each pair once
  std::vector<std::uint32_t> helpIds;
};

inline constexpr int kProbeClicks = 64;

// Describes one gauge. Runs the gauge's code (install, a traced frame, and
// the click probes) in a temporary working folder, removed afterwards, so
// files its handlers write land nowhere else.
GaugeDescription DescribeGauge(Module& module, gauge::GaugeHeaderBase* header);

// The descriptions as a person reads them, or as one JSON document.
std::string DescriptionText(const std::vector<GaugeDescription>& gauges);
std::string DescriptionJson(const std::string& modulePath,
                            const std::vector<GaugeDescription>& gauges);

// The host's meaning of a failure action ("freeze", "hide") or "".
std::string FailureActionName(std::uint32_t action);

}  // namespace panelhost
