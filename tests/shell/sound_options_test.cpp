// The audio page's commands: the mixer lines' volumes shown as 0..100 and
// written back from the page, and the sound switch while sound is off for
// the run.
#include "shell/sound_options.h"

#include "Sound/sound.h"
#include "platform/mixer_line.h"
#include "shell/named_functions.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Runs the commands against one fake mixer device whose lines start at the full 65535. Both sound
// switches are set to known values first, because they are globals that outlast a test.
class SoundOptionsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    saved_disabled_ = sound_disabled;
    sound_disabled = 0;
    sound_options_enabled = 1;
    plat::mixer_line_fake_set_devices({plat::MixerLineFakeDevice{{1, 1, 1}, 65535}});
    plat::mixer_line_set_backend(plat::mixer_line_fake_backend());
  }
  void TearDown() override {
    plat::mixer_line_set_backend(nullptr);
    sound_disabled = saved_disabled_;
    sound_options_enabled = 1;
    ShellFixture::TearDown();
  }
  // Returns -1 for a missing key, which no volume in 0..100 can be mistaken for.
  float volume(const char* key) {
    store_push_section(store(), "sound options");
    const float v = store_get_float(store(), key, -1.0f);
    store_pop_section(store());
    return v;
  }
  int saved_disabled_ = 0;
};

TEST_F(SoundOptionsTest, TheMixersVolumesShowAsPercentAndThePageWritesThemBack) {
  MenuSource src = pages({"OptionsAudio"});
  src.pages[0].controls.push_back(fixture_control(kControlImage, "picSoundOnOff"));
  src.pages[0].buttons.push_back(fixture_button(kButtonPlain, "pbSoundOnOff", {"picSoundOnOff"}));
  load(src);
  named_command("setup_sound_options")();
  // The device's 65535 is the top of its range and so shows as 100.
  EXPECT_FLOAT_EQ(volume("speaker volume"), 100.0f);
  EXPECT_FLOAT_EQ(volume("sound fx volume"), 100.0f);
  EXPECT_FLOAT_EQ(volume("music volume"), 100.0f);

  store_push_section(store(), "sound options");
  store_set_float(store(), "speaker volume", 50.0f);
  store_set_float(store(), "sound fx volume", 0.0f);
  store_set_float(store(), "music volume", 150.0f);  // beyond the page's range
  store_pop_section(store());
  named_command("update_sound_options")();
  using plat::MixerLine;
  // Half of 65535 is 32767.5, and the fraction is dropped.
  EXPECT_EQ(plat::mixer_line_fake_volume(0, MixerLine::Speakers, 0), 32767u);
  EXPECT_EQ(plat::mixer_line_fake_volume(0, MixerLine::WaveOut, 0), 0u);
  // The 150 is held to 100 and gives the full 65535, not a value beyond the line's range.
  EXPECT_EQ(plat::mixer_line_fake_volume(0, MixerLine::CompactDisc, 0), 65535u);
}

// Toggles while sound is off for the run, then lifts that state to see what the store holds. Had
// the toggle written anything, the last reading of option 0 would be 0 instead of the default 1.
TEST_F(SoundOptionsTest, WithSoundOffForTheRunTheSwitchReadsOffAndStaysPut) {
  sound_options_enabled = 0;
  EXPECT_EQ(get_sound_option(0), 0);
  named_command("toggle_sound_on_off")();
  sound_options_enabled = 1;
  // The game store was not touched: the default still reads on.
  EXPECT_EQ(get_sound_option(0), 1);
  // An option number the function does not know stops the program and is named in the message.
  EXPECT_FATAL(get_sound_option(5), "get_sound_option() invalid param 5");
}

}  // namespace
