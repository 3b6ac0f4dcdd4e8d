/*
 * Builds the ICP listing of one quarter from booked lines and writes it as CSV. icp_listing reads
 * which accounts count as goods or services, then has storage::each_icp_line hand every line to a
 * callback that records a warning, adds the amount to its relation's row, or both. The rows are
 * then sorted and totalled. Sums are kept as Decimal and become text only through amount_text, and
 * an overflow fails the whole listing. icp_csv_text only lays out a finished listing and leaves
 * its warnings out.
 */
#include "vat/icp.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/csv.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "perf/perf.h"
#include "periods/start_month.h"
#include "vat/ob_repository.h"

namespace korvanta::vat {

namespace {

using core::Decimal;

// The member states other than the Netherlands.
constexpr std::array<std::string_view, 26> kIcpCountries{
    "AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "GR", "HU",
    "IE", "IT", "LV", "LT", "LU", "MT", "PL", "PT", "RO", "SK", "SI", "ES", "SE"};

// An exact match, so the caller upper-cases the code first. "NL" is refused, and so is "EL":
// Greece is known here as "GR".
bool icp_country(std::string_view code) {
  return std::find(kIcpCountries.begin(), kIcpCountries.end(), code) != kIcpCountries.end();
}

// Greece files under "EL", every other state under its country code.
std::string_view vat_prefix(std::string_view country) { return country == "GR" ? "EL" : country; }

// A comma-separated account setting: pieces trimmed, empty ones dropped, order and duplicates
// kept.
std::vector<std::string> account_list(std::string_view setting) {
  // " 80003, ,80004" gives "80003" and "80004".
  std::vector<std::string> out;
  for (auto piece : core::split(setting, ',')) {
    std::string account = core::trim(piece);
    if (!account.empty()) out.push_back(std::move(account));
  }
  return out;
}

struct IcpRow {
  std::string country_code, vat_number, relation_name;
  Decimal amount_goods, amount_services;
};

// Removes the space character only; dots, dashes and tabs stay in the text.
std::string without_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

IcpWarning relation_warning(const std::string& relation_id, std::string issue) {
  return IcpWarning{std::nullopt, relation_id, std::move(issue), std::nullopt, std::nullopt};
}

// The CSV quotes the name as RFC 4180 wants (an embedded '"' doubled), so that the file reads
// back to the name; ';' becomes ',' as readers of the file expect.
std::string csv_name(std::string_view name) {
  // The ';' is replaced even though the field is quoted. The name A;B "X" is written as "A,B
  // ""X""".
  std::string text(name);
  std::replace(text.begin(), text.end(), ';', ',');
  std::string out;
  core::append_csv_field(out, text, {.always_quote = true});
  return out;
}

std::string decimal_comma(std::string text) {
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace

// Uses the shared comma formatter and turns its comma back into a point: "12,50" becomes "12.50".
// icp_listing parses these texts again for its totals, so they must stay readable to
// parse_stored_or_zero.
std::string amount_text(const Decimal& d) {
  std::string text = perf::format_decimal_comma(d);
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

core::Result<IcpListing> icp_listing(db::Executor& ex, std::string_view company_id,
                                     std::int32_t year, std::uint8_t quarter) {
  // Must come before kLastDay is indexed with quarter - 1, which a quarter of 0 or 5 would take
  // outside the array.
  if (quarter < 1 || quarter > 4)
    return core::fail(
        core::DomainError::validation(fmt::format("error.invalid_quarter|quarter={}", quarter)));
  const std::vector<std::string> goods =
      account_list(db::get_setting(ex, company_id, "icp_goods_accounts", "80003"));
  const std::vector<std::string> services =
      account_list(db::get_setting(ex, company_id, "icp_services_accounts", ""));

  static constexpr std::array<int, 4> kLastDay{31, 30, 30, 31};
  // Quarter 3 gives months 7 and 9 and, with kLastDay[2], the period 07-01 to 09-30. No quarter
  // ends in February, so leap years play no part.
  const int first_month = 3 * quarter - 2, last_month = 3 * quarter;
  IcpListing listing;
  listing.year = year;
  listing.quarter = quarter;
  listing.period_from = fmt::format("{}-{:02}-01", year, first_month);
  listing.period_to = fmt::format("{}-{:02}-{}", year, last_month, kLastDay[quarter - 1]);
  // Set before the early return, so that a company without any configured account still gets a
  // complete listing with zero totals.
  listing.total_goods = listing.total_services = listing.grand_total = "0.00";
  if (goods.empty() && services.empty()) return listing;

  std::vector<std::string> accounts = goods;
  accounts.insert(accounts.end(), services.begin(), services.end());

  std::unordered_map<std::string, IcpRow> rows;
  // Holds the outcome of the latest addition only, so reading has to end at the first false that
  // on_line returns; a later line that fits would hide the overflow.
  bool fits = true;
  auto on_line = [&](const storage::IcpLine& line) {
    Decimal amount = perf::parse_stored_or_zero(line.amount);
    // Credits count as positive and anything else as negative: a credit of 100.00 and a debit of
    // 30.00 leave 70.00 for the relation.
    if (line.debit_credit != "Credit") amount = -amount;
    if (!line.relation_id) {
      listing.warnings.push_back(IcpWarning{std::string(line.account_id), std::nullopt,
                                            "no_relation", std::nullopt, std::nullopt});
      return true;
    }
    const std::string relation(*line.relation_id);
    std::string country = core::to_upper(line.tax_registration_country.value_or(""));
    if (country.empty()) {
      listing.warnings.push_back(relation_warning(relation, "missing_country"));
      return true;
    }
    // Domestic customers and those outside the listed states are passed over without a warning,
    // since they do not belong in this listing.
    if (!icp_country(country)) return true;
    std::string vat_number = core::to_upper(without_spaces(line.tax_ident.value_or("")));
    if (vat_number.empty()) {
      listing.warnings.push_back(relation_warning(relation, "missing_vat_number"));
      return true;
    }
    const std::string_view prefix = vat_prefix(country);
    // Only the start of the number is compared. A mismatch is reported, but the line goes on to be
    // counted.
    if (!vat_number.starts_with(prefix)) {
      IcpWarning w = relation_warning(relation, "vat_prefix_mismatch");
      w.expected = std::string(prefix);
      w.got = vat_number;
      listing.warnings.push_back(std::move(w));
    }
    // The first line of a relation creates its row; each further line overwrites the descriptive
    // fields and adds to the amounts.
    IcpRow& row = rows[relation];
    row.country_code = std::move(country);
    row.vat_number = std::move(vat_number);
    row.relation_name = std::string(line.relation_name.value_or(""));
    // Goods are looked up first, so an account named in both settings counts as goods and never as
    // services as well.
    const bool is_goods = std::find(goods.begin(), goods.end(), line.account_id) != goods.end();
    fits = perf::accumulate(is_goods ? row.amount_goods : row.amount_services, amount);
    return fits;
  };
  // The listing speaks of the calendar quarter the tax office reads its dates in; a company
  // whose year starts in no quarter's first month keeps the periods of that number.
  storage::QuarterBookings bookings{std::nullopt, year, first_month, last_month};
  if (periods::calendar_quarters_by_date(ex, company_id))
    bookings.dates = {listing.period_from, listing.period_to};
  KORVANTA_CHECK(storage::each_icp_line(ex, company_id, bookings, accounts, on_line));
  if (!fits) return core::fail(perf::amount_overflow());

  for (auto& [relation_id, row] : rows) {
    // Drops a relation only when both sums are zero. Goods of 50.00 against services of -50.00
    // stay in the listing with a total of zero.
    if (row.amount_goods.is_zero() && row.amount_services.is_zero()) continue;
    auto total = perf::add_exact(row.amount_goods, row.amount_services);
    if (!total) return core::fail(perf::amount_overflow());
    listing.items.push_back(IcpItem{relation_id, row.relation_name, row.country_code,
                                    row.vat_number, amount_text(row.amount_goods),
                                    amount_text(row.amount_services), amount_text(*total)});
  }
  // The hash map yields its rows in no fixed order, so the order of the listing comes from here:
  // country code, then name, both compared by bytes.
  std::stable_sort(listing.items.begin(), listing.items.end(),
                   [](const IcpItem& a, const IcpItem& b) {
                     if (a.country_code != b.country_code) return a.country_code < b.country_code;
                     return a.relation_name < b.relation_name;
                   });

  // The totals add the written amounts, so that they equal the sum of the printed lines.
  Decimal total_goods, total_services;
  for (const auto& item : listing.items)
    if (!perf::accumulate(total_goods, perf::parse_stored_or_zero(item.amount_goods)) ||
        !perf::accumulate(total_services, perf::parse_stored_or_zero(item.amount_services)))
      return core::fail(perf::amount_overflow());
  // Added from the two column totals, so the closing line also adds up from left to right.
  auto grand = perf::add_exact(total_goods, total_services);
  if (!grand) return core::fail(perf::amount_overflow());
  listing.total_goods = amount_text(total_goods);
  listing.total_services = amount_text(total_services);
  listing.grand_total = amount_text(*grand);
  return listing;
}

// A listing without items still gives the heading and the TOTAAL line.
std::string icp_csv_text(const IcpListing& listing) {
  std::string out = "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n";
  for (const auto& item : listing.items)
    out += fmt::format("{};{};{};{};{};{}\n", item.country_code, item.vat_number,
                       csv_name(item.relation_name), decimal_comma(item.amount_goods),
                       decimal_comma(item.amount_services), decimal_comma(item.total));
  // The two empty fields stand for the VAT number and the name, which keeps the totals under their
  // own columns.
  out += fmt::format("TOTAAL;;;{};{};{}\n", decimal_comma(listing.total_goods),
                     decimal_comma(listing.total_services), decimal_comma(listing.grand_total));
  return out;
}

}  // namespace korvanta::vat
