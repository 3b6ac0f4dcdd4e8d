#pragma once
// The ICP listing: the quarter's intra-community supplies of goods and services per customer
// relation in another member state, with the lines that could not be used as warnings, and
// the same listing as a semicolon-separated file.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "vat/answer_records.h"

namespace korvanta::vat {

// vat::icp_listing. A quarter outside 1..4 is the Validation error
// "error.invalid_quarter|quarter={}" before anything is read.
core::Result<IcpListing> icp_listing(db::Executor& ex, std::string_view company_id,
                                     std::int32_t year, std::uint8_t quarter);

// The listing as the CSV file: header, one line per item, the TOTAAL line.
std::string icp_csv_text(const IcpListing& listing);

// "." decimal point, exactly two decimals cut off (not rounded), "-" when negative.
std::string amount_text(const core::Decimal& d);

}  // namespace korvanta::vat
