#pragma once
// Where the checkout and the build are. Only the generated paths.cpp knows them, so that test
// files compile alike in every clone and hit the compiler cache there.

#include <filesystem>

namespace korvanta::testing {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();
// The built server executable (build/korvanta).
std::filesystem::path server_executable();

}  // namespace korvanta::testing
