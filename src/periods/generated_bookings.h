#pragma once
// The descriptions of the closing booking of a year and the opening booking of the next (the
// whole text, case-sensitive). The year-end writes them, and an audit file that holds them is
// read as a year closed by the close (periods/closed_check.h). No stored booking is looked for
// by them: the close's own bookings are the ones its row names.

#include <cstdint>
#include <string>

namespace korvanta::periods {

std::string closing_description(std::int64_t year);
std::string opening_description(std::int64_t year);

}  // namespace korvanta::periods
