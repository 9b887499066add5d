#include "tools/demo/car_demo.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_snapshot.h"

// How the numbers were chosen (see the units in the header; the figures
// below are in metres and, for forces, in those of a car of 130 mass units,
// carried into the car's units by the factors after them). The car is a
// dirt stock car of about 1300 kg on tyres of 0.33 m; it weighs 0.39 force
// units (0.098 a wheel), 0.6 (0.15) in its own.
// - Suspension: 0.25 m of travel. "wheel under ground d_d" carries most of
//   the load over the travel (depth / travel 0..1) with the set-up spring's
//   0.08 x spring on top; at rest the wheel sits about 40 % into its travel,
//   about 1.8 Hz of ride. The graph steepens past the travel as the bump
//   stop, and the body spheres (depth + 1.7) meet its steep end. Damping
//   ("v_v", by the point's momentum) is about a third of critical.
// - Tyres: "suspension traction" gives 0.072 at the load of rest, so that a
//   sliding tyre on dirt (peak grip 1.0) holds about 0.8 of its load sideways
//   and a spinning rear tyre about 1.0 of its load forwards. The heading pull
//   ("direction to velocity" 4.5, sensitivity 8) turns the momentum towards
//   the car's heading by up to about 0.7 g at 20 degrees of slip, so the car
//   corners at moderate slip and slides beyond; on the oval's 60 m turns that
//   is about 55-60 mph on the groove.
// - Engine: "rev power" peaks at 0.038 near 5900 rpm and falls to nothing
//   at 7900, so that flat out in top gear, with the rear tyres slipping, the
//   engine stays below the 8000 rpm that wears it; with the drive law's
//   1 / (0.000142 x wheel speed) the car pulls about 0.45 g at 40 mph, and
//   the air drag (7.75e-8 x momentum^3) and the rev limit hold it at about
//   100 mph in top gear. Below 40 momentum units (about 25 mph) the launch boost adds up
//   to half again; a standing start spins the rear tyres, whose 1.6 width
//   lets them put the drive down.
// - The centre of gravity sits low and well forward (0.4 m up, 0.5 m ahead
//   of the middle): the drive's pitch torque would otherwise lift the front
//   wheels off the ground at the launch.
// - The wheels are heavy ("wheel inertia" 30): with lighter ones the tyre's
//   grip, which turns a wheel towards the ground speed within a step,
//   overshoots at walking pace and the wheels chatter instead of stopping.
// - The front tyres are 0.7 wide: their rolling resistance (0.000275 x
//   width a step) then stays below the front brakes' hold of 0.0002, so a
//   stopped front wheel stays stopped instead of creeping backwards.
// - The yaw the steering asks for ("wheel align slope", 0.75 in simulation,
//   2.0 in arcade): the set-up gives the front wheels 0.27 m tyres and the
//   class tyre widths, and on them smaller slopes left the car turning
//   into a bend at a fifth of a g per radian of lock and drifting into the
//   infield on the straights, with the computer drivers swinging from lock
//   to lock against it.
// - "front suspension" 1.25 stiffens the front, which carries two thirds of the
//   weight, so that the car stands within half a degree of level.
// - Brakes lock a little before the tyres give up (front 0.16, rear 0.04);
//   the wheels' and drivetrain's inertia make the engine brake about 0.1 g in
//   top gear.
// The late model (two gears, 780) runs to about 105 mph and the modified
// (two gears, 850) to about 115 mph, both held below 8000 rpm.

namespace {

// The notes above are worked out in metres and for a car of 130 mass units
// of 10 kg; these factors carry them into the demo's world unit
// (kDemoUnitsPerMetre) and a car of 33 mass units, the mass for which the
// tyre model's slip (33 x the slip speed) and the body spheres' friction
// (33 x the speed over the ground) are momenta. A speed or a length in
// metres times kM is one in world units; a momentum or force of the
// 130-unit car times kForce is one of the car; moments of inertia carry
// the mass and a length squared.
constexpr float kM = kDemoUnitsPerMetre;
constexpr float kMass = kCarDemoMass;
constexpr float kMassRatio = kCarDemoMassRatio;
constexpr float kForce = kMassRatio * kM;
constexpr float kInertia = kMassRatio * kM * kM;
// Squared lengths: the car-to-car contact depth is one.
constexpr float kArea = kM * kM;
// The drive's power: a force times a speed.
constexpr float kPower = kCarDemoPowerScale;
// Wing forces grow with the speed squared.
constexpr float kWing = kForce / (kM * kM);
// The drivetrain's inertia seen at the wheels carries the mass and the
// wheel radius squared, as the wheels' own; the gears' share of it is a
// fixed function of their ratios, so the engine's makes up the rest (a
// little more than its share, so that the wheels spin up more slowly at a
// standing start: the drive law's fixed 0.00003 term lets much more torque
// through at walking pace in this unit).
constexpr float kEngineInertia = 25.0f;
// The wheel align law's yaw torque is a force-sized number while the yaw
// inertia carries the unit squared: six times the figures keep the car's
// turn-in.
constexpr float kAlign = kM;

std::string vec(float x, float y, float z) {
  return "{" + car_demo_float(x) + "," + car_demo_float(y) + "," + car_demo_float(z) + "}";
}

std::string list(std::initializer_list<float> values) {
  std::string s = "{";
  for (float v : values) {
    if (s.size() > 1) s += ",";
    s += car_demo_float(v);
  }
  return s + "}";
}

std::string f(float v) { return car_demo_float(v); }
std::string i(int v) { return std::to_string(v); }

// One graph: its points and the three scales.
std::string graph(const char* name, const std::vector<float>& points, float hscale, float vscale) {
  std::string s = std::string(name) + " = {";
  for (size_t k = 0; k < points.size(); ++k) s += (k ? "," : "") + car_demo_float(points[k]);
  s += "}\n";
  s += std::string(name) + " hscale = " + f(hscale) + "\n";
  s += std::string(name) + " vscale = " + f(vscale) + "\n";
  s += std::string(name) + " dscale = " + f(1.0f) + "\n";
  return s;
}

const std::vector<float> kRevPowerProStock = {0.38f, 0.55f, 0.72f, 0.86f, 0.96f, 1.0f,
                                              0.92f, 0.0f,  0.0f,  0.0f,  0.0f};

// The distance from the oval's centre to its edge `radius` (the inner edge
// at turn_radius, the outer one a track width further) along angle `theta`.
float oval_edge(float theta, float radius, const Qs2OvalParams& oval) {
  const float a = oval.straight_length / 2;
  const float dx = std::cos(theta), dz = std::sin(theta);
  if (std::fabs(dz) > 1e-6f) {
    const float t = radius / std::fabs(dz);
    if (std::fabs(t * dx) <= a) return t;
  }
  const float cx = dx > 0 ? a : -a;
  const float along = dx * cx;
  return along + std::sqrt(along * along - cx * cx + radius * radius);
}

// Sizes in metres.
std::string dust_line(float size, int r, int g, int b, int alpha, float life, int first, int last,
                      float frame, float end_size, float grow, int mode, float probability,
                      float spray) {
  size *= kDemoUnitsPerMetre;
  end_size *= kDemoUnitsPerMetre;
  char line[256];
  std::snprintf(line, sizeof line,
                "%.2f, %d, %d, %d, %d, %.2f, 0.00, 0.00, 0.00, %d, %d, %.2f, 0.00, %.2f, %.2f, %d, "
                "%.2f, %.2f\n",
                double(size), r, g, b, alpha, double(life), first, last, double(frame),
                double(end_size), double(grow), mode, double(probability), double(spray));
  return line;
}

// Surface codes 0 dirt, 1 grass, 2 wall; the others are unused and take dirt's values.
std::string dust_lines() {
  std::string s;
  for (int code = 0; code < 14; ++code) {
    if (code == 1)
      s += dust_line(0.3f, 70, 110, 50, 110, 0.8f, 0, 3, 0.2f, 1.2f, 0.8f, 0, 0.2f, 0.2f);
    else if (code == 2)
      s += dust_line(0.4f, 150, 150, 150, 90, 0.6f, 4, 7, 0.2f, 1.0f, 0.8f, 0, 0.1f, 0.1f);
    else
      s += dust_line(0.6f, 120, 90, 60, 160, 1.2f, 0, 3, 0.3f, 3.0f, 0.8f, 1, 0.5f, 0.5f);
  }
  return s;
}

}  // namespace

std::string car_demo_float(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(value));
  std::string s = text;
  if (s.find('.') == std::string::npos) {
    const size_t e = s.find_first_of("eE");
    if (e == std::string::npos)
      s += ".0";
    else
      s.insert(e, ".0");
  }
  return s;
}

std::vector<CarDemoKey> car_demo_global_params() {
  return {
      {"simulation level", f(1.0f), "simulation level"},
      {"arcade move scale", f(1.0f), nullptr},
      {"low speed arcade power", f(1.2f), "low speed arcade power"},
      {"high speed arcade power", f(1.0f), "high speed arcade power"},
      {"arcade tyre width percentage", f(1.1f), "arcade tyre width percentage"},
      {"sim start transition", f(0.05f * kM), "sim start transition"},
      {"sim end transition", f(0.3f * kM), "sim end transition"},
      {"sim start proportion", f(0.7f), "sim start proportion"},
      {"simulation align const", f(0.2f), "simulation align const"},
      {"arcade align const", f(0.5f), "arcade align const"},
      {"arcade front wheel drive", f(0.0f), "arcade front wheel drive"},
      {"simulation front wheel drive", f(0.0f), "simulation front wheel drive"},
      {"arcade dynamic friction multiplier", f(1.1f), "arcade dynamic friction multiplier"},
      {"simulation dynamic friction multiplier", f(1.0f), "simulation dynamic friction multiplier"},
      {"arcade velocity dependent friction", f(0.5f), "arcade velocity dependent friction"},
      {"wheel align constant", f(0.03f * kAlign), "wheel align constant"},
      {"arcade wheel align slope", f(2.0f * kAlign), "arcade wheel align slope"},
      {"simulation wheel align slope", f(0.75f * kAlign), "simulation wheel align slope"},
      {"direction to velocity magnitude", f(4.5f), "direction to velocity magnitude"},
      {"direction to velocity sensitivity", f(8.0f), "direction to velocity sensitivity"},
      {"roof front", vec(0.6f * kM, 1.35f * kM, 0.5f * kM), "roof front"},
      {"roof back", vec(0.6f * kM, 1.35f * kM, -1.1f * kM), "roof back"},
      {"max travel fl", f(0.25f * kM), "max travel"},
      {"max travel fr", f(0.25f * kM), "max travel"},
      {"max travel rl", f(0.25f * kM), "max travel"},
      {"max travel rr", f(0.25f * kM), "max travel"},
      {"cockpit", vec(-0.35f * kM, 1.15f * kM, -0.2f * kM), "cockpit"},
      {"mass", f(kMass), "mass"},
      {"moment of inertia", vec(300.0f * kInertia, 400.0f * kInertia, 120.0f * kInertia),
       "moment of inertia"},
      {"car collision rotation", vec(0.3f, 0.6f, 0.3f), "car collision rotation"},
      {"centre of gravity", vec(0.0f * kM, 0.4f * kM, 0.5f * kM), "centre of gravity"},
      {"sphere lift", f(0.6f * kM), nullptr},
      {"core base", vec(0.0f * kM, 0.6f * kM, 0.0f * kM), "core base"},
      {"nodefbody", i(1), nullptr},
      {"body base 0", vec(0.0f * kM, 0.7f * kM, 0.0f * kM), nullptr},
      {"body radius 0", f(0.55f * kM), nullptr},
      {"body base 1", vec(0.0f * kM, 0.6f * kM, 1.9f * kM), nullptr},
      {"body radius 1", f(0.45f * kM), nullptr},
      {"body base 2", vec(0.0f * kM, 0.6f * kM, -1.9f * kM), nullptr},
      {"body radius 2", f(0.45f * kM), nullptr},
      {"body base 3", vec(-0.6f * kM, 0.6f * kM, 0.0f * kM), nullptr},
      {"body radius 3", f(0.4f * kM), nullptr},
      {"body base 4", vec(0.6f * kM, 0.6f * kM, 0.0f * kM), nullptr},
      {"body radius 4", f(0.4f * kM), nullptr},
      {"wheelbase front", vec(0.8f * kM, 0.48f * kM, 1.35f * kM), "wheelbase front"},
      {"wheelbase back", vec(0.8f * kM, 0.48f * kM, -1.35f * kM), "wheelbase back"},
      {"wheel radii", list({0.33f * kM, 0.33f * kM}), "wheel radii"},
      {"tyre width", list({0.7f, 1.6f}), "tyre width"},
      {"wheel inertia", f(30.0f * kMassRatio), "wheel inertia"},
      {"wheel fwd resist", f(1.0f), "wheel fwd resist"},
      {"wheel side resist", f(4.0f), "wheel side resist"},
      {"collision radius", f(3.0f * kM), "collision radius"},
      {"collision offset", f(1.5f * kM), "collision radius"},
      {"air density rotation", f(0.98f), "air density rotation"},
      {"y-axis air density rotation", f(0.002f / kInertia), "y-axis air density rotation"},
      {"air density translation", f(7.75e-8f / (kForce * kForce)), "air density translation"},
      {"brake front left", f(0.16f * kM), "front brake"},
      {"brake front right", f(0.16f * kM), "front brake"},
      {"brake back left", f(0.04f * kM), "back brake"},
      {"brake back right", f(0.04f * kM), "back brake"},
      {"transmission drag", f(0.0f), "transmission drag"},
      {"velocity scale", f(1.0f), "velocity scale"},
      {"rising damp", f(1.0f), "rising damp"},
      {"diff slip", f(0.3f), "diff slip"},
      {"turn finish", f(0.5f), "turn finish"},
      {"low front traction", f(1.0f), "low front traction"},
      {"high front traction", f(1.15f), "high front traction"},
      {"low rear traction", f(1.0f), "low rear traction"},
      {"high rear traction", f(0.9f), "high rear traction"},
      {"align power front", f(1.0f), "align power"},
      {"align power rear", f(0.5f), "align power"},
      {"align slope", f(2.0f), "align power"},
      {"roof outer sphere radius", f(0.3f * kM), "roof outer sphere radius"},
      {"roof front radius", f(0.3f * kM), nullptr},
      {"roof back radius", f(0.3f * kM), nullptr},
      {"roof position force", f(0.1f), "roof position force"},
      {"roof velocity force", f(0.1f), "roof velocity force"},
      {"front suspension", f(1.25f), "front suspension"},
      {"acceleration factor", f(710.0f), "acceleration factor"},
      {"engine inertia", f(kEngineInertia), "engine inertia"},
      {"idle revs start", f(900.0f), "idle revs start"},
      {"idle revs end", f(2200.0f), "idle revs end"},
      {"num gears", i(4), "num gears"},
      {"rev ratio", list({2.47f, 1.79f, 1.34f, 0.97f, 4.7f}), "rev ratio"},
      {"change up", list({6800.0f, 6800.0f, 6800.0f, 9000.0f}), "change up"},
      {"change down", list({0.0f, 3800.0f, 4200.0f, 4500.0f}), "change down"},
      {"steeringfarangleradians", f(0.35f), "steeringfarangleradians"},
      {"brake strength", f(1.0f), nullptr},
      {"wing pos", vec(0.0f * kM, 1.4f * kM, -2.2f * kM), nullptr},
      {"side wing angle", f(0.0f), nullptr},
      {"side wing size", f(0.01f * kWing), nullptr},
      {"top wing angle", f(0.2f), nullptr},
      {"top wing size", f(0.02f * kWing), nullptr},
      {"static weight", f(0.03f * kForce), nullptr},
      {"num exhausts", i(2), nullptr},
      {"exhaust1", vec(-0.95f * kM, 0.45f * kM, 0.4f * kM), nullptr},
      {"exhaust2", vec(-0.95f * kM, 0.45f * kM, 0.1f * kM), nullptr},
      {"exhaust high rpm", f(6000.0f), nullptr},
      {"exhaust low rpm", f(4750.0f), nullptr},
      {"exhaust high to low time needed", i(60), nullptr},
  };
}

std::string car_demo_params_text(const std::vector<CarDemoKey>& keys) {
  std::string s;
  for (const CarDemoKey& k : keys) s += std::string(k.key) + " = " + k.value + "\n";
  return s;
}

std::vector<CarDemoCar> car_demo_cars() {
  // The stocker keeps the global values; the two-speed cars change their
  // gearing, power and drag. Every car lists four gears and the final drive,
  // as the shop reads them; a two-speed car's class keeps it in its first
  // two gears, and its third and fourth are 1.0 (what a two-speed set-up
  // saves there). The final drives lie inside the garage's range (4.6 to
  // 6), with room both ways on the tuning page.
  const std::string late_model = car_demo_params_text({
      {"num gears", i(4), nullptr},
      {"rev ratio", list({1.39f, 0.96f, 1.0f, 1.0f, 4.7f}), nullptr},
      {"change up", list({7200.0f, 9000.0f, 9000.0f, 9000.0f}), nullptr},
      {"change down", list({0.0f, 3600.0f, 3600.0f, 3600.0f}), nullptr},
      {"acceleration factor", f(780.0f), nullptr},
      {"air density translation", f(6.6e-8f / (kForce * kForce)), nullptr},
  });
  const std::string modified = car_demo_params_text({
      {"num gears", i(4), nullptr},
      {"rev ratio", list({1.26f, 0.9f, 1.0f, 1.0f, 4.7f}), nullptr},
      {"change up", list({7200.0f, 9000.0f, 9000.0f, 9000.0f}), nullptr},
      {"change down", list({0.0f, 3600.0f, 3600.0f, 3600.0f}), nullptr},
      {"acceleration factor", f(850.0f), nullptr},
      {"air density translation", f(5.6e-8f / (kForce * kForce)), nullptr},
      {"mass", f(125.0f * kMassRatio), nullptr},
      {"steeringfarangleradians", f(0.38f), nullptr},
  });
  const std::string stocker = "; the global stocker\n";
  return {{"demo", stocker},
          {"twin", stocker},
          {"latemodel", late_model},
          {"spare", late_model},
          {"modified", modified}};
}

std::string car_demo_global_graphs() {
  std::string s;
  for (int k = 0; k < 16; ++k) {
    const std::string name = "traction for velocity " + std::to_string(k);
    s += graph(name.c_str(),
               {0.0f, 0.02f, 0.03f, 0.035f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f},
               1.0f / kM, kForce);
  }
  s += graph("wheel under ground d_d",
             {0.0f, 0.05f, 0.13f, 0.3f, 0.7f, 1.2f, 2.0f, 3.2f, 5.0f, 8.0f, 12.0f}, 3.0f, kForce);
  s += graph("wheel under ground v_v",
             {0.0f, 0.0175f, 0.035f, 0.05f, 0.064f, 0.077f, 0.089f, 0.1f, 0.11f, 0.12f, 0.13f},
             2.0f / kForce, kForce);
  s += graph("wheel under ground d_dv",
             {0.0f, 0.333f, 0.667f, 1.0f, 1.333f, 1.667f, 2.0f, 2.333f, 2.667f, 3.0f, 3.333f}, 3.0f,
             1.0f);
  s += graph("wheel under ground v_dv",
             {0.0f, 0.005f, 0.01f, 0.015f, 0.02f, 0.025f, 0.03f, 0.035f, 0.04f, 0.045f, 0.05f},
             2.0f / kForce, kForce);
  s += graph("suspension traction",
             {0.0f, 0.042f, 0.072f, 0.098f, 0.12f, 0.14f, 0.157f, 0.172f, 0.185f, 0.195f, 0.203f},
             2.0f, kForce);
  s += graph("rev power", kRevPowerProStock, 0.001f, 0.038f * kPower);
  s += graph("collision d_d", {0.0f, 0.1f, 0.25f, 0.45f, 0.7f, 1.0f, 1.4f, 1.9f, 2.5f, 3.2f, 4.0f},
             2.5f / kArea, kForce);
  s += graph("collision v_v",
             {0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.05f, 1.2f, 1.35f, 1.5f}, 0.5f / kForce,
             kForce);
  s += graph("collision d_dv", {0.0f, 0.4f, 0.8f, 1.2f, 1.6f, 2.0f, 2.4f, 2.8f, 3.2f, 3.6f, 4.0f},
             2.5f / kArea, 1.0f);
  s += graph("collision v_dv",
             {0.0f, 0.04f, 0.08f, 0.12f, 0.16f, 0.2f, 0.24f, 0.28f, 0.32f, 0.36f, 0.4f},
             0.5f / kForce, kForce);
  // Engine samples by rpm: pitch rises with the revs; four samples cross-fade
  // from the idle one to the top one.
  for (int k = 0; k < 4; ++k) {
    const std::string name = "frequency " + std::to_string(k);
    s += graph(name.c_str(),
               {0.5f, 0.62f, 0.75f, 0.88f, 1.0f, 1.12f, 1.25f, 1.38f, 1.5f, 1.62f, 1.75f}, 0.001f,
               1.0f);
  }
  const std::vector<float> kVolumes[4] = {
      {1.0f, 0.8f, 0.4f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.4f, 0.9f, 0.9f, 0.5f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.2f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.5f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f},
  };
  for (int k = 0; k < 4; ++k) {
    const std::string name = "volume " + std::to_string(k);
    s += graph(name.c_str(), kVolumes[k], 0.001f, 1.0f);
  }
  s += graph("Steer", {0.0f, 0.06f, 0.13f, 0.21f, 0.3f, 0.4f, 0.5f, 0.61f, 0.73f, 0.86f, 1.0f},
             10.0f, 1.0f);
  return s;
}

std::string car_demo_class_graphs(int vehicle_type) {
  if (vehicle_type == 0)
    return "; Pro Stock\n" + graph("rev power", kRevPowerProStock, 0.001f, 0.038f * kPower);
  // Late models and modifieds: a flatter torque curve and wider tyres.
  return "; Late Model and Concept Modified\n" +
         graph("rev power", {0.45f, 0.6f, 0.75f, 0.87f, 0.95f, 1.0f, 0.96f, 0.0f, 0.0f, 0.0f, 0.0f},
               0.001f, 0.042f * kPower) +
         graph("suspension traction",
               {0.0f, 0.045f, 0.078f, 0.106f, 0.13f, 0.151f, 0.17f, 0.186f, 0.2f, 0.21f, 0.22f},
               2.0f, kForce);
}

std::string car_demo_misc() {
  return "gravity force = " + f(0.00302f * kM) + "\nanti strobe spin max = " + f(1.0f) + "\n";
}

std::string car_demo_oval_grip_keys(const Qs2OvalParams& oval) {
  // Ring boundaries as directions from the centre (degrees; 0 is +x), chosen
  // so that the edges between them stay within about 5 m of straight lines,
  // exact at the middle of the straights and the turns. A ring angle a (revolutions) looks along
  // 360 a - 180 degrees.
  constexpr float kDegrees[kGripRings] = {-180, -167, -130, -90, -63, -40, -20,
                                          0,    20,   40,   63,  90,  130, 167};
  std::vector<float> angle, inner_grip, outer_grip, inner_radius, outer_radius;
  for (float degrees : kDegrees) {
    const float theta = degrees * std::numbers::pi_v<float> / 180.0f;
    angle.push_back(degrees / 360.0f + 0.5f);
    inner_radius.push_back(oval_edge(theta, oval.turn_radius, oval));
    outer_radius.push_back(oval_edge(theta, oval.turn_radius + oval.track_width, oval));
    // The groove at the bottom of the turns is the grippiest; the cushion at
    // the top and the straights' edges are looser.
    const float turn = std::fabs(std::cos(theta)) > 0.85f ? 1.0f : 0.0f;
    inner_grip.push_back(1.0f + 0.05f * turn);
    outer_grip.push_back(0.92f + 0.03f * turn);
  }
  auto array = [](const std::vector<float>& v) {
    std::string s = "{";
    for (size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + car_demo_float(v[k]);
    return s + "}";
  };
  return "Pos = {0.0,0.0}\nStart Angle = 0.0\nAngle = " + array(angle) +
         "\nInner Grip = " + array(inner_grip) + "\nOuter Grip = " + array(outer_grip) +
         "\nInner Radius = " + array(inner_radius) + "\nOuter Radius = " + array(outer_radius) +
         "\n";
}

std::string car_demo_default_grip() {
  std::string angle = "{", ones = "{", zeros = "{", far = "{";
  for (int k = 0; k < kGripRings; ++k) {
    const char* comma = k ? "," : "";
    angle += comma + car_demo_float(float(k) / float(kGripRings));
    ones += std::string(comma) + "1.0";
    zeros += std::string(comma) + "0.0";
    far += std::string(comma) + "1000.0";
  }
  return "Pos = {0.0,0.0}\nStart Angle = 0.0\nAngle = " + angle + "}\nInner Grip = " + ones +
         "}\nOuter Grip = " + ones + "}\nInner Radius = " + zeros + "}\nOuter Radius = " + far +
         "}\n";
}

std::string car_demo_oval_terrain() {
  std::string s =
      "# Terrain types of the demo oval: 0 dirt, 1 grass, 2 wall, 3 water, 8 and 10 mud.\n"
      "# Priority order, highest first\n"
      "2 1 0 3 4 5 6 7 8 9 10 11 12 13\n"
      "# Surface sounds, crash sounds, third sound selection\n"
      "0 1 2 0 0 0 0 0 0 0 0 0 0 0\n"
      "1 0 2 1 1 1 1 1 1 1 1 1 1 1\n"
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
      "# Friction: rolling drag %, peak grip, slide grip\n";
  // A wet track drags more and grips less: damp mud a little, wet mud
  // more, standing water most.
  for (int code = 0; code < kTerrainTypes; ++code)
    s += code == 1    ? "4.0,0.7,0.6\n"
         : code == 2  ? "10.0,0.4,0.3\n"
         : code == 3  ? "3.0,0.65,0.55\n"
         : code == 8  ? "2.5,0.8,0.7\n"
         : code == 10 ? "2.0,0.9,0.8\n"
                      : "1.5,1.0,0.9\n";
  s += "# Dust: size, colour, life, -, -, -, cells, frame time, -, end size, growth, mode, chance, "
       "spray\n";
  return s + dust_lines();
}

std::string car_demo_default_terrain() {
  return "# Dust lines of the earlier games' tracks\n" + dust_lines();
}

std::vector<uint8_t> car_demo_oval_grid_snapshot(int slot, const Qs2OvalParams& oval) {
  // Two columns on the south straight, heading +x (the infield on the left),
  // the front row 40 m before the straight's end, rows 10 m apart.
  const float half = oval.straight_length / 2;
  const int row = slot / 2, column = slot % 2;
  CarSnapshot s{};
  s.vectors[0] = {0, 0, -1};  // right: away from the infield
  s.vectors[1] = {0, 1, 0};
  s.vectors[2] = {1, 0, 0};
  s.vectors[3] = {half - (40.0f + 10.0f * float(row) + 5.0f * float(column)) * kM, 0.02f * kM,
                  -(oval.turn_radius + oval.track_width * (column ? 0.7f : 0.3f))};
  s.gear = 1;
  for (auto& wheel : s.wheels) {
    wheel[0] = 0.15f * kM;  // the extension at rest
    wheel[1] = 0.0f;
    wheel[2] = 0.0f;
  }
  return car_snapshot_encode(s);
}
