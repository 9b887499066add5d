/*
 * Builds one settings text of bracketed sections with "key = value" lines. A fixed literal ends
 * inside [LapTimes], the generated lap-time keys are joined on there, and a second literal carries
 * on from [TearOffs]. The join must stay at that point, since a key belongs to the section heading
 * above it. The string is made anew on each call.
 */
#include "tools/demo/race_info_demo.h"

#include <string>

namespace {

// The lap-time rows under the plate's label: the last three laps, then the
// running lap below a gap.
std::string lap_rows() {
  // Steps of 34, 34 and then 40: the last row's extra 6 units make the gap.
  static const int kRowY[4] = {24, 58, 92, 132};
  // Steps alternate between 34 and 16, the same spacing as Time1X to Time5X in [SplitTime].
  static const int kPartX[5] = {40, 74, 90, 124, 140};
  std::string text;
  for (int row = 1; row <= 4; ++row)
    for (int part = 1; part <= 5; ++part) {
      // Rows and parts count from 1 in the key names but from 0 in the tables: row 4, part 2 gives
      // "Time4_2X = 74" and "Time4_2Y = 132".
      const std::string p = "Time" + std::to_string(row) + "_" + std::to_string(part);
      text += p + "X = " + std::to_string(kPartX[part - 1]) + "\n" + p +
              "Y = " + std::to_string(kRowY[row - 1]) + "\n";
    }
  return text;
}

}  // namespace

// [Laps] and [LapTimes] both keep x + UnderlayW at -24 (-224 + 200 and -264 + 240), so changing
// either width means moving x by the same amount to hold that edge.
std::string ri_demo_layout() {
  return R"([Position]
x = 24
y = 24
UnderlayW = 200
UnderlayH = 80
CurrentPositionX = 70
CurrentPositionY = 8
LettersX = 72
LettersY = 8
NumberPositionsX = 136
NumberPositionsY = 8

[Laps]
x = -224
y = 24
UnderlayW = 200
UnderlayH = 80
UnderlayV = 80
CurrentLapX = 44
CurrentLapY = 8
NumberLapsX = 126
NumberLapsY = 8

[SplitTime]
x = 540
y = 24
UnderlayW = 200
UnderlayH = 56
UnderlayV = 160
SymbolX = 10
SymbolY = 4
Time1X = 28
Time1Y = 4
Time2X = 62
Time2Y = 4
Time3X = 78
Time3Y = 4
Time4X = 112
Time4Y = 4
Time5X = 128
Time5Y = 4

[LapRecord]
x = 540
y = 88
UnderlayW = 200
UnderlayH = 40
UnderlayV = 216

[LapTimes]
x = -264
y = 120
UnderlayW = 240
UnderlayH = 170
)" + lap_rows() +
         R"(
[TearOffs]
x = 24
y = 120
UnderlayW = 136
UnderlayH = 56
UnderlayU = 8
UnderlayV = 200
CurrentTearOffsX = 16
CurrentTearOffsY = 4
StartingTearOffsX = 80
StartingTearOffsY = 4

[Damage]
x = 24
y = -160
UnderlayW = 56
UnderlayH = 112
UnderlayU = 200
FLWheelX = 2
FLWheelY = 16
FLWheelW = 10
FLWheelH = 22
FLWheelU = 176
FRWheelX = 44
FRWheelY = 16
FRWheelW = 10
FRWheelH = 22
FRWheelU = 188
BLWheelX = 2
BLWheelY = 74
BLWheelW = 10
BLWheelH = 22
BLWheelU = 200
BRWheelX = 44
BRWheelY = 74
BRWheelW = 10
BRWheelH = 22
BRWheelU = 212
EngineX = 18
EngineY = 14
EngineW = 20
EngineH = 20
EngineU = 224
GearBoxX = 21
GearBoxY = 60
GearBoxW = 14
GearBoxH = 14
GearBoxU = 224
GearBoxV = 24
FrontX = 16
FrontY = 2
FrontW = 24
FrontH = 8
FrontU = 176
FrontV = 40
FrontFLX = 8
FrontFLY = 4
FrontFLW = 8
FrontFLH = 8
FrontFLU = 200
FrontFLV = 40
FrontFRX = 40
FrontFRY = 4
FrontFRW = 8
FrontFRH = 8
FrontFRU = 210
FrontFRV = 40
RearX = 16
RearY = 102
RearW = 24
RearH = 8
RearU = 176
RearV = 50
LeftX = 10
LeftY = 40
LeftW = 6
LeftH = 30
LeftU = 220
LeftV = 40
RightX = 40
RightY = 40
RightW = 6
RightH = 30
RightU = 228
RightV = 40

[Tacho]
x = -200
y = -200
UnderlayW = 160
UnderlayH = 160
NeedleX = 80
NeedleY = 80
NeedleW = 12
NeedleH = 66
NeedleU = 160
GearNumberX = 71
GearNumberY = 100

[Cockpit]
CockpitGearW = 40
CockpitGearH = 36
CockpitGearU = 144
CockpitGearV = 200

[FinalPlacing]
x = 440
y = 340
Underlay1W = 160
Underlay1H = 80
Underlay1V = 176
Underlay2X = 160
Underlay2W = 90
Underlay2H = 80
Underlay2U = 160
Underlay2V = 176
Text1X = 134
Text1Y = 24
Text2X = 172
Text2Y = 24

[General]
x = -40
y = 300
QualifyingOverY = 40
PracticeOverY = 40
CountDownX = -600
CountDownY = 100
)";
}
