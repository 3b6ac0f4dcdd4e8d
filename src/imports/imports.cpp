/*
 * Turns rows of a CSV table into relations, VAT codes, exchange rates and currencies. Each public
 * function hands run_import a plan: the column table, the text for absent columns, a decide
 * function and a write function. The decide function reads cells through RowCells, by an enum
 * whose order matches the column table, and returns a record, nothing for a row to skip, or a
 * message. It touches no database, so a dry run goes through the same checks but cannot foresee a
 * row the database would refuse. Company ids are unknown to it and are filled in just before the
 * write.
 */
#include "imports/imports.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"
#include "imports/frame.h"
#include "imports/import_repository.h"

namespace korvanta::imports {

namespace {

std::optional<std::string> unless_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::string or_default(std::string s, std::string_view fallback) {
  return s.empty() ? std::string(fallback) : s;
}

// Digits with at most one decimal point or comma between digits ("21", "21,0", "1.0850"); the
// number it means, or none. Signs, exponents and thousands separators are not read.
std::optional<core::Decimal> read_plain_decimal(std::string_view text) {
  std::string normal;
  bool separator = false, digit_before = false, digit_after = false;
  // Rewrites the text with a point while noting digits on both sides: "21,0" becomes 21.0, whereas
  // "21,5,0" stops at its second comma because separator is already set.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      (separator ? digit_after : digit_before) = true;
      normal += c;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
      normal += '.';
    } else {
      return std::nullopt;
    }
  }
  // Refuses empty text as well as ",5" and "5,", which lack digits on one side.
  if (!digit_before || (separator && !digit_after)) return std::nullopt;
  auto d = core::Decimal::parse(normal);
  if (!d) return std::nullopt;
  return *d;
}

// "YYYY-MM-DD" of a day that exists.
bool is_calendar_date(std::string_view s) {
  // The length is tested first, so that the fixed positions read below all exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int y = 0, m = 0, d = 0;
  auto num = [&](std::size_t at, std::size_t n, int& out) {
    auto r = std::from_chars(s.data() + at, s.data() + at + n, out);
    return r.ec == std::errc() && r.ptr == s.data() + at + n;
  };
  // from_chars accepts a minus sign, so without this test "2024--1-05" would reach the casts below
  // with month -1.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (s[i] < '0' || s[i] > '9') return false;
  return num(0, 4, y) && num(5, 2, m) && num(8, 2, d) &&
         core::Date::from_ymd(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

// An optional "+" or "-" and decimal digits that fit a signed 64-bit number; 2 otherwise.
std::int64_t decimals_or_two(std::string_view s) {
  // from_chars reads no leading plus, so it is taken off here; "+-1" must stop at once, as the
  // rest would read as -1.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return 2;  // one sign only
  }
  if (s.empty() || s.front() == '+') return 2;
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text such as "3x" and numbers too large for 64 bits fall back to 2, while "-1" passes
  // and stays -1.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 2;
  return v;
}

// An empty cell counts as active, and so does an absent column; a word outside the list, such as
// "nee" or "x", means inactive.
bool active_flag(const std::string& s) {
  std::string v = core::to_lower(s);
  return v.empty() || v == "1" || v == "ja" || v == "yes" || v == "true";
}

// ---- relations

enum RelationCol { kRelId, kRelNaam, kRelContact, kRelTelefoon, kRelEmail, kRelWebsite, kRelKvk,
                   kRelBtwLand, kRelBtwNummer, kRelStraat, kRelPostcode, kRelPlaats, kRelLand };
// Same order as RelationCol, since an enum value is the index into this table; a new column goes
// to the same place in both.
constexpr std::array<Column, 13> kRelationColumns{{
    {"id", true}, {"naam", true}, {"contact"}, {"telefoon"}, {"email"}, {"website"}, {"kvk"},
    {"btw_land"}, {"btw_nummer"}, {"straat"}, {"postcode"}, {"plaats"}, {"land"}}};

// A row without an id is skipped even when it has a name, as there is no key to store it under.
RowDecision<RelationRow> decide_relation(const RowCells& c) {
  std::string id = c.trimmed(kRelId);
  if (id.empty()) return std::nullopt;
  std::string name = c.trimmed(kRelNaam);
  if (name.empty()) return std::unexpected(fmt::format("relatie {}: naam is verplicht", id));
  // Filled by position, so the order must follow RelationRow. The first field, company_id, stays
  // empty until import_relations sets it; street, postal code and city keep their outer blanks.
  return RelationRow{{},
                     std::move(id),
                     std::move(name),
                     unless_empty(c.trimmed(kRelContact)),
                     unless_empty(c.trimmed(kRelTelefoon)),
                     unless_empty(c.trimmed(kRelEmail)),
                     unless_empty(c.trimmed(kRelWebsite)),
                     unless_empty(c.trimmed(kRelKvk)),
                     or_default(c.trimmed(kRelBtwLand), "NL"),
                     unless_empty(c.trimmed(kRelBtwNummer)),
                     std::string(c.raw(kRelStraat)),
                     std::string(c.raw(kRelPostcode)),
                     std::string(c.raw(kRelPlaats)),
                     or_default(c.trimmed(kRelLand), "NL")};
}

// ---- VAT codes

enum VatCol { kVatCode, kVatOmschrijving, kVatPercentage, kVatTeBetalen, kVatTeVorderen };
constexpr std::array<Column, 5> kVatColumns{{{"code", true}, {"omschrijving", true},
                                             {"percentage", true}, {"rekening_te_betalen"},
                                             {"rekening_te_vorderen"}}};

// Checks run in a fixed order and the first failure gives the message: a row with both description
// and percentage empty reports the description only.
RowDecision<VatCodeRow> decide_vat_code(const RowCells& c) {
  std::string code = c.trimmed(kVatCode);
  if (code.empty()) return std::nullopt;
  std::string description = c.trimmed(kVatOmschrijving);
  if (description.empty())
    return std::unexpected(fmt::format("BTW-code {}: omschrijving leeg", code));
  std::string percentage = c.trimmed(kVatPercentage);
  if (percentage.empty()) return std::unexpected(fmt::format("BTW-code {}: percentage leeg", code));
  auto rate = read_plain_decimal(percentage);
  // 100 itself is allowed and 100,01 is not. No test for a negative number is needed, because
  // read_plain_decimal takes no sign.
  if (!rate || *rate > core::Decimal(100))
    return std::unexpected(fmt::format("BTW-code {}: percentage ongeldig: {}", code, percentage));
  return VatCodeRow{{},
                    std::move(code),
                    std::move(description),
                    rate->to_string(),
                    unless_empty(c.trimmed(kVatTeBetalen)),
                    unless_empty(c.trimmed(kVatTeVorderen))};
}

// ---- exchange rates

enum RateCol { kRateDatum, kRateVan, kRateNaar, kRateKoers };
constexpr std::array<Column, 4> kRateColumns{
    {{"datum", true}, {"van", true}, {"naar", true}, {"koers", true}}};

RowDecision<ExchangeRateRow> decide_exchange_rate(const RowCells& c) {
  ExchangeRateRow r{c.trimmed(kRateDatum), c.trimmed(kRateVan), c.trimmed(kRateNaar),
                    c.trimmed(kRateKoers)};
  // Only a row that lacks both date and source currency is skipped: ";;EUR;1" is, but
  // "2024-02-01;USD;;1" is refused below.
  if (r.date.empty() && r.from_currency.empty()) return std::nullopt;
  if (r.date.empty() || r.from_currency.empty() || r.to_currency.empty() || r.rate.empty())
    return std::unexpected(std::string("datum/van/naar/koers leeg"));
  if (!is_calendar_date(r.date)) return std::unexpected("datum ongeldig: " + r.date);
  auto rate = read_plain_decimal(r.rate);
  // With signs ruled out, testing for zero is enough to require a rate above 0.
  if (!rate || rate->is_zero()) return std::unexpected("koers ongeldig: " + r.rate);
  r.rate = rate->to_string();
  return r;
}

// ---- currencies

enum CurrencyCol { kCurCode, kCurNaam, kCurSymbool, kCurDecimalen, kCurActief };
constexpr std::array<Column, 5> kCurrencyColumns{
    {{"code", true}, {"naam", true}, {"symbool"}, {"decimalen"}, {"actief"}}};

RowDecision<CurrencyRow> decide_currency(const RowCells& c) {
  std::string code = c.trimmed(kCurCode);
  if (code.empty()) return std::nullopt;
  std::string name = c.trimmed(kCurNaam);
  if (name.empty()) return std::unexpected(fmt::format("valuta {}: naam leeg", code));
  return CurrencyRow{std::move(code), std::move(name), std::string(c.raw(kCurSymbool)),
                     decimals_or_two(c.trimmed(kCurDecimalen)),
                     active_flag(c.trimmed(kCurActief))};
}

}  // namespace

core::Result<ImportResult> import_relations(db::Executor& ex, std::string_view company_id,
                                            const CsvTable& table, bool dry_run) {
  // Lives until run_import returns, so the write lambda can hold it by reference.
  const std::string company(company_id);
  return run_import<RelationRow>(
      ex, table,
      {kRelationColumns, "error.csv_missing_required_columns|cols=id naam", decide_relation,
       [&company](db::Executor& e, const RelationRow& row) {
         RelationRow r = row;
         r.company_id = company;
         return storage::upsert_relation(e, r);
       }},
      dry_run);
}

core::Result<ImportResult> import_vat_codes(db::Executor& ex, std::string_view company_id,
                                            const CsvTable& table, bool dry_run) {
  const std::string company(company_id);
  return run_import<VatCodeRow>(
      ex, table,
      {kVatColumns, "error.csv_missing_required_columns|cols=code omschrijving percentage",
       decide_vat_code,
       [&company](db::Executor& e, const VatCodeRow& row) {
         VatCodeRow v = row;
         v.company_id = company;
         return storage::upsert_vat_code(e, v);
       }},
      dry_run);
}

core::Result<ImportResult> import_exchange_rates(db::Executor& ex, const CsvTable& table,
                                                 bool dry_run) {
  // These rows belong to no company, so the storage function serves as the write step directly.
  return run_import<ExchangeRateRow>(
      ex, table,
      {kRateColumns, "error.csv_missing_required_columns|cols=datum van naar koers",
       decide_exchange_rate, storage::upsert_exchange_rate},
      dry_run);
}

core::Result<ImportResult> import_currencies(db::Executor& ex, const CsvTable& table,
                                             bool dry_run) {
  return run_import<CurrencyRow>(
      ex, table,
      {kCurrencyColumns, "error.csv_missing_required_columns|cols=code naam", decide_currency,
       storage::upsert_currency},
      dry_run);
}

}  // namespace korvanta::imports
