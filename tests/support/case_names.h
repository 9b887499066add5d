// Names of parameterised test cases. CTest registers every case by the name
// and the printed parameter that GoogleTest lists, so both must be plain
// identifiers that do not change between builds: no pointer bytes, no
// spaces, quotes, ';' or a trailing backslash. A table names its cases
// with `case_name` (a `name` field) or `case_text` (made from a `text`
// field and the case's index), and its case type gets a PrintTo that prints
// the same name.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

// Names a case after its `name` field.
struct CaseName {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& param_info) const {
    return param_info.param.name;
  }
};
inline constexpr CaseName case_name{};

// The text's letters and digits, every other run of characters turned into
// one '_' ("x" when nothing is left).
inline std::string case_identifier(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch)))
      out += ch;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "x" : out;
}

// A table's generator: "c<index>_<identifier>", unique whatever the texts.
struct CaseText {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& param_info) const {
    return "c" + std::to_string(param_info.index) + "_" + case_identifier(param_info.param.text);
  }
};
inline constexpr CaseText case_text{};
