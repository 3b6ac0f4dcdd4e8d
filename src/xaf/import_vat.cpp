#include "xaf/import_vat.h"

#include <algorithm>
#include <unordered_set>

#include "coa_templates/vat_mapping.h"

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

// The box of a code's account to pay.
std::optional<std::string_view> pay_box(const XafImportVatCode& code, const VatUsage& usage,
                                        const std::unordered_map<std::string, BoxTally>& bases) {
  if (usage.reverse_charged(code.id)) {
    auto it = bases.find(code.id);
    const std::string* base = it == bases.end() ? nullptr : most_used(it->second);
    if (base && *base == "r4a_revenue") return "r4a_vat";
    if (base && *base == "r4b_revenue") return "r4b_vat";
    return "r2a_vat";  // reverse-charged within the country
  }
  auto rate = usage.rate(code.id);
  if (!rate || rate->is_negative() || rate->is_zero()) return std::nullopt;
  return high_rate(*rate) ? "r1a_vat" : "r1b_vat";
}

}  // namespace

VatUsage::VatUsage(const XafImportData& data) {
  std::unordered_map<std::string_view, const XafImportVatCode*> codes;
  for (const auto& c : data.vat_codes) codes.try_emplace(c.id, &c);
  std::unordered_set<std::string_view> accounts, used;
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
  }
}

bool VatUsage::reverse_charged(std::string_view code) const {
  return reverse_charged_.contains(std::string(code));
}

std::optional<core::Decimal> VatUsage::rate(std::string_view code) const {
  auto it = rates_.find(std::string(code));
  if (it == rates_.end()) return std::nullopt;
  const auto* rate = most_used(it->second);
  return rate ? std::optional(*rate) : std::nullopt;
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

  // Revenue and cost accounts first: the accounts to pay of reverse charges follow their boxes.
  std::unordered_map<std::string, BoxTally> reverse_charge_bases;
  for (const auto& a : data.ledger_accounts) {
    if (a.account_type != ledger::AccountType::ProfitLoss) continue;
    const auto code_id = usage.code_of_account(a.id);
    const XafImportVatCode* code = nullptr;
    if (code_id) {
      auto it = codes.find(*code_id);
      if (it != codes.end()) code = it->second;
    }
    coa_templates::TemplateAccount t;
    t.id = a.id;
    t.account_type = "ProfitLoss";
    // Either name may say where the other party sits ("Omzet EU", "Verlegd buiten EU").
    t.description.nl = code ? a.description + " " + code->description : a.description;
    // Revenue accounts are the 8-accounts, as in the packs.
    const bool revenue = a.id.starts_with('8');
    t.default_vat_code = code_id ? pack_code(code, usage, usage.rate(*code_id), revenue)
                                 : std::optional<std::string>(revenue ? "0uit" : "0in");
    auto box = coa_templates::vat_box_of(t);
    if (!box) continue;
    // Without a code, only a name that puts the other party abroad makes revenue zero-rated.
    if (!code_id && *box == "r1e_revenue") continue;
    add(*box, a.id);
    if (code && usage.reverse_charged(code->id)) count(reverse_charge_bases[code->id], std::string(*box));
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
    std::optional<std::string_view> box;
    if (claims) {
      box = "r5b_vat";
    } else if (payer) {
      box = pay_box(*payer, usage, reverse_charge_bases);
    } else {
      // No code names it: a VAT account by its name, such as the settlement account.
      coa_templates::TemplateAccount t;
      t.id = a.id;
      t.account_type = "Balance";
      t.description.nl = a.description;
      box = coa_templates::vat_box_of(t);
    }
    if (box) add(*box, a.id);
  }
  return mapping;
}

}  // namespace korvanta::xaf
