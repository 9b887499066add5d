// Shared by the data-file tests: the hand-typed fixture, the model our writer
// should turn into exactly those bytes, and small file helpers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "QS2/qs2_writer.h"

// A version 6 file with one of everything, typed byte by byte from the layout.
std::vector<uint8_t> qs2_fixture_bytes();
// The same file as a model for our writer.
Qs2Model qs2_fixture_model();
// A small valid model with two meshes, trees, a deeper view hierarchy and
// split visibility cells (for the malformed-file cases).
Qs2Model qs2_small_model();

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> model_bytes(const Qs2Model& model);
