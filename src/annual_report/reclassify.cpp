#include "annual_report/reclassify.h"

#include <array>

#include <algorithm>
#include <unordered_set>

#include "core/text.h"
#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::reclassify {

namespace {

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

constexpr std::string_view kBaten[] = {"rentebaten", "rente ontvangen", "rente-opbrengsten"};
constexpr std::string_view kLasten[] = {"rentelasten", "rente betaald", "bankkosten", "bankrente",
                                        "rente verschuldigd"};
constexpr std::string_view kHuisvesting[] = {"huur",   "bedrijfsruimte", "opslagruimte",
                                             "pand",   "kantoorruimte",  "energie",
                                             "stroom", "gas",            "water"};
constexpr std::string_view kAdvies[] = {"accountant", "accountantskosten", "advieskosten",
                                        "boekhouder", "notaris",           "juridisch advies"};
constexpr std::string_view kVervoer[] = {
    "kilometer", "kilometers", "brandstof",  "benzine", "diesel",    "auto",
    "leaseauto", "vervoer",    "reiskosten", "parkeer", "ov-kosten", "openbaar vervoer"};
constexpr std::string_view kVerkoop[] = {"reclame", "marketing", "advertenties", "beurs",
                                         "representatie", "verkoopbevordering"};
constexpr std::string_view kKantoor[] = {"telefoon", "internet", "abonnementen",        "porto",
                                         "drukwerk", "kantoorbenodigdheden", "office"};
constexpr std::string_view kAfschrijving[] = {"afschrijving", "afschrijvingen"};
constexpr std::string_view kAlgemeen[] = {"verzekering", "assurantie", "polis"};

constexpr std::array<std::string_view, 10> kClassLabels = {
    "Materiele vaste activa", "Vlottende activa",       "Kortlopende schulden",
    "Voorraden",              "Overige bedrijfskosten", "Lonen en salarissen",
    "Overige bedrijfskosten", "Prive-mutaties",         "Netto-omzet",
    "Eigen vermogen"};

}  // namespace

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
  for (const auto& rule : KEYWORD_RULES)
    for (auto keyword : rule.keywords)
      if (lowered_description.find(keyword) != std::string_view::npos)
        return std::pair{&rule, keyword};
  return std::nullopt;
}

std::optional<std::string_view> label_for_account_class(std::string_view account_id) {
  if (account_id.empty() || account_id[0] < '0' || account_id[0] > '9') return std::nullopt;
  return kClassLabels[static_cast<std::size_t>(account_id[0] - '0')];
}

std::optional<std::pair<std::string_view, std::string_view>> rgs_label_for_code(
    std::string_view code) {
  const RgsLabel* best = nullptr;
  for (const auto& row : kRgsLabels)
    if (code.starts_with(row.prefix) && (!best || row.prefix.size() > best->prefix.size()))
      best = &row;
  if (!best) return std::nullopt;
  return std::pair{best->prefix, best->label};
}

core::Result<SectionIds> collect_section_ids(const db::Rows& rows) {
  SectionIds out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    KORVANTA_TRY(id, db::storage_result(row.i64("id")));
    KORVANTA_TRY(label, db::storage_result(row.text("label")));
    out.insert_or_assign(core::to_lower(label), id);
  }
  return out;
}

namespace {

struct Section {
  std::int64_t id = 0;
  std::string label, parent;
};
struct ReclassifyAccount {
  std::string id, description, account_type;
};
struct AssignAccount {
  std::string id, description;
  std::optional<std::string> rgs_code;
};

}  // namespace
}  // namespace korvanta::reclassify

namespace korvanta {
template <>
inline constexpr auto db::row_schema<reclassify::Section> =
    db::row(db::req(&reclassify::Section::id, "id"), db::req(&reclassify::Section::label, "label"),
            db::req(&reclassify::Section::parent, "parent"));
template <>
inline constexpr auto db::row_schema<reclassify::ReclassifyAccount> =
    db::row(db::req(&reclassify::ReclassifyAccount::id, "id"),
            db::req(&reclassify::ReclassifyAccount::description, "description"),
            db::req(&reclassify::ReclassifyAccount::account_type, "account_type"));
template <>
inline constexpr auto db::row_schema<reclassify::AssignAccount> =
    db::row(db::req(&reclassify::AssignAccount::id, "id"),
            db::req(&reclassify::AssignAccount::description, "description"),
            db::opt(&reclassify::AssignAccount::rgs_code, "rgs_code"));
}  // namespace korvanta

namespace korvanta::reclassify {

core::Result<ReclassifyAnswer> suggest(db::Executor& ex, std::string_view company,
                                       std::int32_t fiscal_year) {
  KORVANTA_TRY(conn, db::storage_result(db::pin(ex)));
  KORVANTA_TRY(section_rows, db::fetch_records<Section>(
                                 *conn,
                                 "SELECT id, label, parent FROM annual_report_sections WHERE "
                                 "company_id = ?1",
                                 {company}));
  // The first section read keeps a label.
  std::unordered_map<std::string, const Section*> sections;
  for (const auto& s : section_rows) sections.try_emplace(core::to_lower(s.label), &s);

  KORVANTA_TRY(mapped, db::storage_result(conn->fetch_all(
                           "SELECT sa.account_id, sa.section_id, s.label FROM "
                           "annual_report_section_accounts sa JOIN annual_report_sections s ON "
                           "s.id = sa.section_id AND s.company_id = sa.company_id WHERE "
                           "sa.company_id = ?1",
                           {company})));
  std::unordered_map<std::string, std::pair<std::int64_t, std::string>> current;
  for (const auto& row : mapped) {
    KORVANTA_TRY(account, db::storage_result(row.text(0)));
    KORVANTA_TRY(section, db::storage_result(row.i64(1)));
    KORVANTA_TRY(label, db::storage_result(row.text(2)));
    current[account] = {section, std::move(label)};
  }

  KORVANTA_TRY(accounts, db::fetch_records<ReclassifyAccount>(
                             *conn,
                             "SELECT id, description, account_type FROM ledger_accounts WHERE "
                             "company_id = ?1 ORDER BY id",
                             {company}));
  std::vector<std::string> ids;
  ids.reserve(accounts.size());
  for (const auto& a : accounts) ids.push_back(a.id);
  // The nets of every account in one read (held bookings count). The statement binds one value
  // per account; a chart too large for that folds the year's lines of all the company's
  // accounts instead, which gives the same nets.
  constexpr std::size_t kMostBound = 30'000;
  perf::AccountIds listed;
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
    const Section& s = *target->second;
    auto now = current.find(a.id);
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
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& f : found) out.items.push_back(std::move(f.second));
  out.count = static_cast<std::int64_t>(out.items.size());
  return out;
}

core::Result<AutoAssigned> auto_assign(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // Read inside the write transaction: an account that another request maps meanwhile is seen
  // as mapped, never placed into a second section.
  KORVANTA_TRY(mapped_rows, db::storage_result(tx->fetch_all(
                                "SELECT account_id FROM annual_report_section_accounts WHERE "
                                "company_id = ?1",
                                {company})));
  std::unordered_set<std::string> mapped;
  for (const auto& row : mapped_rows) {
    KORVANTA_TRY(id, db::storage_result(row.text(0)));
    mapped.insert(std::move(id));
  }
  KORVANTA_TRY(section_rows, db::storage_result(tx->fetch_all(
                                 "SELECT id, label FROM annual_report_sections WHERE company_id "
                                 "= ?1",
                                 {company})));
  if (section_rows.empty())
    return core::fail(core::DomainError::validation("error.annual_report.no_sections"));
  KORVANTA_TRY(sections, collect_section_ids(section_rows));
  KORVANTA_TRY(accounts, db::fetch_records<AssignAccount>(
                             *tx,
                             "SELECT id, description, account_type, rgs_code FROM "
                             "ledger_accounts WHERE company_id = ?1 ORDER BY id",
                             {company}));
  AutoAssigned out;
  out.skipped_already_mapped = static_cast<std::int64_t>(mapped.size());
  for (const auto& a : accounts) {
    if (mapped.contains(a.id)) continue;
    std::optional<std::string_view> label;
    if (a.rgs_code)
      if (auto rgs = rgs_label_for_code(*a.rgs_code)) label = rgs->second;
    if (!label && !a.description.empty())
      if (auto match = match_keywords(core::to_lower(a.description))) label = match->first->label;
    if (!label) label = label_for_account_class(a.id);
    auto section = label ? sections.find(core::to_lower(*label)) : sections.end();
    if (section == sections.end()) {
      ++out.skipped_no_match;
      continue;
    }
    KORVANTA_CHECK(db::run(*tx,
                           "INSERT OR IGNORE INTO annual_report_section_accounts (company_id, "
                           "section_id, account_id, sort_order) VALUES (?1, ?2, ?3, 0)",
                           {company, section->second, a.id}));
    ++out.added;
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return out;
}

}  // namespace korvanta::reclassify
