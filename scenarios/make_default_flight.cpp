// Writes the default flight scenario: a panel of all sixteen gauges and a
// flight of six minutes, derived from a simple flight path (speeds, climb
// rates, bank and throttle by phase) integrated second by second, so every
// variable is consistent with the others: altitude with climb, heading with
// bank and speed, position with heading, G with bank, engine with throttle.
//
//   make_default_flight > scenarios/default_flight.scn
//
// The variables are written in the raw units the modules read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
// Plan gives speeds in knots; Step multiplies by this to get m/s, and Row divides by it to write
// knots back out.
constexpr double kKnot = 0.514444;        // m/s
constexpr double kFoot = 0.3048;          // m
constexpr double kG = 9.80665;            // m/s²
constexpr double kEarthRadius = 6371000;  // m
// The main loop runs while time is at most this value, so the last table row is at 360 s; the same
// value is written as the scenario's duration line.
constexpr double kDuration = 360;         // s
// With main's dt of 0.05 s, a row is written every twentieth step.
constexpr double kRowStep = 1;            // s between table rows

// When things happen.
constexpr double kRecordStart = 2;
// main clicks at 4, 5 and 6 s.
constexpr double kMagnetoClicks = 4;    // three clicks, one a second: 0, M1, M2, 2
// The ten clicks come a quarter second apart, at 7.5 through 9.75 s.
constexpr double kMixtureClicks = 7.5;  // ten clicks to full rich
// main clicks 35 times, a quarter second apart, from 11 to 19.5 s; its counter ends at 19.75 s,
// and that becomes the engine's start time.
constexpr double kCrankClicks = 11;     // 32 clicks to engage, 3 more fire it
constexpr double kTaxi = 22;
constexpr double kTakeoffRoll = 40;
constexpr double kLiftOff = 58;
// Plan ramps bank from 0 to 20 degrees over 112 to 116 s, holds it, then ramps back to 0 over 125
// to 129 s.
constexpr double kTurnStart = 112;  // a right turn from 330 through north to 030
constexpr double kLevelOff = 150;
// The pause and resume times only place recorder clicks and a capture; Plan ignores them, so the
// flight itself goes on.
constexpr double kPause = 160;
constexpr double kResume = 185;
constexpr double kDescent = 235;
constexpr double kFlare = 318;
constexpr double kTouchdown = 322;
constexpr double kStop = 345;
constexpr double kRecordStop = 352;

constexpr double kFieldElevation = 420;  // m
constexpr double kStartLatitude = 47.4583;
constexpr double kStartLongitude = 8.5481;
constexpr double kRunwayHeading = 330;

// The integrated aircraft, which starts at rest on the field at runway heading with the engine at
// zero throttle.
struct State {
  double time = 0;
  double speed = 0;                   // true airspeed, m/s
  double altitude = kFieldElevation;  // m
  double climb = 0;                   // m/s
  double heading = kRunwayHeading;    // degrees
  double bank = 0;                    // degrees, right wing down positive
  double latitude = kStartLatitude;
  double longitude = kStartLongitude;
  double throttle = 0;  // 0..1
  double fuel = 38;     // gallons
  bool airborne = false;
};

// Linear interpolation clamped at both ends, e.g. Ramp(25, 22, 28, 0, 8) = 4; when t0 equals t1,
// one of the first two tests always returns, so it never divides by zero.
double Ramp(double t, double t0, double t1, double v0, double v1) {
  if (t <= t0) return v0;
  if (t >= t1) return v1;
  return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

// The flight path: targets for speed, climb, bank and throttle at time t.
struct Targets {
  double speed;  // knots
  double climb;  // feet per minute
  double bank;   // degrees
  double throttle;
};

// The phases are tested in time order, so the first interval containing t wins; from kStop on,
// every target is zero.
Targets Plan(double t) {
  if (t < kTaxi) return {0, 0, 0, 0};
  if (t < kTakeoffRoll) return {Ramp(t, kTaxi, kTaxi + 6, 0, 8), 0, 0, 0.25};
  if (t < kLiftOff) return {Ramp(t, kTakeoffRoll, kLiftOff, 8, 62), 0, 0, 1.0};
  if (t < kLevelOff) {
    double bank = 0;
    // The second test overrides the first, so before 125 s bank ramps up, and from 125 s it ramps
    // down; at 120 s it is 20.
    if (t >= kTurnStart) bank = Ramp(t, kTurnStart, kTurnStart + 4, 0, 20);
    if (t >= kTurnStart + 13) bank = Ramp(t, kTurnStart + 13, kTurnStart + 17, 20, 0);
    // Climb ramps from 0 to 750 feet per minute over the 8 s after lift-off, while speed rises
    // from 62 to 75 knots over 15 s.
    return {Ramp(t, kLiftOff, kLiftOff + 15, 62, 75), Ramp(t, kLiftOff, kLiftOff + 8, 0, 750), bank,
            1.0};
  }
  if (t < kDescent) return {Ramp(t, kLevelOff, kLevelOff + 20, 75, 95), 0, 0, 0.72};
  if (t < kFlare) return {Ramp(t, kDescent, kDescent + 20, 95, 70), -550, 0, 0.35};
  if (t < kTouchdown)
    return {Ramp(t, kFlare, kTouchdown, 70, 55), Ramp(t, kFlare, kTouchdown, -550, -60), 0, 0.05};
  if (t < kStop) return {Ramp(t, kTouchdown, kStop, 55, 0), 0, 0, 0.0};
  return {0, 0, 0, 0};
}

// Integrates the path over one step of dt seconds.
void Step(State& s, double dt) {
  const Targets target = Plan(s.time);
  const double speedTarget = target.speed * kKnot;
  // The acceleration is half the speed error per second, held to ±3 m/s²; e.g. a 62-knot target
  // (31.9 m/s) from 20 m/s gives 5.95, clamped to 3, so one 0.05 s step adds 0.15 m/s.
  const double accel = std::clamp((speedTarget - s.speed) / 2.0, -3.0, 3.0);
  s.speed = std::max(0.0, s.speed + accel * dt);
  // Bank, throttle and climb only slew toward their targets: 5 degrees, 0.5 of throttle and 2 m/s
  // of climb per second at most.
  s.bank += std::clamp(target.bank - s.bank, -5.0 * dt, 5.0 * dt);
  s.throttle += std::clamp(target.throttle - s.throttle, -0.5 * dt, 0.5 * dt);
  // Feet per minute to m/s: 750 ft/min × 0.3048 / 60 ≈ 3.81 m/s.
  const double climbTarget = target.climb * kFoot / 60.0;
  s.climb += std::clamp(climbTarget - s.climb, -2.0 * dt, 2.0 * dt);
  // Whether the aircraft is airborne follows the clock alone (lift-off to touchdown), not
  // altitude; on the ground, climb is forced to zero.
  if (s.time >= kLiftOff && s.time < kTouchdown) s.airborne = true;
  if (s.time >= kTouchdown) s.airborne = false;
  if (!s.airborne) s.climb = 0;
  // Altitude never goes below the field, even if climb is still negative.
  s.altitude = std::max(kFieldElevation, s.altitude + s.climb * dt);
  // A turn needs flight and more than 1 m/s, which keeps the division away from zero speed; at 20
  // degrees of bank and 75 knots (38.6 m/s), g·tan(bank)/v ≈ 0.0925 rad/s, about 5.3 degrees per
  // second.
  if (s.speed > 1 && s.airborne) {
    const double turnRate = kG * std::tan(s.bank * kPi / 180) / s.speed;  // rad/s
    s.heading += turnRate * 180 / kPi * dt;  // unwrapped; the scenario wraps it
  }
  const double h = s.heading * kPi / 180;
  // Flat-earth position: the north component of the step, divided by the earth's radius, gives
  // degrees of latitude; the east component is further divided by cos(latitude).
  s.latitude += s.speed * std::cos(h) * dt / kEarthRadius * 180 / kPi;
  s.longitude +=
      s.speed * std::sin(h) * dt / (kEarthRadius * std::cos(s.latitude * kPi / 180)) * 180 / kPi;
  // The burn is 2 + 10 × throttle gallons per hour, taken per second, so full throttle burns 12
  // gallons per hour.
  s.fuel -= (2 + 10 * s.throttle) / 3600 * dt;
  s.time += dt;
}

struct Column {
  const char* variable;
  const char* meaning;
};

// The table's columns: token (or word:offset) and what it carries.
const Column kColumns[] = {
    {"61", "true airspeed, knots"},
    {"word:700", "indicated airspeed, mph / 0.009"},
    {"73", "altitude, metres"},
    {"74", "altitude, feet"},
    {"2", "ground elevation, metres x 256"},
    {"65", "vertical speed, metres per second x 256"},
    {"64", "Mach number / 0.0000472"},
    {"78", "pitch, degrees, nose down positive"},
    {"80", "bank, degrees, right wing down positive"},
    {"84", "heading, degrees (unwrapped: the scenario takes it modulo 360)"},
    {"351", "load factor x 605"},
    {"789", "angle of attack, radians"},
    {"790", "sideslip, radians"},
    {"782", "elevator, radians"},
    {"783", "elevator trim, radians"},
    {"784", "aileron, radians"},
    {"67", "stall warning, 0 or 1"},
    {"71", "latitude, degrees x 7200 / 0.0647886 (0.0647886/2 seconds of arc)"},
    {"72", "longitude east 0..360, degrees / 1.27897692e-12"},
    {"394", "throttle, 0..1 (the engine model's)"},
    {"402", "engine power, foot-pounds per second"},
    {"702", "thrust, pounds"},
    {"703", "propeller blade angle, radians"},
    {"391", "manifold pressure, pounds per square foot"},
    {"342", "boost / 0.0018467021875"},
    {"341", "outside air temperature, Celsius"},
    {"417", "radiator outlet temperature, Rankine"},
    {"415", "cylinder head temperature, Rankine"},
    {"416", "oil temperature, Rankine"},
    {"418", "oil pressure, pounds per square foot"},
    {"421", "fuel flow, pounds per hour"},
    {"386", "fuel, gallons"},
};

// Row derives every column from the state; its values must stay in the order of kColumns, because
// main prints the table header from kColumns.
void Row(const State& s, double engineRunningSince) {
  const double knots = s.speed / kKnot;
  // A density ratio from altitude in metres, about 0.96 at the 420 m field; its square root turns
  // true airspeed into indicated airspeed.
  const double sigma = std::pow(1 - 2.25577e-5 * s.altitude, 4.2559);
  const double tasMph = knots * 1.1517;
  const double iasMph = tasMph * std::sqrt(sigma);
  const double soundSpeed = 340.3 - 0.0041 * (s.altitude - 0);
  // Angle of attack is 3 degrees at 48 m/s, scaled by the inverse square of speed (floored at 20
  // m/s) and clamped to 1.5..14; e.g. at 38.6 m/s it is about 4.6 degrees; on the ground it is 0.
  const double aoaDeg =
      s.airborne ? std::clamp(3.0 * std::pow(48.0 / std::max(s.speed, 20.0), 2), 1.5, 14.0) : 0.0;
  // Pitch is the climb's flight-path angle plus angle of attack; the column is written negated
  // because variable 78 counts nose down as positive.
  const double pitchDeg = (s.speed > 1 ? std::atan2(s.climb, s.speed) * 180 / kPi : 0) + aoaDeg;
  // The load factor is 1/cos(bank), about 1.064 at 20 degrees, written as roughly 644 after the
  // ×605 scaling.
  const double load = s.airborne ? 1 / std::cos(s.bank * kPi / 180) : 1.0;
  const bool running = s.time >= engineRunningSince;
  // Warmth rises from 0 to 1 over the first 120 s after the engine starts and drives the three
  // temperature columns.
  const double warm = running ? std::min(1.0, (s.time - engineRunningSince) / 120) : 0;
  const double hp = running ? 18 + 162 * s.throttle * (0.85 + 0.15 * sigma) : 0;
  // Speed is floored at 60 ft/s and thrust capped at 420 lb; e.g. full throttle at the field gives
  // about 179 hp, and 179 × 440 / 60 ≈ 1313, so the cap applies on the take-off roll.
  const double thrust =
      running ? std::min(420.0, hp * 550 * 0.8 / std::max(s.speed / kFoot, 60.0)) : 0;
  const double mapInHg = running ? (8 + 20 * s.throttle) * sigma : 29.9 * sigma;
  // The stall warning is on from the flare until half a second after touchdown.
  const double stall = (s.time > kFlare && s.time < kTouchdown + 0.5) ? 1 : 0;
  // Longitude is turned into east 0..360 for variable 72.
  const double lon = s.longitude < 0 ? s.longitude + 360 : s.longitude;
  const double gph = running ? 2 + 10 * s.throttle : 0;
  const double values[] = {
      knots,
      iasMph / 0.009,
      s.altitude,
      s.altitude / kFoot,
      kFieldElevation * 256,
      s.climb * 256,
      s.speed / soundSpeed / 0.0000472,
      -pitchDeg,
      s.bank,
      s.heading,
      load * 605,
      aoaDeg * kPi / 180,
      (s.bank != 0 && s.airborne ? 0.004 * s.bank / 20 : 0.0),
      -aoaDeg * 0.4 * kPi / 180,
      -0.035,
      s.bank * 0.002,
      stall,
      s.latitude * 3600 * 2 / 0.0647886,
      lon / 1.27897692e-12,
      s.throttle,
      hp * 550,
      thrust,
      (14 + 0.12 * knots) * kPi / 180,
      mapInHg * 70.726,
      running ? (2.5 * s.throttle) / 0.0018467021875 : 0,
      15 - 0.0065 * (s.altitude - kFieldElevation) + 4,
      459.7 + 60 + 110 * warm,
      459.7 + 60 + 300 * warm * (0.6 + 0.4 * s.throttle),
      459.7 + 60 + 120 * warm,
      running ? (40 + 25 * std::min(1.0, (s.time - engineRunningSince) / 10)) * 144 : 0,
      gph * 6,
      s.fuel,
  };
  // Each row is the time to one decimal, then each value to six significant digits.
  std::printf("%.1f", s.time);
  for (double v : values) std::printf(" %.6g", v);
  std::printf("\n");
}

}  // namespace

// The scenario is printed in a fixed order: comments, the panel and its gauges, captions, duration
// and preset values, the timed clicks, the captures, the column notes, the table rows, then end
// and wrap.
int main() {
  std::printf(
      "# The default flight: generated by scenarios/make_default_flight.cpp from a flight path;\n"
      "# edit that program, not this file, and regenerate with `make scenario`.\n"
      "#\n"
      "# Engine start by clicking the magneto switch to 2, the mixture to full rich and the\n"
      "# starter crank to engagement; take-off; climb; a right turn from 330 through north to\n"
      "# 030; the recorder paused and resumed from its lamps; cruise; descent; landing; the\n"
      "# recording stopped.\n\n");
  std::printf("panel 960 420 background 2A2D31\n");
  std::printf("gauge recorder flightlog recpanel at 10 10 scale 1.5\n");
  const char* small[] = {"airspeed", "radar_alt", "gun_ammo", "cannon_ammo",
                         "gforce",   "mach",      "cg_pct",   "hp"};
  // Eight small gauges sit 96 pixels apart from x = 10, which puts the HUD at x = 778.
  int x = 10;
  for (const char* g : small) {
    std::printf("gauge %s flightlog %s at %d 150 scale 2\n", g, g, x);
    x += 96;
  }
  std::printf("gauge hud flightlog hud_mph at %d 151 scale 2\n", x);
  std::printf("gauge altimeter vintage_altimeter vintage_altimeter at 10 190 scale 0.68\n");
  std::printf("gauge tachometer vintage_tachometer vintage_tachometer at 225 190 scale 0.68\n");
  std::printf("gauge airspeed_indicator vintage_airspeed vintage_airspeed at 440 190 scale 0.68\n");
  std::printf("gauge magneto ignition_selector mag at 670 10 scale 0.36\n");
  std::printf("gauge crank starter_crank handle at 680 160 scale 0.6\n");
  std::printf("gauge mixture fuel_ratio_lever mixture at 860 40 scale 0.8\n\n");
  std::printf("# Captions drawn under the gauges.\n");
  const struct {
    const char* id;
    const char* caption;
  } captions[] = {{"recorder", "flight data recorder"},
                  {"airspeed", "TAS mph"},
                  {"radar_alt", "ft above ground"},
                  {"gun_ammo", "gun rounds"},
                  {"cannon_ammo", "cannon rounds"},
                  {"gforce", "load factor G"},
                  {"mach", "Mach"},
                  {"cg_pct", "CG % chord"},
                  {"hp", "engine hp"},
                  {"hud", "HUD mph"},
                  {"altimeter", "altimeter"},
                  {"tachometer", "tachometer"},
                  {"airspeed_indicator", "airspeed"},
                  {"magneto", "magnetos"},
                  {"crank", "starter crank"},
                  {"mixture", "mixture"}};
  for (const auto& c : captions) std::printf("caption %s %s\n", c.id, c.caption);
  std::printf("\n");
  std::printf("duration %g\nanimate 2\n\n", kDuration);
  std::printf("set 335 0    # the altimeter's altitude arrives in feet\n");
  std::printf("set 401 0\nset 795 0.25\nset 385 9.5\nset 409 0\nset 357 350\nset 358 80\n\n");

  std::printf("# The recorder: start, pause, resume, stop (its two lamps).\n");
  // The same recorder point is clicked to start and to stop, and the other one to pause and to
  // resume.
  std::printf("click %g recorder 55 9\n", kRecordStart);
  std::printf("click %g recorder 67 9\n", kPause);
  std::printf("click %g recorder 67 9\n", kResume);
  std::printf("click %g recorder 55 9\n\n", kRecordStop);
  std::printf("# Engine start: magneto switch right-hand side three times (0, M1, M2, 2)...\n");
  for (int i = 0; i < 3; ++i) std::printf("click %g magneto 230 150\n", kMagnetoClicks + i);
  std::printf("# ...mixture upper area ten times to full rich...\n");
  for (int i = 0; i < 10; ++i) std::printf("click %g mixture 54 20\n", kMixtureClicks + 0.25 * i);
  std::printf("# ...then the crank: 32 clicks engage it, the next ones turn the engine over.\n");
  double t = kCrankClicks;
  for (int i = 0; i < 35; ++i, t += 0.25) std::printf("click %g crank 200 300\n", t);
  // This is 19.75 s, a quarter second after the last crank click; Row reports the engine running
  // from this time.
  const double engineRunning = t;  // the third impulse after engagement fires the engine
  std::printf("\n");

  const struct {
    double time;
    const char* name;
  } captures[] = {{3, "01_cold_and_dark"},
                  {engineRunning + 2, "02_engine_running"},
                  {50, "03_takeoff_roll"},
                  {95, "04_climb"},
                  {kTurnStart + 9, "05_turn_through_north"},
                  {170, "06_recorder_paused"},
                  {205, "07_cruise"},
                  {270, "08_descent"},
                  {kTouchdown + 6, "09_landed"},
                  {kRecordStop + 3, "10_recording_stopped"}};
  // The second and fifth captures are placed from derived times: 21.75 s, just after the engine
  // starts, and 121 s, in the middle of the turn.
  for (const auto& c : captures) std::printf("capture %g %s\n", c.time, c.name);
  std::printf("\n# Columns:\n");
  for (const Column& c : kColumns) std::printf("#   %-9s %s\n", c.variable, c.meaning);
  std::printf("table");
  for (const Column& c : kColumns) std::printf(" %s", c.variable);
  std::printf("\n");
  State s;
  const double dt = 0.05;
  double nextRow = 0;
  // The 1e-9 margins absorb the rounding of summed 0.05 s steps, so a row still falls on each
  // whole second, including the one at 360 s.
  while (s.time <= kDuration + 1e-9) {
    if (s.time >= nextRow - 1e-9) {
      Row(s, engineRunning);
      nextRow += kRowStep;
    }
    Step(s, dt);
  }
  // wrap 84 360 has the scenario take the unwrapped heading column modulo 360.
  std::printf("end\nwrap 84 360\n");
  return 0;
}
