#include "ubl/builder.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text.h"
#include "db/settings_store.h"
#include "journal/transaction_repository.h"
#include "ubl/repository.h"
#include "vat/kor.h"
#include "vat/worksheet.h"

namespace korvanta::ubl {

namespace {

using core::Decimal;

const Decimal kCent = *Decimal::from_scaled(1, 2);
const Decimal kHundred(100);

Decimal cents(const Decimal& d) { return d.round(2, core::Rounding::HalfEven); }

core::DomainError not_derivable() {
  return core::DomainError::validation("error.ubl.vat_not_derivable");
}

// The taxable amounts that give exactly this VAT at this rate, among the cent nearest to
// VAT ÷ rate × 100 and its two neighbours.
struct TaxableChoice {
  Decimal base;
  std::vector<Decimal> allowed;  // ascending
};

TaxableChoice taxable_choice(const Decimal& vat, const Decimal& rate) {
  TaxableChoice c;
  c.base = cents(vat * kHundred / rate);
  for (const Decimal& t : {c.base - kCent, c.base, c.base + kCent})
    if (!t.is_negative() && cents(t * rate / kHundred) == vat) c.allowed.push_back(t);
  if (c.allowed.empty()) c.allowed.push_back(c.base);
  return c;
}

bool allows(const TaxableChoice& c, const Decimal& t) {
  for (const auto& a : c.allowed)
    if (a == t) return true;
  return false;
}

// A customer that holds the VAT number of another member state than the Netherlands: what it is
// supplied without VAT is an intra-community supply.
bool intra_community(const InvoiceParty& customer) {
  if (!customer.vat_id) return false;
  auto country = vat_number_country(*customer.vat_id);
  return country && *country != "NL" && eu_vat_country(*country);
}

// Where the goods of an intra-community supply went: the customer's own country when its address
// lies abroad, else the country of its VAT number (whose prefix for Greece is EL, ISO code GR).
std::string delivery_country(const InvoiceParty& customer) {
  const std::string own = core::to_upper(core::trim(customer.country));
  if (own.size() == 2 && own != "NL") return own;
  std::string country = vat_number_country(*customer.vat_id).value_or("");
  return country == "EL" ? "GR" : country;
}

// The exemption of a margin-scheme sale by the category of the good: the buyer is shown no VAT
// (he could not reclaim it), and the invoice names the scheme, as the law asks.
struct MarginScheme {
  std::string_view code, text;
};
MarginScheme margin_scheme(std::string_view category) {
  if (category == "art") return {"VATEX-EU-I", "Bijzondere regeling – kunstvoorwerpen"};
  if (category == "antique" || category == "collectors")
    return {"VATEX-EU-J", "Bijzondere regeling – voorwerpen voor verzamelingen en antiquiteiten"};
  return {"VATEX-EU-F", "Bijzondere regeling – gebruikte goederen"};
}

// What the return makes of a sale on an account without VAT, as the company's box mapping
// says it; an account under none of these keys (or under a taxed box) is a plain sale.
enum class Untaxed { Plain, ReverseCharge, IntraCommunity, Export, Exempt };

// Per account its strongest key, should it be mapped to several (the built-in mapping puts
// 80003 in both 1e and 3a): an exempt sale is exempt wherever else it counts, and an export or
// a supply abroad is no reverse charge at home.
std::unordered_map<std::string, Untaxed> untaxed_accounts(const vat::ObMapping& mapping) {
  std::unordered_map<std::string, Untaxed> out;
  for (const auto& [key, accounts] : mapping) {
    Untaxed kind = Untaxed::Plain;
    if (key == "exempt_revenue") kind = Untaxed::Exempt;
    else if (key == "r3a_revenue") kind = Untaxed::Export;
    else if (key == "r3b_revenue") kind = Untaxed::IntraCommunity;
    else if (key == "r1e_revenue") kind = Untaxed::ReverseCharge;
    if (kind == Untaxed::Plain) continue;
    for (const auto& a : accounts) {
      auto [it, added] = out.emplace(a, kind);
      if (!added && kind > it->second) it->second = kind;
    }
  }
  return out;
}

// The reasons the invoice gives for charging no VAT, in Dutch as the buyer reads them.
constexpr std::string_view kExemptText = "Vrijgestelde prestatie (artikel 11 Wet OB 1968)";
constexpr std::string_view kKorText =
    "Vrijgesteld van btw: kleineondernemersregeling (artikel 25 Wet OB 1968)";

TaxSubtotal untaxed_subtotal(std::string category, const Decimal& amount,
                             std::optional<std::string_view> code, std::string_view text) {
  TaxSubtotal s{std::move(category), Decimal(0), amount, Decimal(0)};
  if (code) s.exemption_reason_code = std::string(*code);
  s.exemption_reason = std::string(text);
  return s;
}

// An invoice whose VAT the buyer accounts for (AE, K) must name the buyer's VAT number: without
// it the buyer cannot declare the VAT and the invoice fails the invoice norm.
core::DomainError buyer_vat_number_missing(std::string_view category,
                                           const std::optional<std::string>& relation_id) {
  std::string text = fmt::format("error.ubl.buyer_vat_number_missing|category={}", category);
  if (relation_id) text += "&relation_id=" + *relation_id;
  return core::DomainError::validation(std::move(text));
}

bool has_vat_number(const std::optional<InvoiceParty>& customer) {
  return customer && customer->vat_id && !core::trim(*customer->vat_id).empty();
}

// The boxes of a sale, with the VAT key of the two taxed ones: a discount is a debit on an
// account the sale credits, or on one the mapping puts in the same box.
constexpr std::pair<std::string_view, std::string_view> kSaleBoxes[] = {
    {"r1a_revenue", "r1a_vat"}, {"r1b_revenue", "r1b_vat"}, {"r1e_revenue", ""},
    {"r3a_revenue", ""},        {"r3b_revenue", ""},        {"exempt_revenue", ""}};

bool sale_box(std::string_view key) {
  for (const auto& [box, vat] : kSaleBoxes)
    if (box == key) return true;
  return false;
}

std::string_view vat_key_of(std::string_view box) {
  for (const auto& [b, vat] : kSaleBoxes)
    if (b == box) return vat;
  return {};
}

// Per account the keys the mapping files it under.
std::unordered_map<std::string, std::vector<std::string>> keys_by_account(
    const vat::ObMapping& mapping) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (const auto& [key, accounts] : mapping)
    for (const auto& a : accounts) out[a].push_back(key);
  return out;
}

// A debit on the sale's revenue: where it goes on the invoice. An account the mapping calls
// untaxed goes with that part; one in a taxed box with the rate of the booking's VAT in that
// box; one the mapping does not place with the invoice's only subtotal, if it has only one.
struct Discount {
  std::string account, reason;
  Decimal amount;
  std::optional<Untaxed> kind;
  std::optional<Decimal> rate;
  bool taxed_box = false;  // in 1a or 1b, with or without a rate found
};

constexpr std::string_view kDiscountReason = "Korting";

// What a booking's lines say about its discounts.
struct SaleLines {
  const std::vector<const journal::TransactionLine*>& pl_debits;
  const std::vector<std::string>& revenue_accounts;
  const std::vector<std::pair<std::string, Decimal>>& vat_lines;  // account, rate
};

using KeysByAccount = std::unordered_map<std::string, std::vector<std::string>>;

// The discounts of a sale: its debits on the accounts it credits as revenue, or on accounts the
// mapping puts in a sale box of those accounts.
std::vector<Discount> sale_discounts(const SaleLines& sale, const KeysByAccount& account_keys,
                                     const std::unordered_map<std::string, Untaxed>& untaxed) {
  static const std::vector<std::string> kNoKeys;
  auto keys_of = [&](const std::string& account) -> const std::vector<std::string>& {
    auto it = account_keys.find(account);
    return it == account_keys.end() ? kNoKeys : it->second;
  };
  auto has = [](const auto& list, const auto& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  std::vector<Discount> out;
  for (const journal::TransactionLine* line : sale.pl_debits) {
    bool same = has(sale.revenue_accounts, line->account_id);
    for (const auto& key : keys_of(line->account_id)) {
      if (same || !sale_box(key)) continue;
      for (const auto& r : sale.revenue_accounts) same = same || has(keys_of(r), key);
    }
    if (!same) continue;
    Discount d;
    d.account = line->account_id;
    d.reason = core::trim(line->description).empty() ? std::string(kDiscountReason)
                                                     : line->description;
    d.amount = line->amount;
    if (auto u = untaxed.find(d.account); u != untaxed.end()) {
      d.kind = u->second;
    } else {
      // The rate of the booking's VAT in the account's taxed box: one rate, or none found.
      std::vector<Decimal> rates;
      for (const auto& key : keys_of(d.account)) {
        const std::string_view vat_key = vat_key_of(key);
        if (vat_key.empty()) continue;
        d.taxed_box = true;
        for (const auto& [vat_account, rate] : sale.vat_lines)
          if (has(keys_of(vat_account), vat_key) && !has(rates, rate)) rates.push_back(rate);
      }
      if (rates.size() == 1) d.rate = rates.front();
    }
    out.push_back(std::move(d));
  }
  return out;
}

core::DomainError totals_mismatch(const Decimal& booking, const Decimal& invoice) {
  return core::DomainError::validation(
      fmt::format("error.ubl.totals_mismatch|booking_payable={}&invoice_payable={}",
                  booking.to_string(), format_amount(invoice)));
}

}  // namespace

core::Result<std::vector<TaxSubtotal>> derive_subtotals(const Decimal& revenue,
                                                        const std::vector<VatAtRate>& vat) {
  const Decimal net = cents(revenue);
  std::vector<TaxSubtotal> out;
  std::vector<TaxableChoice> choices;
  Decimal explained;
  for (const auto& g : vat) {
    const Decimal amount = cents(g.vat);
    if (amount.is_zero()) continue;  // no VAT at this rate: its revenue, if any, is zero-rated
    if (!(g.rate > Decimal(0))) return core::fail(not_derivable());
    TaxableChoice c = taxable_choice(amount, g.rate);
    Decimal t = allows(c, c.base) ? c.base : c.allowed.front();
    out.push_back({"S", g.rate, t, amount});
    explained += t;
    choices.push_back(std::move(c));
  }
  // A cent of rounding between the rates and the revenue is taken up by the rates themselves
  // where each still gives its VAT, so that a single-rate booking is not split. A larger
  // difference is revenue that no rate explains, and no rate moves for it.
  const Decimal gap = net - explained;
  Decimal room;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Decimal moved = out[i].taxable_amount + (gap.is_negative() ? -kCent : kCent);
    if ((moved - choices[i].base).abs() <= kCent && allows(choices[i], moved)) room += kCent;
  }
  if (!gap.is_zero() && gap.abs() <= room) {
    for (std::size_t i = 0; i < out.size() && explained != net; ++i) {
      const Decimal step = explained < net ? kCent : -kCent;
      const Decimal moved = out[i].taxable_amount + step;
      if ((moved - choices[i].base).abs() > kCent || !allows(choices[i], moved)) continue;
      out[i].taxable_amount = moved;
      explained += step;
    }
  }
  if (explained > net) return core::fail(not_derivable());
  if (explained < net || out.empty()) out.push_back({"Z", Decimal(0), net - explained, Decimal(0)});
  return out;
}

std::string invoice_file_name(std::string_view number) {
  std::string name = "invoice-";
  for (std::size_t i = 0; i < number.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(number[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      name += static_cast<char>(c);
    } else {
      name += '_';
      // The continuation bytes of a UTF-8 sequence belong to the same character.
      while (c >= 0xC0 && i + 1 < number.size() &&
             (static_cast<unsigned char>(number[i + 1]) & 0xC0) == 0x80)
        ++i;
    }
  }
  return name + ".xml";
}

core::Result<std::pair<std::string, std::string>> build_invoice(db::Executor& db,
                                                                std::string_view company_id,
                                                                std::int64_t transaction_id) {
  KORVANTA_TRY(found, journal::storage::get_transaction(db, company_id, transaction_id));
  if (!found)
    return core::fail(core::DomainError::not_found("Transaction", std::to_string(transaction_id)));
  const journal::Transaction& tx = *found;

  KORVANTA_TRY(type, storage::journal_type(db, company_id, tx.journal_id));
  if (!type) return core::fail(core::DomainError::not_found("Journal", tx.journal_id));
  if (*type != "Sales") return core::fail(core::DomainError::validation("error.ubl.not_sales_journal"));
  if (tx.reverses_id)
    return core::fail(core::DomainError::validation("error.ubl.reversal_not_supported"));

  KORVANTA_TRY(kinds, storage::account_kinds(db, company_id));
  KORVANTA_TRY(vat_accounts, storage::vat_account_rates(db, company_id));
  KORVANTA_TRY(mapping, vat::company_ob_mapping(db, company_id));
  const auto untaxed_kinds = untaxed_accounts(mapping);
  const auto account_keys = keys_by_account(mapping);

  Decimal revenue, receivable;
  std::vector<VatAtRate> vat;  // by rate, in the order the rates first appear
  // The VAT lines by account and rate, the accounts credited as revenue, and the debits on
  // profit-and-loss accounts (the discounts among them are known once every line is read).
  std::vector<std::pair<std::string, Decimal>> vat_lines;
  std::vector<std::string> revenue_accounts;
  std::vector<const journal::TransactionLine*> pl_debits;
  // The revenue on accounts the mapping knows as untaxed, by kind in the order first met.
  std::vector<std::pair<Untaxed, Decimal>> untaxed_revenue;
  bool ambiguous = false;
  std::optional<std::string> relation_id, invoice_ref;
  for (const auto& line : tx.lines) {
    if (!relation_id && line.relation_id) relation_id = line.relation_id;
    if (!invoice_ref && line.invoice_ref) invoice_ref = line.invoice_ref;
    const bool credit = line.debit_credit == journal::DebitCredit::Credit;
    if (credit) {
      if (auto it = vat_accounts.rates.find(line.account_id); it != vat_accounts.rates.end()) {
        // The rate must follow from the account: one rate among the codes that name it.
        const auto& rates = it->second;
        bool one_rate = !rates.empty();
        for (const auto& r : rates) one_rate = one_rate && r == rates.front();
        if (!one_rate) {
          ambiguous = true;
          continue;
        }
        auto g = std::find_if(vat.begin(), vat.end(),
                              [&](const VatAtRate& v) { return v.rate == rates.front(); });
        if (g == vat.end()) g = vat.insert(vat.end(), VatAtRate{rates.front(), Decimal(0)});
        g->vat += line.amount;
        vat_lines.emplace_back(line.account_id, rates.front());
        continue;
      }
    }
    auto kind = kinds.find(line.account_id);
    if (kind == kinds.end()) continue;
    if (!credit && kind->second) pl_debits.push_back(&line);
    if (credit && kind->second) {
      revenue += line.amount;
      revenue_accounts.push_back(line.account_id);
      if (auto u = untaxed_kinds.find(line.account_id); u != untaxed_kinds.end()) {
        auto part = std::find_if(untaxed_revenue.begin(), untaxed_revenue.end(),
                                 [&](const auto& p) { return p.first == u->second; });
        if (part == untaxed_revenue.end())
          part = untaxed_revenue.insert(untaxed_revenue.end(), {u->second, Decimal(0)});
        part->second += line.amount;
      }
    }
    if (!credit && !kind->second) receivable += line.amount;
  }
  if (revenue.is_zero()) return core::fail(core::DomainError::validation("error.ubl.no_revenue"));

  SalesInvoice inv;
  KORVANTA_TRY(margin_sale, storage::margin_sale(db, company_id, tx.id));

  // The discounts: the revenue the invoice's VAT explains is net of them, as the return counts
  // it; the invoice shows them as allowances.
  const std::vector<Discount> discounts =
      margin_sale ? std::vector<Discount>{}
                  : sale_discounts({pl_debits, revenue_accounts, vat_lines}, account_keys,
                                   untaxed_kinds);
  Decimal discounted;
  for (const auto& d : discounts) {
    discounted += d.amount;
    if (!d.kind) continue;
    auto part = std::find_if(untaxed_revenue.begin(), untaxed_revenue.end(),
                             [&](const auto& p) { return p.first == *d.kind; });
    if (part != untaxed_revenue.end()) part->second -= d.amount;
  }
  // The subtotal each untaxed kind became, for the discounts of that kind.
  std::vector<std::pair<Untaxed, std::size_t>> kind_subtotal;
  if (margin_sale) {
    // The whole price, exempt under the scheme: the VAT in the margin is the seller's own debt
    // and appears on no invoice line.
    const MarginScheme scheme = margin_scheme(margin_sale->category);
    auto price = Decimal::parse(margin_sale->sale_price.value_or(""));
    Decimal total = revenue;
    for (const auto& g : vat) total += g.vat;
    inv.subtotals.push_back({"E", Decimal(0), price ? *price : total, Decimal(0),
                             std::string(scheme.code), std::string(scheme.text)});
  } else {
    if (ambiguous) return core::fail(not_derivable());
    KORVANTA_TRY(subtotals, derive_subtotals(revenue - discounted, vat));
    inv.subtotals = std::move(subtotals);
  }
  if (relation_id) {
    KORVANTA_TRY(customer, storage::customer_party(db, company_id, *relation_id));
    if (!customer) return core::fail(core::DomainError::not_found("Relation", *relation_id));
    inv.customer = std::move(*customer);
  }
  // The part without VAT ("Z" as derived) is what the sale is for the return: the revenue on
  // accounts mapped as exempt, exported, supplied abroad or reverse-charged takes its own
  // category up to its own amount, the rest is a plain sale; to a customer abroad, whatever is
  // not exempt is an intra-community supply or an export.
  if (!margin_sale && !inv.subtotals.empty() && inv.subtotals.back().category == "Z") {
    Decimal left = inv.subtotals.back().taxable_amount;
    inv.subtotals.pop_back();
    std::vector<std::pair<Untaxed, Decimal>> parts;
    for (const auto& [kind, amount] : untaxed_revenue) {
      const Decimal take = std::min(cents(amount), left);
      if (!(take > Decimal(0))) continue;
      parts.emplace_back(kind, take);
      left -= take;
    }
    if (left > Decimal(0) || parts.empty()) parts.emplace_back(Untaxed::Plain, left);
    KORVANTA_TRY(kor, vat::kor_period(db, company_id));
    const bool abroad_eu = inv.customer && intra_community(*inv.customer);
    const bool abroad_outside = inv.customer && outside_eu(*inv.customer);
    for (const auto& [kind, amount] : parts) {
      TaxSubtotal sub;
      if (kind == Untaxed::Exempt)
        sub = untaxed_subtotal("E", amount, std::nullopt, kExemptText);
      else if (abroad_eu || kind == Untaxed::IntraCommunity)
        sub = untaxed_subtotal("K", amount, "VATEX-EU-IC", "Intracommunautaire levering");
      else if (abroad_outside || kind == Untaxed::Export)
        sub = untaxed_subtotal("G", amount, "VATEX-EU-G", "Export buiten de EU");
      else if (kind == Untaxed::ReverseCharge)
        sub = untaxed_subtotal("AE", amount, "VATEX-EU-AE", "Btw verlegd");
      else if (kor.covers(tx.date.to_string()))
        sub = untaxed_subtotal("E", amount, std::nullopt, kKorText);
      else
        sub = TaxSubtotal{"Z", Decimal(0), amount, Decimal(0)};
      if ((sub.category == "AE" || sub.category == "K") && !has_vat_number(inv.customer))
        return core::fail(buyer_vat_number_missing(sub.category, relation_id));
      auto same = std::find_if(inv.subtotals.begin(), inv.subtotals.end(), [&](const auto& s) {
        return s.category == sub.category && s.exemption_reason == sub.exemption_reason;
      });
      if (same != inv.subtotals.end()) {
        same->taxable_amount += amount;
      } else {
        inv.subtotals.push_back(std::move(sub));
        same = inv.subtotals.end() - 1;
      }
      kind_subtotal.emplace_back(kind, static_cast<std::size_t>(same - inv.subtotals.begin()));
    }
  }
  // Each discount in the subtotal of its kind, its rate, or the only one; a discount that
  // finds none is left off the invoice, whose total then differs from the booking's.
  Decimal unplaced;
  for (const auto& d : discounts) {
    std::optional<std::size_t> at;
    if (d.kind) {
      for (const auto& [kind, index] : kind_subtotal)
        if (kind == *d.kind) at = index;
    } else if (d.rate) {
      for (std::size_t i = 0; i < inv.subtotals.size(); ++i)
        if (inv.subtotals[i].category == "S" && inv.subtotals[i].percent == *d.rate) at = i;
    } else if (!d.taxed_box && inv.subtotals.size() == 1) {
      at = 0;
    }
    if (!at) {
      unplaced += d.amount;
      continue;
    }
    inv.allowances.push_back(InvoiceAllowance{d.reason, cents(d.amount), *at});
    inv.allowance_total_amount += cents(d.amount);
  }
  for (const auto& s : inv.subtotals) {
    inv.line_extension_amount += s.taxable_amount;
    inv.tax_amount += s.tax_amount;
  }
  inv.line_extension_amount += inv.allowance_total_amount;
  // The invoice asks for what the booking claims from the customer, or says nothing of it.
  const Decimal payable = inv.line_extension_amount - inv.allowance_total_amount + inv.tax_amount;
  if (!unplaced.is_zero() || (!receivable.is_zero() && receivable != payable))
    return core::fail(totals_mismatch(receivable.is_zero() ? payable : receivable,
                                      payable + unplaced));

  // An intra-community supply names when and where the goods were delivered.
  for (const auto& sub : inv.subtotals)
    if (sub.category == "K") inv.delivery = InvoiceDelivery{tx.date, delivery_country(*inv.customer)};
  KORVANTA_TRY(seller, storage::seller_party(db, company_id));
  inv.supplier = std::move(seller);
  for (auto [key, field] : {std::pair{"company_kvk", &InvoiceParty::legal_id},
                            std::pair{"company_iban", &InvoiceParty::iban}}) {
    std::string value = db::get_setting(db, company_id, key, "");
    if (!core::trim(value).empty()) inv.supplier.*field = std::move(value);
  }

  inv.id = invoice_ref ? *invoice_ref : fmt::format("INV-{}-{:06}", tx.fiscal_year, tx.id);
  inv.issue_date = tx.date;
  inv.due_date = tx.date.add_days(30);
  inv.note = tx.description;
  inv.currency = tx.currency.value_or("EUR");
  return std::pair{invoice_file_name(inv.id), write_invoice_xml(inv)};
}

}  // namespace korvanta::ubl
