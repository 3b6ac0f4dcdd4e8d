#pragma once
// The descriptions of the closing booking of a year and the opening booking of the next (the
// whole text, case-sensitive). The year-end writes them; an audit file that holds them is read
// as a year closed by the close (periods/closed_check.h), and the close finds a next year's
// opening that stands already by its description.

#include <cstdint>
#include <string>

namespace korvanta::periods {

std::string closing_description(std::int64_t year);
std::string opening_description(std::int64_t year);

}  // namespace korvanta::periods
