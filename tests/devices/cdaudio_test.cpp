// CD-audio music on the fake CD-ROM drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/cdaudio.h"
#include "platform/cdrom.h"

namespace {

using Calls = std::vector<std::string>;

class CdAudio : public ::testing::Test {
 protected:
  // The fake is emptied and installed before cdaudio_init, so the module starts on it with no
  // drives. Tests set their drives afterwards, which works because cdaudio_play looks for them.
  void SetUp() override {
    plat::cdrom_fake_reset();
    plat::cdrom_set_backend(plat::cdrom_fake_backend());
    cdaudio_init();
  }
  // The module shuts down while the fake backend is still installed, so that devices it left open
  // are closed through the backend that opened them.
  void TearDown() override {
    cdaudio_shutdown();
    plat::cdrom_set_backend(nullptr);
    plat::cdrom_fake_reset();
  }
};

TEST_F(CdAudio, NoDrivesOnlyAsksForMusic) {
  cdaudio_play();
  EXPECT_EQ(cdaudio_wanted(), 1);
  EXPECT_EQ(cdaudio_playing(), 0);
  cdaudio_stop();
  EXPECT_EQ(cdaudio_wanted(), 0);
}

TEST_F(CdAudio, TwoAudioDiscsBothPlayAndResumeWhereTheyStopped) {
  plat::cdrom_fake_set_drives({{3, {}}, {4, {}}});
  cdaudio_play();
  EXPECT_EQ(cdaudio_playing(), 1);
  plat::cdrom_fake_advance(3, 500);
  plat::cdrom_fake_advance(4, 700);
  cdaudio_stop();
  EXPECT_EQ(cdaudio_playing(), 0);
  EXPECT_TRUE(plat::cdrom_fake_is_open(3)) << "a paused device stays open";
  cdaudio_play();
  // The position is read before the stop, and the second play continues from it on the device
  // still open, so "open" appears once. Each drive keeps its own position: 500 and 700.
  EXPECT_EQ(plat::cdrom_fake_calls(3),
            (Calls{"open", "play track 1", "position 500", "stop", "play from 500"}));
  EXPECT_EQ(plat::cdrom_fake_calls(4),
            (Calls{"open", "play track 1", "position 700", "stop", "play from 700"}));
  // TearDown shuts down once more after this, so a second shutdown must be accepted.
  cdaudio_shutdown();
  EXPECT_FALSE(plat::cdrom_fake_is_open(3));
}

struct DriveCase {
  const char* name;
  plat::CdromFakeDrive drive;
  Calls calls;
};
// Lets a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }
class CdDrive : public CdAudio, public ::testing::WithParamInterface<DriveCase> {};

// A drive that cannot play is closed and skipped, never reported.
TEST_P(CdDrive, IsClosedAndSkipped) {
  plat::cdrom_fake_set_drives({{2, GetParam().drive}});
  cdaudio_play();
  EXPECT_EQ(cdaudio_playing(), 0);
  EXPECT_EQ(cdaudio_wanted(), 1);
  EXPECT_FALSE(plat::cdrom_fake_is_open(2));
  EXPECT_EQ(plat::cdrom_fake_calls(2), GetParam().calls);
}

plat::CdromFakeDrive drive(bool cdrom, bool disc, bool audio, bool fail_query, bool fail_play) {
  plat::CdromFakeDrive d;
  d.cdrom = cdrom;
  d.disc = disc;
  d.first_track_audio = audio;
  d.fail_track_query = fail_query;
  d.fail_play = fail_play;
  return d;
}

// The call lists show how far each drive gets. The first two are never opened, the next two are
// closed before a play, and the last is closed after its play fails.
INSTANTIATE_TEST_SUITE_P(
    Table, CdDrive,
    ::testing::Values(
        DriveCase{"not_a_cdrom", drive(false, true, true, false, false), {}},
        DriveCase{"no_disc", drive(true, false, true, false, false), {}},
        DriveCase{"data_disc", drive(true, true, false, false, false), {"open", "close"}},
        DriveCase{"query_fails", drive(true, true, true, true, false), {"open", "close"}},
        DriveCase{
            "play_fails", drive(true, true, true, false, true), {"open", "play track 1", "close"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CdAudio, FailedPositionClosesTheDevice) {
  plat::CdromFakeDrive d;
  // Without a position there is nothing to resume from, so the device is closed after the stop and
  // the next play opens it again at track 1.
  d.fail_position = true;
  plat::cdrom_fake_set_drives({{5, d}});
  cdaudio_play();
  cdaudio_stop();
  EXPECT_FALSE(plat::cdrom_fake_is_open(5));
  cdaudio_play();
  EXPECT_EQ(plat::cdrom_fake_calls(5),
            (Calls{"open", "play track 1", "stop", "close", "open", "play track 1"}));
}

}  // namespace
