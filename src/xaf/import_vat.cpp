#include "xaf/import_vat.h"

#include <algorithm>
#include <unordered_set>

#include "coa_templates/vat_mapping.h"
#include "xaf/vat_texts.h"

namespace korvanta::xaf {

namespace {

template <class K>
void count(VatUsage::Tally<K>& tally, const K& key) {
  auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& p) { return p.first == key; });
  if (it == tally.end())
    tally.emplace_back(key, 1);
  else
    ++it->second;
}

// The key counted most often; of equal counts the one met first.
template <class K>
const K* most_used(const VatUsage::Tally<K>& tally) {
  const std::pair<K, std::size_t>* best = nullptr;
  for (const auto& p : tally)
    if (!best || p.second > best->second) best = &p;
  return best ? &best->first : nullptr;
}

// The high rate (21 %, once 19 %) against the low one (9 %, once 6 %).
bool high_rate(const core::Decimal& rate) { return rate > core::Decimal(10); }

// The pack code of the same kind as the file's code, as far as its accounts, its bookings and
// its rate tell.
std::optional<std::string> pack_code(const XafImportVatCode* code, const VatUsage& usage,
                                     const std::optional<core::Decimal>& rate, bool revenue) {
  if (code && usage.reverse_charged(code->id)) return "verlegd";
  // A code of both sides (sales VAT to pay, input VAT to claim) is a sales code on revenue.
  if (code && code->to_claim_account_id && !(revenue && code->to_pay_account_id))
    return "in";  // input VAT: no box of its own
  if (!rate || rate->is_negative()) return std::nullopt;
  if (rate->is_zero()) return revenue ? "0uit" : "0in";
  return high_rate(*rate) ? "21uit" : "9uit";
}

using BoxTally = VatUsage::Tally<std::string>;

// The box of an account to pay reverse-charged VAT: the one paired with the purchases booked
// with it (the boxes of the cost accounts, keyed by the account to pay).
std::string_view paired_box(std::string_view account,
                            const std::unordered_map<std::string, BoxTally>& bases) {
  auto it = bases.find(std::string(account));
  const std::string* base = it == bases.end() ? nullptr : most_used(it->second);
  if (base && *base == "r4a_revenue") return "r4a_vat";
  if (base && *base == "r4b_revenue") return "r4b_vat";
  return "r2a_vat";  // reverse-charged within the country
}

// The box of a sales code's account to pay, by its rate.
std::optional<std::string_view> rate_box(const XafImportVatCode& code, const VatUsage& usage) {
  auto rate = usage.rate(code.id);
  if (!rate || rate->is_negative() || rate->is_zero()) return std::nullopt;
  return high_rate(*rate) ? "r1a_vat" : "r1b_vat";
}

std::optional<std::string_view> box_by_name(const XafImportAccount& a) {
  coa_templates::TemplateAccount t;
  t.id = a.id;
  t.account_type = "Balance";
  t.description.nl = a.description;
  return coa_templates::vat_box_of(t);
}

// Which of the file's accounts hold VAT to pay and VAT to claim: those its codes name, and the
// balance accounts no code names whose name makes them so ("BTW verlegd buiten EU",
// "BTW voorbelasting"), as a pack's would.
class VatAccounts {
 public:
  explicit VatAccounts(const XafImportData& data) {
    for (const auto& c : data.vat_codes)
      if (c.to_claim_account_id) claim_.insert(*c.to_claim_account_id);
    for (const auto& c : data.vat_codes)
      if (c.to_pay_account_id && !claim_.contains(*c.to_pay_account_id))
        pay_.insert(*c.to_pay_account_id);
    for (const auto& a : data.ledger_accounts) {
      if (a.account_type == ledger::AccountType::ProfitLoss) {
        // Revenue accounts are the 8-accounts, as in the packs.
        if (!a.id.starts_with('8')) cost_.insert(a.id);
        continue;
      }
      if (claim_.contains(a.id) || pay_.contains(a.id)) continue;
      const auto box = box_by_name(a);
      if (box == "r5b_vat")
        claim_.insert(a.id);
      else if (box && *box != "afdracht")
        pay_.insert(a.id);
    }
  }

  // The reverse charges of a booking, as (cost line, line to pay): each line to pay meets a line
  // to claim of the same amount on the other side, and the cost line stands on the claim's
  // side. Of several cost lines there, those whose rate explains the amount.
  const std::vector<std::pair<std::size_t, std::size_t>>& shifts(const XafImportTransaction& t) {
    found_.clear();
    pays_.clear();
    claims_.clear();
    costs_.clear();
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
      const auto& account = t.lines[i].account_id;
      if (t.lines[i].amount.is_zero()) continue;
      if (pay_.contains(account)) pays_.push_back(i);
      else if (claim_.contains(account)) claims_.push_back(i);
      else if (cost_.contains(account)) costs_.push_back(i);
    }
    for (std::size_t p : pays_) {
      const core::Decimal vat = t.lines[p].amount.abs();
      auto c = std::find_if(claims_.begin(), claims_.end(), [&](std::size_t i) {
        return t.lines[i].amount.abs() == vat && debit(t.lines[i]) != debit(t.lines[p]);
      });
      if (c == claims_.end()) continue;
      const bool side = debit(t.lines[*c]);
      claims_.erase(c);
      bases_.clear();
      for (std::size_t i : costs_)
        if (debit(t.lines[i]) == side) bases_.push_back(i);
      if (bases_.size() > 1)
        std::erase_if(bases_, [&](std::size_t i) { return !explains(t.lines[i], vat); });
      for (std::size_t b : bases_) found_.emplace_back(b, p);
    }
    return found_;
  }

 private:
  // The side a line stands on, a negative amount counting on the other.
  static bool debit(const XafImportLine& l) {
    return (l.debit_credit == journal::DebitCredit::Debit) != l.amount.is_negative();
  }
  // Whether a rate the line names gives the VAT on its amount, to the cent.
  static bool explains(const XafImportLine& l, const core::Decimal& vat) {
    for (const auto& v : l.vat) {
      if (!v.rate) continue;
      auto product = l.amount.abs().checked_mul(*v.rate);
      auto expected = product ? product->checked_div(core::Decimal(100)) : std::nullopt;
      auto diff = expected ? expected->checked_sub(vat) : std::nullopt;
      if (diff && diff->abs() <= *core::Decimal::from_scaled(1, 2)) return true;
    }
    return false;
  }

  std::unordered_set<std::string> pay_, claim_, cost_;
  // Kept from booking to booking, so that a large file does not allocate for each.
  std::vector<std::size_t> pays_, claims_, costs_, bases_;
  std::vector<std::pair<std::size_t, std::size_t>> found_;
};

}  // namespace

VatUsage::VatUsage(const XafImportData& data) {
  std::unordered_map<std::string_view, const XafImportVatCode*> codes;
  for (const auto& c : data.vat_codes) {
    codes.try_emplace(c.id, &c);
    if (auto d = rate_of_description(c.description)) described_.try_emplace(c.id, d->rate);
  }
  VatAccounts vat_accounts(data);
  std::unordered_set<std::string_view> accounts, used;
  std::vector<bool> shifted;
  for (const auto& t : data.transactions) {
    accounts.clear();
    used.clear();
    for (const auto& l : t.lines) {
      accounts.insert(l.account_id);
      for (const auto& v : l.vat) {
        if (v.rate) count(rates_[v.code], *v.rate);
        count(codes_[l.account_id], v.code);
        ++uses_[v.code];
        used.insert(v.code);
      }
    }
    // A code booked both to pay and to claim in one booking is reverse-charged there; a code
    // that merely has both accounts (sales VAT and input VAT of one rate) books one or the other.
    for (std::string_view id : used) {
      auto it = codes.find(id);
      if (it == codes.end()) continue;
      const XafImportVatCode& c = *it->second;
      if (c.to_pay_account_id && c.to_claim_account_id &&
          accounts.contains(*c.to_pay_account_id) && accounts.contains(*c.to_claim_account_id))
        reverse_charged_.insert(c.id);
    }
    // The booking itself tells a reverse charge, whichever code the file wrote on its cost line
    // (a file of books that keep no code of their own carries the input VAT's).
    shifted.assign(t.lines.size(), false);
    for (const auto& [base, pay] : vat_accounts.shifts(t)) {
      shifted[base] = true;
      count(shifted_[t.lines[base].account_id], std::string(t.lines[pay].account_id));
    }
    for (std::size_t i = 0; i < t.lines.size(); ++i)
      if (!shifted[i] && !t.lines[i].vat.empty()) ++coded_[t.lines[i].account_id];
  }
}

std::optional<std::string> VatUsage::shifted_to(std::string_view account) const {
  auto it = shifted_.find(std::string(account));
  if (it == shifted_.end()) return std::nullopt;
  std::size_t n = 0;
  for (const auto& p : it->second) n += p.second;
  auto other = coded_.find(it->first);
  if (other != coded_.end() && other->second > n) return std::nullopt;
  return *most_used(it->second);
}

bool VatUsage::reverse_charged(std::string_view code) const {
  return reverse_charged_.contains(std::string(code));
}

std::optional<core::Decimal> VatUsage::rate(std::string_view code) const {
  const std::string id(code);
  if (auto it = rates_.find(id); it != rates_.end())
    if (const auto* rate = most_used(it->second)) return *rate;
  if (auto it = described_.find(id); it != described_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> VatUsage::code_of_account(std::string_view account) const {
  auto it = codes_.find(std::string(account));
  if (it == codes_.end()) return std::nullopt;
  const auto* code = most_used(it->second);
  return code ? std::optional(*code) : std::nullopt;
}

std::size_t VatUsage::uses(std::string_view code) const {
  auto it = uses_.find(std::string(code));
  return it == uses_.end() ? 0 : it->second;
}

vat::ObMapping derived_vat_mapping(const XafImportData& data, const VatUsage& usage) {
  std::unordered_map<std::string, const XafImportVatCode*> codes;
  for (const auto& c : data.vat_codes) codes.try_emplace(c.id, &c);

  vat::ObMapping mapping;
  auto add = [&](std::string_view key, const std::string& account) {
    auto it = std::find_if(mapping.begin(), mapping.end(),
                           [&](const auto& entry) { return entry.first == key; });
    if (it == mapping.end()) it = mapping.insert(mapping.end(), {std::string(key), {}});
    it->second.push_back(account);
  };

  std::unordered_map<std::string_view, const XafImportAccount*> accounts;
  for (const auto& a : data.ledger_accounts) accounts.try_emplace(a.id, &a);

  // Revenue and cost accounts first: the accounts to pay of reverse charges follow their boxes.
  std::unordered_map<std::string, BoxTally> reverse_charge_bases;  // by account to pay
  std::unordered_set<std::string> reverse_charge_payees;  // with a base in a box or not
  for (const auto& a : data.ledger_accounts) {
    if (a.account_type != ledger::AccountType::ProfitLoss) continue;
    const auto code_id = usage.code_of_account(a.id);
    const XafImportVatCode* code = nullptr;
    if (code_id) {
      auto it = codes.find(*code_id);
      if (it != codes.end()) code = it->second;
    }
    const bool reverse_code = code && usage.reverse_charged(code->id);
    coa_templates::TemplateAccount t;
    t.id = a.id;
    t.account_type = "ProfitLoss";
    // Either name may say where the other party sits ("Omzet EU", "Verlegd buiten EU").
    t.description.nl = code ? a.description + " " + code->description : a.description;
    // Revenue accounts are the 8-accounts, as in the packs.
    const bool revenue = a.id.starts_with('8');
    t.default_vat_code = code_id ? pack_code(code, usage, usage.rate(*code_id), revenue)
                                 : std::optional<std::string>(revenue ? "0uit" : "0in");
    std::optional<std::string> pays_to = reverse_code ? code->to_pay_account_id : std::nullopt;
    if (auto shifted = usage.shifted_to(a.id)) {
      // Reverse-charged by its bookings: the code on its lines may be the plain input VAT's,
      // which says nothing of the place; the account to pay's name may.
      t.description.nl = reverse_code ? a.description + " " + code->description : a.description;
      if (auto it = accounts.find(*shifted); it != accounts.end())
        t.description.nl += " " + it->second->description;
      t.default_vat_code = "verlegd";
      pays_to = std::move(shifted);
    }
    if (pays_to) reverse_charge_payees.insert(*pays_to);
    auto box = coa_templates::vat_box_of(t);
    if (!box) continue;
    // Without a code, only a name that puts the other party abroad makes revenue zero-rated.
    if (!code_id && *box == "r1e_revenue") continue;
    add(*box, a.id);
    if (pays_to) count(reverse_charge_bases[*pays_to], std::string(*box));
  }

  for (const auto& a : data.ledger_accounts) {
    if (a.account_type != ledger::AccountType::Balance) continue;
    bool claims = false;
    const XafImportVatCode* payer = nullptr;  // the most used code that pays on the account
    for (const auto& c : data.vat_codes) {
      claims = claims || c.to_claim_account_id == a.id;
      if (c.to_pay_account_id == a.id && (!payer || usage.uses(c.id) > usage.uses(payer->id)))
        payer = &c;
    }
    const bool pays_reverse_charges = reverse_charge_payees.contains(a.id);
    std::optional<std::string_view> box;
    if (claims) {
      box = "r5b_vat";
    } else if (payer && usage.reverse_charged(payer->id)) {
      box = paired_box(a.id, reverse_charge_bases);
    } else if (pays_reverse_charges) {
      // A VAT account that reverse charges are booked to keeps the box its name gives it (a
      // pack's "BTW verlegd buiten EU"); else a code's sales rate, else their purchases decide.
      box = box_by_name(a);
      if (!box && payer) box = rate_box(*payer, usage);
      if (!box) box = paired_box(a.id, reverse_charge_bases);
    } else if (payer) {
      // A code of both sides that no booking reverse-charged yet: its account to pay tells by
      // its name whether it is a reverse charge ("BTW verlegd buiten EU"), else it is sales VAT.
      const auto named = payer->to_claim_account_id ? box_by_name(a) : std::nullopt;
      if (named == "r2a_vat" || named == "r4a_vat" || named == "r4b_vat")
        box = named;
      else
        box = rate_box(*payer, usage);
    } else {
      // No code names it: a VAT account by its name, such as the settlement account.
      box = box_by_name(a);
    }
    if (box) add(*box, a.id);
  }
  return mapping;
}

vat::ObMapping stated_vat_mapping(const XafImportData& data) {
  vat::ObMapping mapping;
  std::unordered_map<std::string_view, std::size_t> box_of_code;
  std::unordered_set<std::string> seen;  // key and account
  auto add = [&](std::size_t box, const std::string& account) {
    if (seen.insert(mapping[box].first + '\n' + account).second)
      mapping[box].second.push_back(account);
  };
  for (const auto& c : data.vat_codes) {
    auto key = box_key_of_code(c.id);
    if (!key || !vat::is_ob_key(*key) || box_of_code.contains(c.id)) continue;
    auto entry = std::find_if(mapping.begin(), mapping.end(),
                              [&](const auto& e) { return e.first == *key; });
    const auto box = static_cast<std::size_t>(entry - mapping.begin());
    if (entry == mapping.end()) mapping.push_back({*key, {}});
    box_of_code.emplace(c.id, box);
    for (const auto& account : box_code_accounts(c.description)) add(box, account);
  }
  if (box_of_code.empty()) return mapping;
  for (const auto& t : data.transactions)
    for (const auto& l : t.lines)
      for (const auto& v : l.vat)
        if (auto it = box_of_code.find(v.code); it != box_of_code.end())
          add(it->second, l.account_id);
  std::erase_if(mapping, [](const auto& entry) { return entry.second.empty(); });
  return mapping;
}

vat::ObMapping vat_mapping(const XafImportData& data, const VatUsage& usage) {
  auto stated = stated_vat_mapping(data);
  if (!stated.empty()) return stated;
  return derived_vat_mapping(data, usage);
}

}  // namespace korvanta::xaf
