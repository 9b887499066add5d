// A key script (tests/rva2/key_script_shim.cpp) built in order: each key
// some polls after the one before (the road's own pace, or `after`), each
// wait holding the count right after the last key until its page shows,
// its gate opens or its state comes. The script separates its steps by
// blanks, so a typed text has none.
#pragma once
#include <string>

class KeySteps {
 public:
  explicit KeySteps(long pace) : pace_(pace) {}
  KeySteps& press(const std::string& what, long after = -1) {
    at_ += after < 0 ? pace_ : after;
    return step(what);
  }
  KeySteps& type(const std::string& text) {
    for (char c : text) press(std::string(1, c));
    return *this;
  }
  // Any of the script's holds: "page:NAME", "race", "frames:K", ...
  KeySteps& wait(const std::string& what) { return step(what); }
  KeySteps& page(const std::string& name) { return step("page:" + name); }
  KeySteps& gate() { return step("gate"); }
  // The K-th gate (from 2): its file is the gate's name with K after it.
  KeySteps& gate(int k) { return step("gate" + std::to_string(k)); }
  KeySteps& box() { return step("box"); }
  // A click with the pointer moved to `x`, `y` first and left there.
  KeySteps& click_at(int x, int y) {
    return press("at:" + std::to_string(x) + "," + std::to_string(y)).press("click", 40);
  }
  const std::string& text() const { return text_; }

 private:
  KeySteps& step(const std::string& what) {
    text_ += (text_.empty() ? "" : " ") + std::to_string(at_) + ":" + what;
    return *this;
  }
  long pace_;
  long at_ = 0;
  std::string text_;
};
