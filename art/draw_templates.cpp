// Pictures of the gauges `panelhost new` writes, one set per kind, as PNG
// files a gauge author goes on to edit: template_needle, template_readout,
// template_switch; and of the SDK's example gauge. Pure black is transparent
// in them, as the host draws it.
#include <cmath>
#include <string>

#include "art/art.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The needle kind: an oil-pressure dial, 0 to 100 psi over 240 degrees, and
// its needle pointing right with the pivot at (8, 5).
void DrawNeedleTemplate(const art::Output& out) {
  {
    art::Picture face(200, 200);  // 4096
    cairo_t* cr = face.cr();
    art::SetRgb(cr, 70, 72, 76);
    cairo_arc(cr, 100, 100, 98, 0, 2 * kPi);
    cairo_fill(cr);
    art::SetRgb(cr, 24, 26, 28);
    cairo_arc(cr, 100, 100, 90, 0, 2 * kPi);
    cairo_fill(cr);
    art::SetRgb(cr, 235, 235, 225);
    for (int value = 0; value <= 100; value += 5) {
      const double bearing = (-120.0 + 2.4 * value) * kPi / 180.0;  // clockwise from up
      const bool major = value % 20 == 0;
      const double inner = major ? 70 : 77;
      cairo_set_line_width(cr, major ? 3 : 1.5);
      cairo_move_to(cr, 100 + inner * std::sin(bearing), 100 - inner * std::cos(bearing));
      cairo_line_to(cr, 100 + 86 * std::sin(bearing), 100 - 86 * std::cos(bearing));
      cairo_stroke(cr);
      if (major) {
        art::TextCentred(cr, "Liberation Sans", 15, true, 100 + 56 * std::sin(bearing),
                         100 - 56 * std::cos(bearing), std::to_string(value).c_str());
      }
    }
    art::TextCentred(cr, "Liberation Sans", 13, true, 100, 135, "OIL PRESS");
    art::TextCentred(cr, "Liberation Sans", 12, false, 100, 152, "PSI");
    art::SetRgb(cr, 200, 40, 30);  // the red line at 90 psi
    cairo_set_line_width(cr, 4);
    cairo_new_path(cr);
    cairo_arc(cr, 100, 100, 84, (-90 - 120 + 2.4 * 90) * kPi / 180, (-90 + 120) * kPi / 180);
    cairo_stroke(cr);
    out.WritePng(4096, face);
  }
  {
    art::Picture needle(84, 11);  // 8192
    cairo_t* cr = needle.cr();
    art::SetRgb(cr, 250, 250, 250);
    cairo_move_to(cr, 8, 3.5);
    cairo_line_to(cr, 83, 5.5);
    cairo_line_to(cr, 8, 7.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    art::SetRgb(cr, 150, 150, 150);
    cairo_arc(cr, 8.5, 5.5, 5, 0, 2 * kPi);
    cairo_fill(cr);
    out.WritePng(8192, needle);
  }
}

// The readout kind: a fuel-flow window whose digits the gauge draws as text.
void DrawReadoutTemplate(const art::Output& out) {
  art::Picture panel(160, 64);  // 4096
  cairo_t* cr = panel.cr();
  art::SetRgb(cr, 70, 72, 76);
  art::RoundedRect(cr, 0, 0, 160, 64, 8);
  cairo_fill(cr);
  art::SetRgb(cr, 20, 20, 22);
  cairo_rectangle(cr, 10, 24, 104, 32);
  cairo_fill(cr);
  art::SetRgb(cr, 235, 235, 225);
  art::TextAt(cr, "Liberation Sans", 12, true, 10, 17, "FUEL FLOW");
  art::TextAt(cr, "Liberation Sans", 14, true, 120, 46, "PPH");
  out.WritePng(4096, panel);
}

// The switch kind: a plate marked ON and OFF, and a toggle lever down (8192,
// off) and up (8193, on).
void DrawSwitchTemplate(const art::Output& out) {
  {
    art::Picture plate(100, 150);  // 4096
    cairo_t* cr = plate.cr();
    art::SetRgb(cr, 70, 72, 76);
    art::RoundedRect(cr, 0, 0, 100, 150, 10);
    cairo_fill(cr);
    art::SetRgb(cr, 235, 235, 225);
    art::TextCentred(cr, "Liberation Sans", 14, true, 50, 16, "LIGHTS");
    art::TextCentred(cr, "Liberation Sans", 12, true, 50, 34, "ON");
    art::TextCentred(cr, "Liberation Sans", 12, true, 50, 138, "OFF");
    art::SetRgb(cr, 30, 30, 32);
    cairo_arc(cr, 50, 85, 16, 0, 2 * kPi);
    cairo_fill(cr);
    out.WritePng(4096, plate);
  }
  for (int on = 0; on <= 1; ++on) {
    art::Picture lever(40, 90);  // 8192 off, 8193 on
    cairo_t* cr = lever.cr();
    art::SetRgb(cr, 160, 162, 166);
    const double tipY = on != 0 ? 8 : 82;
    cairo_move_to(cr, 14, 45);
    cairo_line_to(cr, 10, tipY);
    cairo_line_to(cr, 30, tipY);
    cairo_line_to(cr, 26, 45);
    cairo_close_path(cr);
    cairo_fill(cr);
    art::SetRgb(cr, 220, 222, 226);
    cairo_arc(cr, 20, tipY, 9, 0, 2 * kPi);
    cairo_fill(cr);
    art::SetRgb(cr, 110, 110, 114);
    cairo_arc(cr, 20, 45, 11, 0, 2 * kPi);
    cairo_fill(cr);
    out.WritePng(8192 + static_cast<std::uint32_t>(on), lever);
  }
}

// The SDK's example (examples/fuel_quantity, whose art/ holds these pictures
// as drawn here): a fuel gauge from E to F over the upper half of the dial,
// and its needle pointing right with the pivot at (10, 6).
void DrawFuelExample(const art::Output& out) {
  {
    art::Picture face(180, 120);  // 4096
    cairo_t* cr = face.cr();
    art::SetRgb(cr, 70, 72, 76);
    art::RoundedRect(cr, 0, 0, 180, 120, 12);
    cairo_fill(cr);
    art::SetRgb(cr, 24, 26, 28);
    art::RoundedRect(cr, 6, 6, 168, 108, 8);
    cairo_fill(cr);
    art::SetRgb(cr, 235, 235, 225);
    for (int eighth = 0; eighth <= 8; ++eighth) {
      const double bearing = (-80.0 + 20.0 * eighth) * kPi / 180.0;  // clockwise from up
      const bool major = eighth % 4 == 0;
      const double inner = major ? 62 : 70;
      cairo_set_line_width(cr, major ? 3 : 1.5);
      cairo_move_to(cr, 90 + inner * std::sin(bearing), 100 - inner * std::cos(bearing));
      cairo_line_to(cr, 90 + 80 * std::sin(bearing), 100 - 80 * std::cos(bearing));
      cairo_stroke(cr);
    }
    art::TextCentred(cr, "Liberation Sans", 15, true, 90 - 50 * std::sin(80 * kPi / 180),
                     100 - 50 * std::cos(80 * kPi / 180), "E");
    art::TextCentred(cr, "Liberation Sans", 13, true, 90, 46, "1/2");
    art::TextCentred(cr, "Liberation Sans", 15, true, 90 + 50 * std::sin(80 * kPi / 180),
                     100 - 50 * std::cos(80 * kPi / 180), "F");
    art::TextCentred(cr, "Liberation Sans", 12, true, 90, 80, "FUEL");
    art::SetRgb(cr, 200, 40, 30);  // the red band below an eighth
    cairo_set_line_width(cr, 4);
    cairo_new_path(cr);
    cairo_arc(cr, 90, 100, 76, (-90 - 80) * kPi / 180, (-90 - 60) * kPi / 180);
    cairo_stroke(cr);
    out.WritePng(4096, face);
  }
  {
    art::Picture needle(80, 13);  // 8192
    cairo_t* cr = needle.cr();
    art::SetRgb(cr, 255, 170, 40);
    cairo_move_to(cr, 10, 4);
    cairo_line_to(cr, 79, 6.5);
    cairo_line_to(cr, 10, 9);
    cairo_close_path(cr);
    cairo_fill(cr);
    art::SetRgb(cr, 150, 150, 150);
    cairo_arc(cr, 10.5, 6.5, 6, 0, 2 * kPi);
    cairo_fill(cr);
    out.WritePng(8192, needle);
  }
}

}  // namespace

ART_MODULE("example_fuel_quantity", DrawFuelExample);
ART_MODULE("template_needle", DrawNeedleTemplate);
ART_MODULE("template_readout", DrawReadoutTemplate);
ART_MODULE("template_switch", DrawSwitchTemplate);
