#include "xaf/export_vat.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vat/vat_code.h"

namespace korvanta::xaf {

namespace {

// The file's percentage holds at most three decimals and no more than eight digits.
bool writable_rate(const core::Decimal& rate) {
  return !rate.is_negative() && rate < core::Decimal(100000) && rate.normalized().scale() <= 3;
}

// What one booking has on the accounts of one of its codes.
struct BookingCode {
  std::size_t code = 0;
  core::Decimal on_pay, on_claim;
  bool pay_seen = false, claim_seen = false;
  // The VAT of the code in this booking: on its account to pay when the booking has a line
  // there (a reverse charge has both), else on its account to claim.
  const core::Decimal& vat() const { return pay_seen ? on_pay : on_claim; }
  // How many of the code's accounts the booking has no line on.
  int accounts_missed(const vat::VatCode& code) const {
    return int(code.to_pay_account_id && !pay_seen) + int(code.to_claim_account_id && !claim_seen);
  }
  int accounts_seen() const { return int(pay_seen) + int(claim_seen); }
};

// The VAT at `rate` percent on `base`; none when it leaves the decimal range.
std::optional<core::Decimal> vat_on(const core::Decimal& base, const core::Decimal& rate) {
  auto product = base.checked_mul(rate);
  if (!product) return std::nullopt;
  return product->checked_div(core::Decimal(100));
}

// How far the code's rate on `base` lies from the booking's VAT on the code.
std::optional<core::Decimal> misfit(const core::Decimal& base, const core::Decimal& rate,
                                    const core::Decimal& vat) {
  auto expected = vat_on(base, rate);
  if (!expected) return std::nullopt;
  auto diff = expected->checked_sub(vat);
  if (!diff) return std::nullopt;
  return diff->abs();
}

}  // namespace

void assign_line_vat(XafExport& x, const std::vector<vat::VatCode>& codes) {
  std::unordered_map<std::string, std::vector<std::size_t>> codes_of_account;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto& c = codes[i];
    if (!writable_rate(c.rate)) continue;
    if (c.to_pay_account_id) codes_of_account[*c.to_pay_account_id].push_back(i);
    if (c.to_claim_account_id && c.to_claim_account_id != c.to_pay_account_id)
      codes_of_account[*c.to_claim_account_id].push_back(i);
  }
  if (codes_of_account.empty()) return;
  std::unordered_set<std::string> profit_loss;
  for (const auto& a : x.generalLedger)
    if (a.accTp == ledger::AccountType::ProfitLoss) profit_loss.insert(a.accID);

  std::vector<BookingCode> found;
  for (auto& j : x.journals) {
    for (auto& t : j.transactions) {
      found.clear();
      for (const auto& l : t.trLine) {
        auto it = codes_of_account.find(l.accID);
        if (it == codes_of_account.end()) continue;
        for (std::size_t i : it->second) {
          auto f = std::find_if(found.begin(), found.end(),
                                [&](const BookingCode& b) { return b.code == i; });
          if (f == found.end()) {
            f = found.insert(found.end(), BookingCode{});
            f->code = i;
          }
          const bool on_pay = codes[i].to_pay_account_id == l.accID;
          auto& sum = on_pay ? f->on_pay : f->on_claim;
          auto added = sum.checked_add(l.amnt.abs());
          if (added) sum = *added;
          (on_pay ? f->pay_seen : f->claim_seen) = true;
        }
      }
      if (found.empty()) continue;
      for (auto& l : t.trLine) {
        if (!profit_loss.contains(l.accID) || codes_of_account.contains(l.accID)) continue;
        const core::Decimal base = l.amnt.abs();
        const BookingCode* best = nullptr;
        core::Decimal best_misfit;
        // Of two codes that fit alike, the one whose accounts the booking has all, then the one
        // with more of them: a reverse charge before the plain input VAT on the same account to
        // claim, and that input VAT alone where nothing is owed.
        auto rank = [&](const BookingCode& f) {
          return std::pair(f.accounts_missed(codes[f.code]), -f.accounts_seen());
        };
        for (const auto& f : found) {
          auto m = misfit(base, codes[f.code].rate, f.vat());
          if (!m) continue;
          if (!best || *m < best_misfit || (*m == best_misfit && rank(f) < rank(*best))) {
            best = &f;
            best_misfit = *m;
          }
        }
        if (!best) continue;
        const auto& code = codes[best->code];
        auto vat = vat_on(base, code.rate);
        l.vat = XafExportLineVat{code.id, code.rate.normalized(),
                                 vat ? written_amount(*vat) : core::Decimal(0), l.amntTp};
      }
    }
  }
}

}  // namespace korvanta::xaf
