#include "vat/worksheet.h"

#include <array>
#include <optional>
#include <unordered_set>

#include "db/settings_store.h"
#include "perf/perf.h"
#include "vat/margin_vat.h"
#include "vat/ob_repository.h"

namespace korvanta::vat {

namespace {

using core::Decimal;

// The catalogue of keys: the member each feeds, whether it counts credit-positive ("minus the
// box sum") and the box's own words on the return. rc and afdracht take the full sums and stand
// apart. The bases of 2a, 4a and 4b are purchases, booked on the debit side, so they count
// debit-positive; the VAT reverse-charged to us in 2a, 4a and 4b is a debt, credit-positive.
struct BoxKey {
  std::string_view key;
  Decimal ObWorksheet::*member;
  bool credit_positive;
  std::string_view label;
};
constexpr std::array<BoxKey, 18> kBoxes{{
    {"r1a_revenue", &ObWorksheet::r1a_rev, true, "1a Leveringen/diensten belast met hoog tarief"},
    {"r1a_vat", &ObWorksheet::r1a_vat, true, "1a Omzetbelasting hoog tarief"},
    {"r1b_revenue", &ObWorksheet::r1b_rev, true, "1b Leveringen/diensten belast met laag tarief"},
    {"r1b_vat", &ObWorksheet::r1b_vat, true, "1b Omzetbelasting laag tarief"},
    {"r1e_revenue", &ObWorksheet::r1e_rev, true,
     "1e Leveringen/diensten belast met 0% of niet bij u belast"},
    {"r2a_revenue", &ObWorksheet::r2a_rev, false,
     "2a Leveringen/diensten waarbij de omzetbelasting naar u is verlegd"},
    {"r2a_vat", &ObWorksheet::r2a_vat, true,
     "2a Leveringen/diensten waarbij de omzetbelasting naar u is verlegd"},
    {"r3a_revenue", &ObWorksheet::r3a_rev, true, "3a Leveringen naar landen buiten de EU"},
    {"r3b_revenue", &ObWorksheet::r3b_rev, true,
     "3b Leveringen naar of diensten in landen binnen de EU"},
    {"r3c_vat", &ObWorksheet::r3c_vat, true, "3c Installatie/afstandsverkopen binnen de EU"},
    {"r3d_vat", &ObWorksheet::r3d_vat, true, "Rubriek 3d"},
    {"r4a_revenue", &ObWorksheet::r4a_rev, false,
     "4a Leveringen/diensten uit landen buiten de EU"},
    {"r4a_vat", &ObWorksheet::r4a_vat, true,
     "4a Omzetbelasting over leveringen/diensten uit landen buiten de EU"},
    {"r4b_revenue", &ObWorksheet::r4b_rev, false,
     "4b Leveringen/diensten uit landen binnen de EU"},
    {"r4b_vat", &ObWorksheet::r4b_vat, true,
     "4b Omzetbelasting over leveringen/diensten uit landen binnen de EU"},
    {"r5b_vat", &ObWorksheet::r5b_vat, false, "5b Voorbelasting"},
    {"r5d_kor", &ObWorksheet::r5d_kor, true,
     "5d Vermindering volgens de kleineondernemersregeling"},
    {"r5ef_estimate", &ObWorksheet::r5ef, false, "5e/5f Schatting vorige aangifte(n)"},
}};
constexpr std::string_view kAfdracht = "afdracht";
constexpr std::string_view kRc = "rc";
// Exempt sales feed no box; the key says what they are for the e-invoice (category E).
constexpr std::string_view kExempt = "exempt_revenue";

const std::vector<std::string>* accounts_of(const ObMapping& mapping, std::string_view key) {
  for (const auto& [k, accounts] : mapping)
    if (k == key) return &accounts;
  return nullptr;
}

// A zero that kept a sign bit would be written "-0.0".
double number(const Decimal& d) { return d.is_zero() ? 0.0 : d.to_double(); }

}  // namespace

bool is_ob_key(std::string_view key) { return !ob_key_label(key).empty(); }

std::string_view ob_key_label(std::string_view key) {
  for (const auto& b : kBoxes)
    if (b.key == key) return b.label;
  if (key == kAfdracht) return "Afdracht omzetbelasting";
  if (key == kRc) return "Rekening-courant omzetbelasting";
  if (key == kExempt) return "Vrijgestelde leveringen/diensten (geen rubriek)";
  return {};
}

const ObMapping& default_ob_mapping() {
  static const ObMapping mapping = {
      {"r1a_revenue", {"80002", "80012", "80015", "80075", "80082", "80092"}},
      {"r1a_vat", {"15020"}},
      {"r1b_revenue", {"80001", "80011"}},
      {"r1b_vat", {"15010"}},
      {"r1e_revenue", {"80000", "80003", "80004", "80010"}},
      {"r2a_vat", {"15200"}},
      {"r3a_revenue", {"80003"}},
      {"r3b_revenue", {"80004"}},
      {"r3c_vat", {"15250"}},
      {"r3d_vat", {"15260"}},
      {"r5b_vat", {"15220"}},
      {"r5d_kor", {"15255", "15500"}},
      {"r5ef_estimate", {"15550", "15560"}},
      {"rc", {"15620"}},
      {"afdracht", {"15690"}},
  };
  return mapping;
}

std::vector<std::string> settlement_accounts(const ObMapping& mapping) {
  std::vector<std::string> out;
  for (auto key : {kAfdracht, kRc})
    if (const auto* accounts = accounts_of(mapping, key))
      out.insert(out.end(), accounts->begin(), accounts->end());
  return out;
}

std::vector<std::string> mapped_accounts(const ObMapping& mapping) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& [key, accounts] : mapping)
    for (const auto& a : accounts)
      if (seen.insert(a).second) out.push_back(a);
  return out;
}

bool WorksheetTotals::add(const WorksheetLine& line) {
  const Decimal amount = perf::parse_stored_or_zero(line.amount);
  const Decimal value = line.debit_credit == "Debit" ? amount : -amount;
  auto into = [&](Totals& totals) {
    auto it = totals.find(line.account_id);
    if (it == totals.end()) it = totals.emplace(std::string(line.account_id), Decimal()).first;
    return perf::accumulate(it->second, value);
  };
  if (!into(full_)) return false;
  if (line.settlement) return true;
  return into(line.margin_sale ? margin_box_ : box_);
}

core::Result<ObWorksheet> WorksheetTotals::worksheet(const ObMapping& mapping, bool kor_enabled,
                                                     const Decimal& margin_revenue) const {
  bool fits = true;
  auto sum = [&](std::string_view key, const Totals& totals) {
    Decimal s;
    if (const auto* accounts = accounts_of(mapping, key))
      for (const auto& a : *accounts)
        if (auto it = totals.find(a); it != totals.end()) fits = perf::accumulate(s, it->second) && fits;
    return s;
  };
  auto add = [&](const Decimal& a, const Decimal& b) {
    auto r = perf::add_exact(a, b);
    if (!r) fits = false;
    return r.value_or(Decimal());
  };

  ObWorksheet w;
  w.kor_enabled = kor_enabled;
  for (const auto& b : kBoxes) {
    Decimal s = sum(b.key, box_);
    if (!b.key.ends_with("_revenue")) s = add(s, sum(b.key, margin_box_));
    w.*b.member = b.credit_positive ? -s : s;
  }
  w.r1a_rev = add(w.r1a_rev, margin_revenue);
  if (!kor_enabled) w.r5d_kor = Decimal();
  w.rc = sum(kRc, full_);
  w.afdracht = sum(kAfdracht, full_);
  w.r5a = add(add(add(add(add(add(w.r1a_vat, w.r1b_vat), w.r2a_vat), w.r3c_vat), w.r3d_vat),
                      w.r4a_vat),
              w.r4b_vat);
  w.r5c = add(w.r5a, -w.r5b_vat);
  w.r5g = add(add(w.r5c, -w.r5d_kor), w.r5ef);
  if (!fits) return core::fail(perf::amount_overflow());
  return w;
}

core::Result<ObMapping> company_ob_mapping(db::Executor& ex, std::string_view company_id) {
  // A return computed through the wrong mapping is worse than no answer, so a failed read of
  // the mapping fails the request instead of falling back to the built-in one.
  KORVANTA_TRY(rows, storage::list_ob_mapping(ex, company_id));
  ObMapping own;
  for (auto& row : rows) {
    if (own.empty() || own.back().first != row.rubriek) own.push_back({row.rubriek, {}});
    own.back().second.push_back(std::move(row.account_id));
  }
  if (own.empty()) return default_ob_mapping();
  return own;
}

core::Result<ObWorksheet> ob_worksheet(db::Executor& ex, std::string_view company_id,
                                       const PeriodRangeQuery& q) {
  KORVANTA_TRY(mapping, company_ob_mapping(ex, company_id));

  // Only the exact text "true" switches the scheme on; the general setting booleans do not
  // apply here.
  const bool kor = db::get_setting(ex, company_id, "kor_enabled", "false") == "true";

  storage::WorksheetSelection selection{q.fiscal_year, q.from_period, q.to_period,
                                        settlement_accounts(mapping), mapped_accounts(mapping)};
  // A margin sale is known by the good it sold, whatever accounts and journal it was booked on:
  // its revenue in the return is its margin without VAT, article by article, where its booking
  // credits revenue with the sale price less the VAT.
  KORVANTA_TRY(margin_sales, storage::margin_sales(ex, company_id, selection));
  std::unordered_set<std::int64_t> margin_bookings;
  Decimal margin_revenue;
  for (const auto& sale : margin_sales) {
    margin_bookings.insert(sale.transaction_id);
    KORVANTA_TRY(net, vat::margin_revenue(perf::parse_stored_or_zero(sale.purchase_price),
                                          perf::parse_stored_or_zero(sale.sale_price)));
    if (!perf::accumulate(margin_revenue, net)) return core::fail(perf::amount_overflow());
  }
  WorksheetTotals totals;
  bool fits = true;
  KORVANTA_CHECK(storage::each_worksheet_line(ex, company_id, selection,
                                              [&](WorksheetLine line) {
                                                line.margin_sale =
                                                    margin_bookings.contains(line.transaction_id);
                                                fits = totals.add(line);
                                                return fits;
                                              }));
  if (!fits) return core::fail(perf::amount_overflow());
  return totals.worksheet(mapping, kor, margin_revenue);
}

WorksheetAnswer to_answer(const ObWorksheet& w) {
  return WorksheetAnswer{number(w.r1a_rev), number(w.r1a_vat), number(w.r1b_rev),
                         number(w.r1b_vat), number(w.r1e_rev), number(w.r2a_rev),
                         number(w.r2a_vat),
                         number(w.r3a_rev), number(w.r3b_rev), number(w.r3c_vat),
                         number(w.r3d_vat), number(w.r4a_rev), number(w.r4a_vat),
                         number(w.r4b_rev), number(w.r4b_vat), number(w.r5b_vat),
                         number(w.r5d_kor), number(w.r5ef),    number(w.r5a),
                         number(w.r5c),     number(w.r5g),     number(w.rc),
                         number(w.afdracht), w.kor_enabled};
}

}  // namespace korvanta::vat
