/*
 * Builds the menu sources that the shell tests write, load and spoil. The small helpers make
 * single controls and buttons, fixture_every_record assembles them into two linked pages, and
 * fixture_bytes runs a source through the writer. Tests refer to the result by position, so the
 * order in which controls, buttons and script calls are added matters as much as their values.
 */
#include "tests/shell/menu_fixture.h"

#include <gtest/gtest.h>

MenuSourceControl fixture_control(uint32_t type, const std::string& name, FractionRect rect) {
  MenuSourceControl c;
  c.type = type;
  c.name = name;
  c.rect = rect;
  return c;
}

MenuSourceButton fixture_button(uint32_t kind, const std::string& name,
                                std::vector<std::string> controls) {
  MenuSourceButton b;
  b.kind = kind;
  b.name = name;
  b.controls = std::move(controls);
  // A plain button without a hotkey is refused by the reader, and the writer wants capitals, so
  // each one starts with a valid key that callers may replace.
  if (kind == kButtonPlain) b.fields.texts[0] = "Q";
  return b;
}

MenuSource fixture_every_record() {
  MenuSource src;
  src.version = 17;
  src.title = "every record";
  src.folders = {"shell\\textures\\", "shell\\sounds\\", "shell\\fonts\\", "shell\\"};
  MenuSourcePage main;
  main.name = "Main";
  main.background = {"Back"};
  main.script.pop_page();
  // Adding one control per type in order makes a control's position on Main equal to its type.
  for (uint32_t type = 0; type < kControlTypeCount; ++type) {
    MenuSourceControl c = fixture_control(type, "c" + std::to_string(type));
    // The writer requires a slider to be followed by its knob under the same name.
    if (type == kControlSlider || type == kControlSliderKnob) c.name = "volume";
    c.fields.texts = {"t0", "t1", "t2"};
    c.fields.words = {type, 2, 3};
    for (size_t i = 0; i < c.fields.floats.size(); ++i) c.fields.floats[i] = float(i) / 8;
    c.skipped = type * 3;
    main.controls.push_back(c);
  }
  MenuSourceButton plain = fixture_button(kButtonPlain, "bPlain", {"c0", "c1"});
  plain.focus = 2;
  plain.press_sound = "press.wav";
  plain.hover_sound = "hover.wav";
  plain.fields.words = {3, 1, 0};  // slide from the top, auto-repeat
  // Tests read the first words of this script by position, so new calls belong further down.
  plain.script.replace_page("Back")
      .set_section("sec")
      .set_int("key", -5)
      .enable_button("bEdit", 0)
      .pop_page()
      .next_page("sequence", "Back")
      .add("key", 5, 10)
      .subtract("key", 1, 0)
      .set_text("key", "a text")
      .race("quick race", "Main")
      .group_section("group")
      .cycle_forward("group", "list", "key")
      .cycle_back("group", "list", "key")
      .group_next("group")
      .group_prev("group")
      .push_page("Back")
      .command("quit_game")
      .goto_page("sequence", "Back", "Main")
      .frame_function("sif_next_lap_record_class")
      .movie("intro.avi")
      .camera("c2", 0.5f, -1.0f, 2.25f)
      .highlight_part(4)
      .repair("engine", "100")
      .back_to("main")
      .repush();
  MenuSourceButton pair = fixture_button(kButtonPair, "bPair", {"c3"});
  pair.first = "bPlain";
  pair.second = "Back.bBack";
  MenuSourceButton edit = fixture_button(kButtonEditBox, "bEdit", {"c5"});
  edit.focus = 1;
  edit.fields.words = {20, 1, 0};
  edit.fields.texts = {"section", "key", "save_slot_focus"};
  edit.script.command("ifClearInput");
  // The same name twice on purpose: the first stands for the knob, the second for the slider.
  MenuSourceButton bar = fixture_button(kButtonSliderBar, "bBar", {"volume", "volume"});
  bar.fields.texts = {"group", "key", ""};
  bar.fields.floats[0] = 0;
  bar.fields.floats[1] = 1;
  bar.script.command("update_sound_options");
  main.buttons = {plain, pair, edit, bar};

  MenuSourcePage back;
  back.name = "Back";
  back.controls.push_back(fixture_control(kControlImage, "backdrop", {0, 0, 1, 1}));
  MenuSourceButton b = fixture_button(kButtonPlain, "bBack", {"backdrop"});
  b.fields.texts[0] = "B";
  b.script.pop_page();
  back.buttons.push_back(b);
  src.pages = {main, back};
  return src;
}

std::vector<uint8_t> fixture_bytes(const MenuSource& source) {
  std::vector<uint8_t> bytes;
  std::string error;
  // On a refusal the test is marked failed, but the caller still receives the bytes and carries
  // on.
  EXPECT_TRUE(menu_writer_write(source, &bytes, &error)) << error;
  return bytes;
}
