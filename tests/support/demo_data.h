// The demo data for tests: what the data builder (tools/mkdemo) writes into
// a folder. The builder runs once per test program; each later call copies
// its output, with the files' times (an optimised file is current when it is
// newer than its model).
#pragma once
#include <gtest/gtest.h>

#include <string>

// Writes the demo data into `folder` with the builder at `mkdemo` (the test
// program's RVA2_MKDEMO_PATH). A failure says how the builder ended, with
// its error output, or which file could not be copied.
::testing::AssertionResult write_demo_data(const char* mkdemo, const std::string& folder);
