/*
 * Puts the year into two fixed texts as plain decimal digits, so 2025 gives "Opening balance
 * 2025".
 */
#include "periods/generated_bookings.h"

#include <fmt/format.h>

namespace korvanta::periods {

std::string closing_description(std::int64_t year) {
  return fmt::format("Year-end closing {} - result to equity", year);
}
std::string opening_description(std::int64_t year) {
  return fmt::format("Opening balance {}", year);
}

}  // namespace korvanta::periods
