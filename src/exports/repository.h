#pragma once
// What the exports read: the master-data lists, the company's row, its tables as stored and
// its documents. A failed read is a Storage error whose text names what was being read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/blob_reader.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::ledger {
struct LedgerAccount;
}

namespace korvanta::exports::storage {

// Every row of a master-data list ("relations", "vat-codes", "templates", "exchange-rates",
// "currencies", "periods"), its columns in the order of the list's header, handed to `on_row`
// while the statement steps. NotFound "List" for any other name.
core::Status each_list_row(db::Executor& ex, std::string_view list, std::string_view company_id,
                           const db::RowHandler& on_row);

// The companies row as the full export writes it; a value that is NULL or no text is none.
struct CompanyFacts {
  std::optional<std::string> id, name, tax_ident, tax_registration_country, street, city,
      postal_code, country, created_at;
};
core::Result<std::optional<CompanyFacts>> company_facts(db::Executor& ex,
                                                        std::string_view company_id);

// (name, declared type) of each column of one of the full export's tables.
core::Result<std::vector<std::pair<std::string, std::string>>> table_columns(
    db::Executor& ex, std::string_view table);

// The company's rows of a table in rowid order, each as one JSON object with the given columns
// (a secret setting's value as null), handed to `on_row` while the statement steps.
using TableRowHandler = std::function<core::Status(std::string_view object)>;
core::Status each_table_row(db::Executor& ex, std::string_view table,
                            const std::vector<std::string>& columns, std::string_view company_id,
                            const TableRowHandler& on_row);

// A stored document while its row is read: the views hold until the handler returns. A
// document not kept as a file has its bytes in the row, read through document_bytes while the
// row is read; none when the row holds none.
struct DocumentView {
  std::optional<std::string> key;  // what its archive name begins with; none without an id
  std::string_view file_name;
  std::optional<std::int64_t> row_id;
  std::optional<std::string_view> storage_path;
};
using DocumentHandler = std::function<void(const DocumentView&)>;
// Every document of the company by upload time, keyed by its id.
core::Status each_company_document(db::Executor& ex, std::string_view company_id,
                                   const DocumentHandler& on_document);
// The documents of the year's posted bookings by booking, then upload time, keyed by the
// booking's id.
core::Status each_year_document(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year, const DocumentHandler& on_document);

// The bytes of the document in row `row_id`, read in pieces; Storage "document bytes: {}" when
// the row holds neither a blob nor a text, or is gone.
core::Result<db::BlobReader> document_bytes(db::Executor& ex, std::int64_t row_id);

// The number of the year's bookings.
core::Result<std::int64_t> count_bookings(db::Executor& ex, std::string_view company_id,
                                          std::int32_t fiscal_year);
// The company's ledger accounts by id.
core::Result<std::vector<ledger::LedgerAccount>> ledger_accounts(db::Executor& ex,
                                                                 std::string_view company_id);

}  // namespace korvanta::exports::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<exports::storage::CompanyFacts> = db::row(
    db::tolerant(&exports::storage::CompanyFacts::id, "id"),
    db::tolerant(&exports::storage::CompanyFacts::name, "name"),
    db::tolerant(&exports::storage::CompanyFacts::tax_ident, "tax_ident"),
    db::tolerant(&exports::storage::CompanyFacts::tax_registration_country,
                 "tax_registration_country"),
    db::tolerant(&exports::storage::CompanyFacts::street, "street"),
    db::tolerant(&exports::storage::CompanyFacts::city, "city"),
    db::tolerant(&exports::storage::CompanyFacts::postal_code, "postal_code"),
    db::tolerant(&exports::storage::CompanyFacts::country, "country"),
    db::tolerant(&exports::storage::CompanyFacts::created_at, "created_at"));
}  // namespace korvanta
