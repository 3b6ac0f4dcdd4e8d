/*
 * Fills a company with a small, coherent set of books: accounts, journals, relations, a year of
 * sample bookings and a monthly template. The constant tables hold the content, and the loader
 * writes it in order of dependence, since booking lines refer to accounts, journals and relations
 * by id. Everything runs in one transaction that is committed last, so an error on the way keeps
 * nothing. The answer counts what this run added, not what the company holds.
 */
#include "demo/demo_data.h"

#include "companies/company_repository.h"
#include "db/fetch.h"
#include "demo/demo_repository.h"
#include "journal/booking_service.h"
#include "journal/filing.h"
#include "journal/journal_repository.h"
#include "ledger/ledger_account_repository.h"
#include "periods/start_month.h"
#include "relations/relation_repository.h"

namespace korvanta::demo {

namespace {

using journal::DebitCredit;

struct DemoAccount {
  const char* id;
  const char* description;
  ledger::AccountType type;
};
// The bookings and the template below name these ids as plain text, so an id changed here has to
// change there too.
constexpr DemoAccount kAccounts[] = {
    {"11001", "Bank DMOB", ledger::AccountType::Balance},
    {"13010", "Debiteuren", ledger::AccountType::Balance},
    {"15020", "BTW af te dragen hoog", ledger::AccountType::Balance},
    {"15220", "Voorbelasting", ledger::AccountType::Balance},
    {"16010", "Crediteuren", ledger::AccountType::Balance},
    {"40100", "Kantoorartikelen", ledger::AccountType::ProfitLoss},
    {"40200", "Software / SaaS", ledger::AccountType::ProfitLoss},
    {"80002", "Verkoop hoog 21%", ledger::AccountType::ProfitLoss},
    {"80003", "Verkoop binnen EU", ledger::AccountType::ProfitLoss},
};

struct DemoJournal {
  const char* id;
  const char* description;
  journal::JournalType type;
};
constexpr DemoJournal kJournals[] = {
    {"VERKOOP", "Verkoopboek", journal::JournalType::Sales},
    {"INKOOP", "Inkoopboek", journal::JournalType::Purchase},
    {"BANK", "Bank DMOB", journal::JournalType::Bank},
    {"MEMO", "Memoriaal", journal::JournalType::Memorial},
};

struct DemoRelation {
  const char* id;
  const char* name;
  const char* country;
  const char* vat;
};
constexpr DemoRelation kRelations[] = {
    {"CUST-001", "De Theeschenker BV", "NL", "NL001234567B01"},
    {"CUST-EU-001", "Beispiel Handel GmbH", "DE", "DE987654321"},
    {"SUP-001", "Kantoorgemak Benelux", "NL", "NL009876543B01"},
    {"SUP-EU-001", "Nuage Exemple SAS", "FR", "FR12345678901"},
};

struct DemoLine {
  DebitCredit side;
  const char* account;
  const char* amount;
  const char* relation;  // nullptr: none
  const char* reference;
};
struct DemoBooking {
  const char* journal;
  unsigned month, day;
  // A std::string because the loop in demo_bookings builds some descriptions at run time; the
  // pointers in these structs refer to string literals, which live as long as the program.
  std::string description;
  std::vector<DemoLine> lines;
};

// Debit equals credit within each booking, for example 82.64 + 17.36 = 100.00. A payment repeats
// the relation and reference of its invoice, so INV-001 comes to 121.00 - 121.00 = 0 on account
// 13010. INV-002 (2500.00) and INV-099 (605.00) stay open there, as do the three purchases of
// 50.00 on 16010. The bank ends at 121.00 - 100.00 = 21.00.
std::vector<DemoBooking> demo_bookings() {
  constexpr auto D = DebitCredit::Debit;
  constexpr auto C = DebitCredit::Credit;
  std::vector<DemoBooking> out = {
      {"VERKOOP", 2, 15, "CUST-001 factuur 2025-001",
       {{D, "13010", "121.00", "CUST-001", "INV-001"},
        {C, "15020", "21.00", nullptr, nullptr},
        {C, "80002", "100.00", "CUST-001", "INV-001"}}},
      {"BANK", 3, 5, "CUST-001 betaling INV-001",
       {{D, "11001", "121.00", nullptr, nullptr}, {C, "13010", "121.00", "CUST-001", "INV-001"}}},
      {"VERKOOP", 5, 10, "CUST-EU-001 export invoice",
       {{D, "13010", "2500.00", "CUST-EU-001", "INV-002"},
        {C, "80003", "2500.00", "CUST-EU-001", "INV-002"}}},
      {"INKOOP", 1, 20, "Kantoorgemak bestelling",
       {{D, "40100", "82.64", "SUP-001", "KG-2025-42"},
        {D, "15220", "17.36", nullptr, nullptr},
        {C, "16010", "100.00", "SUP-001", "KG-2025-42"}}},
      {"BANK", 2, 5, "Kantoorgemak betaling",
       {{D, "16010", "100.00", "SUP-001", "KG-2025-42"}, {C, "11001", "100.00", nullptr, nullptr}}},
  };
  // One purchase on the first of April, May and June; the reference ends up in the description and
  // on both lines.
  for (auto [month, ref] : {std::pair{4u, "NUA-042"}, {5u, "NUA-043"}, {6u, "NUA-044"}})
    out.push_back({"INKOOP", month, 1, std::string("Nuage Exemple ") + ref,
                   {{D, "40200", "50.00", "SUP-EU-001", ref}, {C, "16010", "50.00", "SUP-EU-001", ref}}});
  out.push_back({"VERKOOP", 8, 20, "CUST-001 factuur 2025-099 (open)",
                 {{D, "13010", "605.00", "CUST-001", "INV-099"},
                  {C, "15020", "105.00", nullptr, nullptr},
                  {C, "80002", "500.00", "CUST-001", "INV-099"}}});
  return out;
}

journal::Transaction build_booking(std::string_view company, std::int32_t year,
                                   const DemoBooking& b) {
  journal::Transaction t;
  t.company_id = std::string(company);
  t.journal_id = b.journal;
  t.description = b.description;
  // Dereferenced without a check, so each month and day in the list must exist in every year: 29
  // February would not do.
  t.date = *core::Date::from_ymd(year, b.month, b.day);  // filed by it when stored
  std::int64_t nr = 0;
  for (const auto& l : b.lines) {
    journal::TransactionLine line;
    line.line_nr = ++nr;
    line.account_id = l.account;
    line.description = b.description;
    line.effective_date = t.date;
    // Also unchecked: the amounts in the list must be valid decimal text.
    line.amount = *core::Decimal::parse(l.amount);
    line.debit_credit = l.side;
    // The null checks are needed because making a std::string from a null pointer is undefined
    // behaviour.
    if (l.relation) line.relation_id = l.relation;
    if (l.reference) line.doc_ref = line.invoice_ref = std::string(l.reference);
    t.lines.push_back(std::move(line));
  }
  return t;
}

// JSON text that repeats the monthly purchase above: 50.00 debit on 40200 against 50.00 credit on
// 16010. Its accounts and relation must be among those seeded.
constexpr const char* kTemplateLines =
    R"([{"account_id":"40200","description":"Nuage Exemple SaaS","amount":"50.00",)"
    R"("debit_credit":"Debit","relation_id":"SUP-EU-001"},{"account_id":"16010",)"
    R"("description":"Nuage Exemple SaaS","amount":"50.00","debit_credit":"Credit",)"
    R"("relation_id":"SUP-EU-001"}])";

}  // namespace

core::Result<SeedAnswer> load_demo(db::Pool& pool, std::string_view company,
                                   bool wipe_existing, const core::Date& today) {
  SeedAnswer answer;
  answer.company_id = std::string(company);
  // One transaction: a seed refused on the way (a demo booking in a closed period) leaves the
  // company as it was, its wipe included.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  if (wipe_existing) KORVANTA_CHECK(storage::wipe_company(tx, company));
  // After the wipe and before the first insert: the tenant tables are guarded by triggers that
  // look for the company's row.
  KORVANTA_CHECK(db::storage_status(companies::storage::ensure_company(tx, company, "Demo Administratie VOF")));
  // The demo company files by a start month of its own, as every company made does.
  KORVANTA_CHECK(periods::storage::pin_start_month(tx, company, std::nullopt));
  for (const auto& a : kAccounts) {
    // An account already present under this id is kept as it is, even with another description or
    // type, and is not counted. The journals and relations below follow the same rule.
    KORVANTA_TRY(exists, ledger::storage::account_exists(tx, company, a.id));
    if (exists) continue;
    KORVANTA_CHECK(ledger::storage::insert_account(
        tx, {std::string(company), a.id, a.description, a.type, std::nullopt, std::nullopt}));
    ++answer.accounts;
  }
  for (const auto& j : kJournals) {
    KORVANTA_TRY(found, journal::storage::get_journal(tx, company, j.id));
    if (found) continue;
    KORVANTA_CHECK(journal::storage::insert_journal(
        tx, {std::string(company), j.id, j.description, j.type}));
    ++answer.journals;
  }
  for (const auto& r : kRelations) {
    KORVANTA_TRY(exists, relations::storage::relation_exists(tx, company, r.id));
    if (exists) continue;
    relations::Relation rel;
    rel.company_id = std::string(company);
    rel.id = r.id;
    rel.name = r.name;
    rel.tax_registration_country = r.country;
    rel.tax_ident = r.vat;
    rel.street_address.country = r.country;
    KORVANTA_CHECK(relations::storage::insert_relation(tx, rel));
    ++answer.relations;
  }

  // Each booking through the booking service: filed, checked and numbered as any other, in the
  // seed's own transaction.
  for (const auto& b : demo_bookings()) {
    // The year is that of today while month and day are fixed, so a load in March also posts the
    // invoice of 20 August. Unlike the loops above, this one looks for no earlier copy before it
    // posts.
    auto booking = build_booking(company, today.year(), b);
    KORVANTA_TRY(id, journal::create_filed_transaction(tx, booking));
    (void)id;
    ++answer.transactions;
  }

  // The template id carries the company: every company has its own.
  const std::string template_id = "tpl-saas-nuage-" + std::string(company);
  KORVANTA_TRY(existing, storage::template_exists(tx, company, template_id));
  if (!existing) {
    // The first run lies 15 days after the day of loading: loaded on 20 January, it falls on 4
    // February.
    const std::string first_run = today.add_days(15).to_string();
    KORVANTA_CHECK(storage::insert_monthly_template(
        tx, {template_id, company, "Nuage Exemple SaaS (maandelijks)",
             "Demo terugkerende boeking", "INKOOP", kTemplateLines, "SUP-EU-001", first_run}));
    answer.templates = 1;
  }
  // Until this succeeds nothing is kept, so the counts in the answer hold only once it has.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return answer;
}

}  // namespace korvanta::demo
