/*
 * Finds a report section for ledger accounts in two ways: suggest proposes moves and writes
 * nothing, while auto_assign places unmapped accounts and commits them. Both turn an account into
 * a section label and then look that label up, lower-cased, among the company's own sections, so a
 * label without such a section leads to no placement. suggest uses the keywords alone; auto_assign
 * tries RGS code, account rules, keywords and account class in that order. The tables are constant
 * and the lookups over them keep no state.
 */
#include "annual_report/reclassify.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "annual_report/repository.h"
#include "annual_report/rules.h"
#include "core/text.h"
#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::annual_report::reclassify {

namespace {

// Both views point at string literals, so the prefix and label handed out by rgs_label_for_code
// stay valid for the whole run.
struct RgsLabel {
  std::string_view prefix, label;
};

// The labels are written without diacritics, as the template's sections are.
constexpr std::array<RgsLabel, 23> kRgsLabels{{
    {"BMvaMva", "Materiele vaste activa"},
    {"BVrd", "Voorraden"},
    {"BVorHad", "Handelsdebiteuren"},
    {"BVorOva", "Overlopende activa"},
    {"BLimBan", "Liquide middelen"},
    {"BLimKas", "Liquide middelen"},
    {"BEivKap", "Eigen vermogen"},
    {"BLasLan", "Langlopende schulden"},
    {"BSchCre", "Handelscrediteuren"},
    {"BSchBep", "Belastingen en premies sociale verzekeringen"},
    {"BSchOva", "Overige schulden en overlopende passiva"},
    {"WOmzNet", "Netto-omzet"},
    {"WKpr", "Kostprijs van de omzet"},
    {"WAfs", "Afschrijvingen"},
    {"WHui", "Huisvestingskosten"},
    {"WKaa", "Administratie- en advieskosten"},
    {"WKas", "Kantoorkosten"},
    {"WVkk", "Verkoopkosten"},
    {"WAkpAko", "Algemene kosten"},
    {"WAko", "Algemene kosten"},
    {"WBed", "Vervoerskosten"},
    {"WFbeRba", "Financiele baten"},
    {"WFlsRla", "Financiele lasten"},
}};

// The keywords are compared byte for byte with a lower-cased description, so an entry with a
// capital letter in one of these lists would never match.
constexpr std::string_view kBaten[] = {"rentebaten", "rente ontvangen", "rente-opbrengsten"};
constexpr std::string_view kLasten[] = {"rentelasten", "rente betaald", "bankkosten", "bankrente",
                                        "rente verschuldigd"};
constexpr std::string_view kHuisvesting[] = {"huur",   "bedrijfsruimte", "opslagruimte",
                                             "pand",   "kantoorruimte",  "energie",
                                             "stroom", "gas",            "water"};
constexpr std::string_view kAdvies[] = {"accountant", "accountantskosten", "advieskosten",
                                        "boekhouder", "notaris",           "juridisch advies"};
// The order inside a list decides which keyword is reported: "kilometers" in a description is
// reported as "kilometer", because that entry comes first.
constexpr std::string_view kVervoer[] = {
    "kilometer", "kilometers", "brandstof",  "benzine", "diesel",    "auto",
    "leaseauto", "vervoer",    "reiskosten", "parkeer", "ov-kosten", "openbaar vervoer"};
constexpr std::string_view kVerkoop[] = {"reclame", "marketing", "advertenties", "beurs",
                                         "representatie", "verkoopbevordering"};
constexpr std::string_view kKantoor[] = {"telefoon", "internet", "abonnementen",        "porto",
                                         "drukwerk", "kantoorbenodigdheden", "office"};
constexpr std::string_view kAfschrijving[] = {"afschrijving", "afschrijvingen"};
constexpr std::string_view kAlgemeen[] = {"verzekering", "assurantie", "polis"};

// Indexed by the first digit of the account id, so the ten entries must stay in the order 0 to 9.
// Classes 4 and 6 carry the same label, and both entries are needed to keep the later ones in
// place.
constexpr std::array<std::string_view, 10> kClassLabels = {
    "Materiele vaste activa", "Vlottende activa",       "Kortlopende schulden",
    "Voorraden",              "Overige bedrijfskosten", "Lonen en salarissen",
    "Overige bedrijfskosten", "Prive-mutaties",         "Netto-omzet",
    "Eigen vermogen"};

}  // namespace

// Row order is priority: "huur kantoorruimte en telefoon" holds keywords of both
// Huisvestingskosten and Kantoorkosten and gets the first, with "huur" as its keyword. A label
// must equal a section's label, apart from case, or the rule has nothing to point at.
const std::array<KeywordRule, 9> KEYWORD_RULES{{
    {"Financiele baten", kBaten},
    {"Financiele lasten", kLasten},
    {"Huisvestingskosten", kHuisvesting},
    {"Administratie- en advieskosten", kAdvies},
    {"Vervoerskosten", kVervoer},
    {"Verkoopkosten", kVerkoop},
    {"Kantoorkosten", kKantoor},
    {"Afschrijvingen", kAfschrijving},
    {"Algemene kosten", kAlgemeen},
}};

std::optional<std::pair<const KeywordRule*, std::string_view>> match_keywords(
    std::string_view lowered_description) {
  // The search is for a substring, not a whole word, and relies on the caller having lower-cased
  // the text. The returned pointer refers to KEYWORD_RULES itself, so it outlives the call.
  for (const auto& rule : KEYWORD_RULES)
    for (auto keyword : rule.keywords)
      if (lowered_description.find(keyword) != std::string_view::npos)
        return std::pair{&rule, keyword};
  return std::nullopt;
}

std::optional<std::string_view> label_for_account_class(std::string_view account_id) {
  // The range check guards the index below: "4500" gives entry 4, "Overige bedrijfskosten", while
  // "K12" or an empty id gives none.
  if (account_id.empty() || account_id[0] < '0' || account_id[0] > '9') return std::nullopt;
  return kClassLabels[static_cast<std::size_t>(account_id[0] - '0')];
}

std::optional<std::pair<std::string_view, std::string_view>> rgs_label_for_code(
    std::string_view code) {
  const RgsLabel* best = nullptr;
  // No prefix in the table is the beginning of another, so at most one row matches as it stands.
  // The length test lets a finer row win wherever it is added: with "BLimBanX" beside "BLimBan", a
  // code "BLimBanX1" would take the longer one.
  for (const auto& row : kRgsLabels)
    if (code.starts_with(row.prefix) && (!best || row.prefix.size() > best->prefix.size()))
      best = &row;
  if (!best) return std::nullopt;
  return std::pair{best->prefix, best->label};
}

SectionIds collect_section_ids(const std::vector<storage::SectionLabel>& sections) {
  SectionIds out;
  out.reserve(sections.size());
  // Lookups must lower-case their label with the same function, or they miss.
  for (const auto& s : sections) out.insert_or_assign(core::to_lower(s.label), s.id);
  return out;
}

core::Result<ReclassifyAnswer> suggest(db::Executor& ex, std::string_view company,
                                       std::int32_t fiscal_year) {
  KORVANTA_TRY(conn, db::storage_result(db::pin(ex)));
  KORVANTA_TRY(section_rows, storage::section_labels(*conn, company));
  // The first section read keeps a label.
  std::unordered_map<std::string, const storage::SectionLabel*> sections;
  // The map points into section_rows, which must not change while the map is in use.
  for (const auto& s : section_rows) sections.try_emplace(core::to_lower(s.label), &s);

  KORVANTA_TRY(placed, storage::placements(*conn, company));
  std::unordered_map<std::string, std::pair<std::int64_t, std::string>> current;
  // Only the label is moved out; the account id is copied as the key. An account with several
  // placements keeps the last one read.
  for (auto& p : placed) current[p.account_id] = {p.section_id, std::move(p.label)};

  KORVANTA_TRY(accounts, storage::chart(*conn, company));
  std::vector<std::string> ids;
  ids.reserve(accounts.size());
  for (const auto& a : accounts) ids.push_back(a.id);
  // The nets of every account in one read (held bookings count). The statement binds one value
  // per account; a chart too large for that folds the year's lines of all the company's
  // accounts instead, which gives the same nets.
  constexpr std::size_t kMostBound = 30'000;
  perf::AccountIds listed;
  // listed only borrows the strings in ids, so ids must stay alive and unchanged through the read.
  if (ids.size() <= kMostBound) listed = std::span<const std::string>(ids);
  KORVANTA_TRY(nets, perf::net_balances(*conn, company, fiscal_year, listed));

  ReclassifyAnswer out;
  out.fiscal_year = fiscal_year;
  std::vector<std::pair<core::Decimal, ReclassifySuggestion>> found;
  for (const auto& a : accounts) {
    const std::string lowered = core::to_lower(a.description);
    auto match = match_keywords(lowered);
    if (!match) continue;
    auto target = sections.find(core::to_lower(match->first->label));
    if (target == sections.end()) continue;
    const storage::SectionLabel& s = *target->second;
    auto now = current.find(a.id);
    // An account already in the target section needs no proposal, so once a move has been carried
    // out it is not offered again.
    if (now != current.end() && now->second.first == s.id) continue;
    const core::Decimal net = nets.contains(a.id) ? nets.find(a.id)->second : core::Decimal();
    ReclassifySuggestion item{a.id,
                              a.description,
                              a.account_type,
                              net.to_string(),
                              net.abs().to_string(),
                              std::nullopt,
                              std::nullopt,
                              s.id,
                              s.label,
                              s.parent,
                              std::string(match->second)};
    if (now != current.end()) {
      item.current_section_id = now->second.first;
      item.current_section_label = now->second.second;
    }
    found.emplace_back(net.abs(), std::move(item));
  }
  // Sorted on the Decimal kept beside each item, since net_abs is text and would put "9.00" above
  // "100.00". A net of -250 ranks above one of 100, and equal amounts keep the chart's order.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& f : found) out.items.push_back(std::move(f.second));
  out.count = static_cast<std::int64_t>(out.items.size());
  return out;
}

namespace {

// Whether a section of the group may hold an account of the type: balance accounts belong in
// the balance groups and profit-and-loss accounts in the others. Any other type goes anywhere.
bool fits_side(std::string_view account_type, std::string_view group) {
  const bool balance_group = group.starts_with("balance_");
  if (account_type == "Balance") return balance_group;
  if (account_type == "ProfitLoss") return !balance_group;
  return true;
}

}  // namespace

core::Result<AutoAssigned> auto_assign(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // Read inside the write transaction: an account that another request maps meanwhile is seen
  // as mapped, never placed into a second section.
  KORVANTA_TRY(mapped_ids, storage::mapped_accounts(*tx, company));
  std::unordered_set<std::string> mapped(std::make_move_iterator(mapped_ids.begin()),
                                         std::make_move_iterator(mapped_ids.end()));
  KORVANTA_TRY(section_rows, storage::section_labels(*tx, company));
  if (section_rows.empty())
    return core::fail(core::DomainError::validation("error.annual_report.no_sections"));
  const SectionIds sections = collect_section_ids(section_rows);
  std::unordered_map<std::int64_t, std::string_view> group_of;
  for (const auto& s : section_rows) group_of.emplace(s.id, s.parent);
  KORVANTA_TRY(rule_rows, storage::suggestion_rules(*tx, company));
  const rules::SuggestionIndex suggestion_rules(rule_rows);
  KORVANTA_TRY(accounts, storage::chart(*tx, company));

  // A label of the description or the account class counts only when its section lies on the
  // account's side of the report: a balance account among the costs would leave the balance
  // sheet short, whatever its description says.
  const auto on_side = [&](const storage::ChartAccount& a,
                           std::optional<std::string_view> label) -> std::optional<std::string_view> {
    if (!label) return std::nullopt;
    auto section = sections.find(core::to_lower(*label));
    // A label without a section is passed on as it is: it still counts as named, so the account
    // class is not tried and the account ends in skipped_no_match.
    if (section == sections.end()) return label;
    auto group = group_of.find(section->second);
    // Dropping the label lets the next source try. A Balance account "1500" described as "Afdracht
    // verzekering" matches Algemene kosten; if that section lies in a profit-and-loss group it is
    // refused, and class 1 offers Vlottende activa instead.
    if (group != group_of.end() && !fits_side(a.account_type, group->second)) return std::nullopt;
    return label;
  };

  AutoAssigned out;
  out.skipped_already_mapped = static_cast<std::int64_t>(mapped.size());
  for (const auto& a : accounts) {
    if (mapped.contains(a.id)) continue;
    // The first source that names a label decides: the RGS code, the account rules (which
    // know the account's type), the description's keywords, the account class.
    std::optional<std::string_view> label;
    // A code that matches no row leaves the label empty, so the account rules are asked next.
    // Neither of these two sources goes through on_side.
    if (a.rgs_code)
      if (auto rgs = rgs_label_for_code(*a.rgs_code)) label = rgs->second;
    if (!label)
      if (const auto* rule = suggestion_rules.best(a.id, a.account_type))
        label = rule->section_label;
    if (!label && !a.description.empty())
      if (auto match = match_keywords(core::to_lower(a.description)))
        label = on_side(a, match->first->label);
    if (!label) label = on_side(a, label_for_account_class(a.id));
    auto section = label ? sections.find(core::to_lower(*label)) : sections.end();
    if (section == sections.end()) {
      ++out.skipped_no_match;
      continue;
    }
    KORVANTA_CHECK(storage::add_section_account(*tx, company, section->second, a.id));
    ++out.added;
  }
  // The counters are returned only after the commit has succeeded; a failed insert returns before
  // this point.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return out;
}

}  // namespace korvanta::annual_report::reclassify
