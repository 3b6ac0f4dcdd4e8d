#include "exports/csv_lists.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvanta::exports {

namespace {

enum class Kind { Text, Integer, Flag, LineCount };

struct Column {
  Kind kind = Kind::Text;
  std::int64_t fallback = 0;  // Integer and Flag: the value when the stored one is no integer
};

struct ListSpec {
  std::string_view path, file_name, error_tag, header, sql;
  bool per_company;
  std::vector<Column> columns;
};

const Column T{};
const std::vector<ListSpec>& lists() {
  static const std::vector<ListSpec> kLists = {
      {"relations", "relaties.csv", "relations",
       "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land",
       "SELECT id, name, contact, telephone, email, website, commerce_nr, "
       "tax_registration_country, tax_ident, street_address_street, street_address_postal_code, "
       "street_address_city, street_address_country FROM relations WHERE company_id = ?1 ORDER "
       "BY id",
       true, std::vector<Column>(13, T)},
      {"vat-codes", "btw-codes.csv", "vat_codes",
       "code;omschrijving;percentage;rekening_te_betalen;rekening_te_vorderen",
       "SELECT id, description, rate, to_pay_account_id, to_claim_account_id FROM vat_codes "
       "WHERE company_id = ?1 ORDER BY id",
       true, std::vector<Column>(5, T)},
      {"templates", "sjablonen.csv", "templates",
       "id;naam;omschrijving;dagboek;aantal_regels;terugkerend;interval;laatste_gebruik",
       "SELECT id, name, description, journal_id, lines, is_recurring, recurrence_interval, "
       "last_used FROM booking_templates WHERE company_id = ?1 ORDER BY name",
       true, {T, T, T, T, {Kind::LineCount}, {Kind::Flag, 0}, T, T}},
      {"exchange-rates", "wisselkoersen.csv", "exchange_rates", "datum;van;naar;koers",
       "SELECT date, from_currency, to_currency, rate FROM exchange_rates ORDER BY date DESC, "
       "from_currency",
       false, std::vector<Column>(4, T)},
      {"currencies", "valuta.csv", "currencies", "code;naam;symbool;decimalen;actief",
       "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code", false,
       {T, T, T, {Kind::Integer, 2}, {Kind::Flag, 0}}},
      {"periods", "periodes.csv", "periods",
       "boekjaar;periode;omschrijving;begindatum;einddatum;status",
       "SELECT fiscal_year, period_number, description, start_date, end_date, status FROM "
       "fiscal_periods WHERE company_id = ?1 ORDER BY fiscal_year DESC, period_number",
       true, {{Kind::Integer, 0}, {Kind::Integer, 0}, T, T, T, T}},
  };
  return kLists;
}

}  // namespace

std::string csv_field(std::string_view value) {
  if (value.find_first_of(";\"\n\r") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::size_t template_line_count(std::string_view lines_json) {
  auto v = nlohmann::json::parse(lines_json, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return 0;
  return v.size();
}

core::Result<CsvList> csv_list(db::Executor& ex, std::string_view list,
                               std::string_view company_id) {
  const ListSpec* spec = nullptr;
  for (const auto& l : lists())
    if (l.path == list) spec = &l;
  if (!spec) return core::fail(core::DomainError::not_found("List", std::string(list)));
  CsvList out{std::string(spec->file_name), std::string(spec->header) + "\n"};
  const db::Param company[] = {db::Param(company_id)};
  const std::span<const db::Param> params(company, spec->per_company ? 1 : 0);
  auto ok = ex.each_row(spec->sql, params, [&](const db::RowView& row) {
    std::string line;
    for (std::size_t i = 0; i < spec->columns.size(); ++i) {
      const int c = static_cast<int>(i);
      const Column& col = spec->columns[i];
      if (i) line += ';';
      const bool integer = row.type(c) == db::RowView::Type::Integer;
      switch (col.kind) {
        case Kind::Text:
          // A stored value that is no text (NULL, a number, a blob) gives an empty field.
          if (row.type(c) == db::RowView::Type::Text) line += csv_field(row.text(c));
          break;
        case Kind::Integer:
          line += std::to_string(integer ? row.i64(c) : col.fallback);
          break;
        case Kind::Flag:
          line += (integer ? row.i64(c) : col.fallback) != 0 ? "ja" : "nee";
          break;
        case Kind::LineCount:
          line += std::to_string(
              template_line_count(row.type(c) == db::RowView::Type::Text ? row.text(c) : ""));
          break;
      }
    }
    out.body += line;
    out.body += '\n';
    return true;
  });
  if (!ok)
    return core::fail(
        core::DomainError::storage(fmt::format("{}: {}", spec->error_tag, ok.error().text())));
  return out;
}

}  // namespace korvanta::exports
