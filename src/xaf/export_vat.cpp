#include "xaf/export_vat.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vat/vat_code.h"
#include "xaf/vat_texts.h"

namespace korvanta::xaf {

namespace {

using core::Decimal;

// The file's percentage holds at most three decimals and no more than eight digits.
bool writable_rate(const Decimal& rate) {
  return rate > Decimal(0) && rate < Decimal(100000) && rate.normalized().scale() <= 3;
}

// The VAT at `rate` percent on `base`; none when it leaves the decimal range.
std::optional<Decimal> vat_on(const Decimal& base, const Decimal& rate) {
  auto product = base.checked_mul(rate);
  if (!product) return std::nullopt;
  return product->checked_div(Decimal(100));
}

const Decimal& cent() {
  static const Decimal c = *Decimal::from_scaled(1, 2);
  return c;
}

}  // namespace

// The search's own types, named so that the assigner's state may hold them.
namespace vat_search {

// A code of the company as one booking meets it: whether the booking has lines on its accounts.
struct BookingCode {
  std::size_t code = 0;
  bool pay_seen = false, claim_seen = false;
  int accounts_missed(const vat::VatCode& c) const {
    return int(c.to_pay_account_id && !pay_seen) + int(c.to_claim_account_id && !claim_seen);
  }
  int accounts_seen() const { return int(pay_seen) + int(claim_seen); }
};

// The VAT of lines of one booking that a code explains: which lines, and the VAT on each.
class Explainer {
 public:
  // Of the lines at `bases`, the ones whose VAT at `rate` adds up to `vat` within a cent per
  // line: one line where one does, else all of them, else (for a booking of few lines) the
  // smallest set that does. Empty when none does.
  const std::vector<std::size_t>& explain(const std::vector<Decimal>& bases, const Decimal& rate,
                                          const Decimal& vat) {
    chosen_.clear();
    vats_.clear();
    for (const auto& b : bases) vats_.push_back(vat_on(b, rate));
    const std::size_t n = bases.size();
    for (std::size_t i = 0; i < n; ++i)
      if (fits(std::uint32_t{1} << i, vat)) return pick(std::uint32_t{1} << i);
    if (n < 2) return chosen_;
    if (n >= kSearchLimit) {
      const std::uint32_t all = n >= 32 ? 0 : (std::uint32_t{1} << n) - 1;
      if (all && fits(all, vat)) return pick(all);
      return chosen_;
    }
    const std::uint32_t end = std::uint32_t{1} << n;
    for (int size = 2; size <= static_cast<int>(n); ++size)
      for (std::uint32_t mask = 1; mask < end; ++mask)
        if (std::popcount(mask) == size && fits(mask, vat)) return pick(mask);
    return chosen_;
  }
  // The VAT each chosen line carries: its own at the rate, the booking's rounding on the largest
  // so that the lines add up to the VAT as booked.
  std::vector<Decimal> shares(const std::vector<Decimal>& bases, const Decimal& vat) const {
    std::vector<Decimal> out;
    if (chosen_.size() == 1) return {vat};
    Decimal sum;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < chosen_.size(); ++k) {
      out.push_back(written_amount(*vats_[chosen_[k]]));
      sum = sum.checked_add(out.back()).value_or(sum);
      if (bases[chosen_[k]] > bases[chosen_[largest]]) largest = k;
    }
    if (auto diff = vat.checked_sub(sum))
      out[largest] = out[largest].checked_add(*diff).value_or(out[largest]);
    return out;
  }

 private:
  // Beyond this many lines only one line or all of them are tried.
  static constexpr std::size_t kSearchLimit = 13;

  bool fits(std::uint32_t mask, const Decimal& vat) const {
    Decimal sum;
    int count = 0;
    for (std::size_t i = 0; i < vats_.size(); ++i) {
      if (!(mask >> i & 1)) continue;
      if (!vats_[i]) return false;
      auto s = sum.checked_add(*vats_[i]);
      if (!s) return false;
      sum = *s;
      ++count;
    }
    auto diff = sum.checked_sub(vat);
    auto tolerance = cent().checked_mul(Decimal(count));
    return diff && tolerance && diff->abs() <= *tolerance;
  }
  const std::vector<std::size_t>& pick(std::uint32_t mask) {
    for (std::size_t i = 0; i < vats_.size(); ++i)
      if (mask >> i & 1) chosen_.push_back(i);
    return chosen_;
  }

  std::vector<std::optional<Decimal>> vats_;
  std::vector<std::size_t> chosen_;
};

}  // namespace vat_search

using vat_search::BookingCode;
using vat_search::Explainer;

struct VatAssigner::State {
  std::vector<vat::VatCode> codes;
  std::unordered_set<std::string> profit_loss;
  // The codes whose VAT a booking can hold, by their accounts.
  std::unordered_map<std::string, std::vector<std::size_t>> codes_of_account;
  // The code of each box, and the boxes of the profit-and-loss accounts the mapping holds.
  struct Box {
    std::string id, description;
  };
  std::vector<std::optional<Box>> box_codes;
  struct AccountBox {
    std::size_t box;
    bool listed;  // in the code's description; else every line of the account names the code
  };
  std::unordered_map<std::string, std::vector<AccountBox>> boxes_of_account;
  Decimal no_vat = *Decimal::from_scaled(0, 2);
  // Kept from booking to booking so that their room is reused.
  std::vector<BookingCode> found;
  std::unordered_map<std::string_view, Decimal> on_account;  // VAT not yet explained
  std::vector<std::size_t> open, rest;                       // lines without a code yet
  std::vector<Decimal> bases;
  Explainer explainer;
};

VatAssigner::VatAssigner(const std::vector<XafExportLedgerAccount>& ledger,
                         const std::vector<vat::VatCode>& codes, const vat::ObMapping& mapping)
    : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.codes = codes;
  for (const auto& a : ledger)
    if (a.accTp == ledger::AccountType::ProfitLoss) s.profit_loss.insert(a.accID);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto& c = codes[i];
    if (!writable_rate(c.rate)) continue;
    if (c.to_pay_account_id) s.codes_of_account[*c.to_pay_account_id].push_back(i);
    if (c.to_claim_account_id && c.to_claim_account_id != c.to_pay_account_id)
      s.codes_of_account[*c.to_claim_account_id].push_back(i);
  }
  // A box of sales or purchases is a 0 % code; one of VAT accounts only is named by no line.
  s.box_codes.resize(mapping.size());
  std::vector<bool> listed;
  for (std::size_t k = 0; k < mapping.size(); ++k) {
    const auto& [key, accounts] = mapping[k];
    auto id = box_code_id(key);
    if (!id || accounts.empty()) continue;
    const bool base = std::any_of(accounts.begin(), accounts.end(),
                                  [&](const std::string& a) { return s.profit_loss.contains(a); });
    s.box_codes[k] = State::Box{std::move(*id), box_code_description(key, accounts, base, &listed)};
    for (std::size_t i = 0; i < accounts.size(); ++i)
      if (s.profit_loss.contains(accounts[i]))
        s.boxes_of_account[accounts[i]].push_back({k, listed[i]});
  }
}

VatAssigner::~VatAssigner() = default;

void VatAssigner::assign(XafExportTransaction& t) {
  State& s = *s_;
  const auto& codes = s.codes;
  auto& found = s.found;
  auto& on_account = s.on_account;
  auto& open = s.open;
  found.clear();
  on_account.clear();
  if (!s.codes_of_account.empty()) {
    for (const auto& l : t.trLine) {
      auto it = s.codes_of_account.find(l.accID);
      if (it == s.codes_of_account.end()) continue;
      auto& sum = on_account[l.accID];
      sum = sum.checked_add(l.amnt.abs()).value_or(sum);
      for (std::size_t i : it->second) {
        auto f = std::find_if(found.begin(), found.end(),
                              [&](const BookingCode& b) { return b.code == i; });
        if (f == found.end()) {
          f = found.insert(found.end(), BookingCode{});
          f->code = i;
        }
        (codes[i].to_pay_account_id == l.accID ? f->pay_seen : f->claim_seen) = true;
      }
    }
  }
  if (!found.empty()) {
    // A code whose accounts the booking has all, and more of them, first: a reverse charge
    // before the plain input VAT on the same account to claim.
    std::stable_sort(found.begin(), found.end(), [&](const BookingCode& a, const BookingCode& b) {
      return std::pair(a.accounts_missed(codes[a.code]), -a.accounts_seen()) <
             std::pair(b.accounts_missed(codes[b.code]), -b.accounts_seen());
    });
    open.clear();
    for (std::size_t i = 0; i < t.trLine.size(); ++i) {
      const auto& l = t.trLine[i];
      if (s.profit_loss.contains(l.accID) && !s.codes_of_account.contains(l.accID) &&
          !l.amnt.is_zero())
        open.push_back(i);
    }
    for (const auto& f : found) {
      if (open.empty()) break;
      const auto& code = codes[f.code];
      // The code's VAT in this booking: on its account to pay when the booking has a line
      // there (a reverse charge has both), else on its account to claim.
      const std::string& account =
          f.pay_seen ? *code.to_pay_account_id : *code.to_claim_account_id;
      const Decimal vat = on_account[account];
      if (vat.is_zero() || vat.is_negative()) continue;
      s.bases.clear();
      for (std::size_t i : open) s.bases.push_back(t.trLine[i].amnt.abs());
      const auto& chosen = s.explainer.explain(s.bases, code.rate, vat);
      if (chosen.empty()) continue;
      const auto shares = s.explainer.shares(s.bases, vat);
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        auto& l = t.trLine[open[chosen[k]]];
        l.vat.push_back({code.id, code.rate.normalized(), shares[k], l.amntTp});
      }
      // What the code explains is no longer there for the next one.
      for (const auto& acc : {code.to_pay_account_id, code.to_claim_account_id}) {
        if (!acc) continue;
        auto it = on_account.find(*acc);
        if (it != on_account.end()) it->second = it->second.checked_sub(vat).value_or(it->second);
      }
      s.rest.clear();
      for (std::size_t k = 0, c = 0; k < open.size(); ++k) {
        if (c < chosen.size() && chosen[c] == k) {
          ++c;
          continue;
        }
        s.rest.push_back(open[k]);
      }
      open.swap(s.rest);
    }
  }
  if (s.boxes_of_account.empty()) return;
  for (auto& l : t.trLine) {
    auto it = s.boxes_of_account.find(l.accID);
    if (it == s.boxes_of_account.end()) continue;
    const bool booked = !l.vat.empty();
    for (const auto& b : it->second)
      if (!booked || !b.listed)
        l.vat.push_back({s.box_codes[b.box]->id, Decimal(0), s.no_vat, l.amntTp});
  }
}

std::vector<XafExportVatCode> VatAssigner::declared_codes() const {
  std::vector<XafExportVatCode> out;
  std::unordered_set<std::string> own;
  for (const auto& c : s_->codes) {
    out.push_back({c.id, described_with_rate(c.description, c.rate), c.to_pay_account_id,
                   c.to_claim_account_id});
    own.insert(c.id);
  }
  for (const auto& box : s_->box_codes)
    if (box && !own.contains(box->id)) out.push_back({box->id, box->description, {}, {}});
  return out;
}

void assign_vat(XafExport& x, const std::vector<vat::VatCode>& codes,
                const vat::ObMapping& mapping) {
  VatAssigner assigner(x.generalLedger, codes, mapping);
  for (auto& j : x.journals)
    for (auto& t : j.transactions) assigner.assign(t);
  x.vatCodes = assigner.declared_codes();
}

}  // namespace korvanta::xaf
