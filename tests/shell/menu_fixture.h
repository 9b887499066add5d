// Menus for the shell tests, built with our menu writer.
#pragma once
#include <string>
#include <vector>

#include "shell/menu_writer.h"

// A control of a type with its rectangle; fields set by the caller.
MenuSourceControl fixture_control(uint32_t type, const std::string& name,
                                  FractionRect rect = {0.1f, 0.1f, 0.3f, 0.2f});
MenuSourceButton fixture_button(uint32_t kind, const std::string& name,
                                std::vector<std::string> controls);

// Two pages holding every control type, every button kind and every opcode:
// "Main" (background "Back") and "Back".
MenuSource fixture_every_record();

// Bytes of a source the writer accepts (the test fails otherwise).
std::vector<uint8_t> fixture_bytes(const MenuSource& source);
