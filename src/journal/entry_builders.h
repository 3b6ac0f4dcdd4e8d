#pragma once
// Bookings made from simple inputs: a quick income or expense, a batch row, an imported entry.
// Pure conversions; storing them, filed by their date in the company's own periods, is the
// booking service's work (journal::create_filed_transaction).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "journal/booking_records.h"
#include "journal/transaction.h"
#include "json/record.h"

namespace korvanta::journal {

struct VatSplit {
  core::Decimal vat, net;
};
// VAT = gross × rate ÷ (100 + rate) and net = gross − VAT, both rounded half to even to two
// decimals; rate 0 leaves the gross amount untouched. None when the arithmetic overflows.
std::optional<VatSplit> split_vat(const core::Decimal& gross, std::uint8_t rate);

// The quick booking of an income or expense; `vat_account` none: no VAT line.
struct QuickBookInput {
  std::string company_id;
  bool income = false;
  core::Decimal gross;
  VatSplit split;
  core::Date date;
  std::optional<std::string> description;
  std::string category_account_id, payment_account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> vat_account;
};
Transaction quick_book_transaction(const QuickBookInput& in);

// One batch row as a booking, or the row's error text.
std::expected<Transaction, std::string> batch_row_to_transaction(std::string_view company_id,
                                                                 const BatchRow& row);

// A fault of an imported batch: the entry, the line where it applies, the text.
struct ImportError {
  std::uint64_t entry_index = 0;
  std::optional<std::uint64_t> line_index;
  std::string message;
  bool operator==(const ImportError&) const = default;
};

// The entries that passed the checks, each with its position in the request, and the faults
// found, in the order found.
struct PreparedImport {
  std::vector<std::pair<std::size_t, Transaction>> entries;
  std::vector<ImportError> errors;
};
PreparedImport prepare_import(std::string_view company_id, const std::vector<ImportEntry>& entries);
// The distinct accounts the prepared entries use, in first use.
std::vector<std::string> import_accounts(const PreparedImport& p);
// Adds a fault for every prepared line whose account is not among `existing`.
void check_import_accounts(PreparedImport& p, const std::unordered_set<std::string>& existing);

}  // namespace korvanta::journal

namespace korvanta {
template <>
inline constexpr auto json::schema<journal::ImportError> = json::record(
    "ImportError", json::req(&journal::ImportError::entry_index, "entry_index"),
    json::opt(&journal::ImportError::line_index, "line_index").omit(),
    json::req(&journal::ImportError::message, "message"));
}  // namespace korvanta
