#pragma once
// The descriptions by which the closing booking of a year and the opening booking of the next
// are written and found again (the whole text, case-sensitive). The year-end writes them and the
// annual report finds the closing booking by them.

#include <cstdint>
#include <string>

namespace korvanta::periods {

std::string closing_description(std::int64_t year);
std::string opening_description(std::int64_t year);

}  // namespace korvanta::periods
