#include "db/schema_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/pool.h"
#include "db/pool_log.h"
#include "db/schema_run.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

namespace fs = std::filesystem;
using korvanta::testing::LogCapture;
using korvanta::testing::TempDir;

constexpr std::string_view kCompanyRefusal = "company_id does not reference an existing company";
constexpr std::string_view kPlacementMarker = "schema.legacy_role_placement";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string value_text(const Row::Value& v) {
  struct {
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(std::int64_t i) const { return "i:" + std::to_string(i); }
    std::string operator()(double d) const { return "r:" + std::to_string(d); }
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    std::string operator()(const Blob& b) const { return "blob:" + std::to_string(b.bytes.size()); }
  } visit;
  return std::visit(visit, v);
}

// A database file in a temporary directory, opened through the real pool.
class SchemaDb {
 public:
  SchemaDb() : pool_(connect(dir_.file("korvanta.db"))) {}

  Pool& pool() { return pool_; }

  // One start's schema run over the built-in scripts.
  SchemaRunCounts run() { return run_migrations(pool_); }

  void exec(const std::string& sql) {
    auto r = pool_.execute(sql);
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().text();
  }
  // The error text of a statement that must fail.
  std::string refusal(const std::string& sql) {
    auto r = pool_.execute(sql);
    if (r) return "(statement succeeded)";
    return r.error().text();
  }
  std::int64_t count(const std::string& sql) {
    auto r = pool_.fetch_one(sql);
    if (!r) throw std::runtime_error(sql + ": " + r.error().text());
    return *r->i64(0);
  }
  // Every row of a query, each as one line of its values.
  std::vector<std::string> lines(const std::string& sql) {
    auto r = pool_.fetch_all(sql);
    if (!r) throw std::runtime_error(sql + ": " + r.error().text());
    std::vector<std::string> out;
    for (const auto& row : *r) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? " | " : "") + value_text(row.at(i));
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> names(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& l : lines(sql)) out.push_back(l.substr(1, l.size() - 2));  // strip the quotes
    return out;
  }

  // The schema as SQLite keeps it. The root page is left out: an index that a script drops and
  // creates again at every start gets a new page each time.
  std::vector<std::string> master() {
    return lines("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  }
  // All rows of all tables, the planner statistics of ANALYZE excepted.
  std::map<std::string, std::vector<std::string>> data() {
    std::map<std::string, std::vector<std::string>> out;
    for (auto& t : names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_stat%'"))
      out[t] = lines("SELECT * FROM \"" + t + "\" ORDER BY rowid");
    return out;
  }

 private:
  static Pool connect(const std::string& file) {
    auto p = Pool::connect("sqlite:" + file);
    if (!p) throw std::runtime_error(p.error().text());
    return *p;
  }
  TempDir dir_;
  Pool pool_;
};

// What start-up seeds between two schema runs: the two companies and a company of a client,
// each with the system groups, and a few users.
void seed_between_runs(SchemaDb& db) {
  db.exec("INSERT INTO companies (id, name) VALUES ('default', 'Mijn Administratie'), ('system', 'System'), "
          "('acme', 'Acme BV')");
  for (const char* company : {"default", "system", "acme"})
    for (const char* group : {"Admin", "Boekhouder", "Readonly", "Api", "Klant"})
      db.exec(std::string("INSERT INTO groups (id, company_id, name, is_system) VALUES ('") + company + "-" + group +
              "', '" + company + "', '" + group + "', 1)");
  db.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES "
          "('u-admin', 'admin', 'h', 'Beheerder', 'Admin'), "
          "('u-bk', 'bk', 'h', 'Boekhouder', 'Boekhouder'), "
          "('u-ro', 'ro', 'h', 'Alleen lezen', 'Readonly')");
  db.exec("INSERT INTO users (id, username, password_hash, display_name, role, active) VALUES "
          "('u-gone', 'gone', 'h', 'Uit dienst', 'Boekhouder', 0)");
  db.exec("INSERT INTO user_companies (user_id, company_id) VALUES ('u-bk', 'acme'), ('u-gone', 'acme')");
  db.exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', 'u-admin', 'default-Admin')");
}

TEST(SchemaScripts, EmbeddedListIsTheScriptFolderInOrder) {
  const fs::path dir = korvanta::testing::source_dir() / "src/db/schema";
  auto scripts = schema_scripts();
  ASSERT_EQ(scripts.size(), 78u);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".sql";
  EXPECT_EQ(files, scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const auto& s = scripts[i];
    EXPECT_EQ(s.position, static_cast<int>(i + 1));
    const fs::path file = dir / (std::string(s.name) + ".sql");
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(s.sql, read_file(file)) << s.name;
  }
  EXPECT_EQ(scripts.front().name, "001_initial_schema");
  EXPECT_EQ(scripts.back().name, "078_removed_companies");
}

// The golden run: a new file after one start and after a second start.
TEST(Schema, SecondRunSkipsOnlyWhatIsAppliedAndChangesNothing) {
  SchemaDb db;
  LogCapture log(kLogTarget, spdlog::level::info);
  auto first = db.run();
  EXPECT_EQ(first.failed, 0u);
  EXPECT_EQ(first.skipped, 0u);
  EXPECT_GT(first.executed, 250u);
  const auto master = db.master();
  const auto data = db.data();

  auto second = db.run();
  EXPECT_EQ(second.skipped, 62u);  // 58 column additions and 4 statements on the dropped role columns
  EXPECT_EQ(second.failed, 0u);
  EXPECT_EQ(second.executed + second.skipped, first.executed);
  // No failed statement and, from the tenant report, no table without its company trigger.
  for (const auto& e : log.events()) EXPECT_LT(e.level, spdlog::level::warn) << e.text;
  EXPECT_EQ(db.master(), master);
  EXPECT_EQ(db.data(), data);

  EXPECT_EQ(db.lines("PRAGMA integrity_check"), std::vector<std::string>{"'ok'"});
  EXPECT_TRUE(db.lines("PRAGMA foreign_key_check").empty());
}

TEST(Schema, TablesAndCompanyTriggers) {
  SchemaDb db;
  db.run();
  const std::set<std::string> tables = {
      "account_exclusion_rules", "account_suggestion_rules", "analysis_dimensions", "analysis_values",
      "anomaly_generations",
      "annual_report_section_accounts", "annual_report_sections", "annual_report_texts", "anomaly_dismissals",
      "api_keys", "approval_requests", "approval_rules", "audit_kept_files", "audit_log", "bank_match_rules", "bank_profiles",
      "bank_staging_lines", "booking_templates", "budgets", "closed_years", "companies", "currencies",
      "documents",
      "exchange_rates", "fiscal_periods", "fiscal_years", "fixed_assets", "group_permissions", "groups",
      "integration_events", "integration_runs", "integrations", "journals", "ledger_accounts",
      "mailbox_attachments", "mailbox_filters", "mailbox_messages", "margin_goods", "margin_period_totals",
      "mobile_captures", "oauth_providers", "oauth_user_links", "ob_rubriek_mapping", "ocr_supplier_rules",
      "partner_profit_shares", "password_reset_tokens", "pending_changes", "permissions", "psd2_consents",
      "relation_bank_accounts", "relation_external_mappings", "relations", "removed_companies",
      "saved_reports", "sequences",
      "sessions", "settings", "stakeholders", "time_entries", "transaction_line_analysis",
      "transaction_lines", "transaction_question_threads", "transaction_questions", "transactions",
      "user_companies", "user_groups", "user_invites", "user_recap_state", "users", "vat_codes",
      "vat_rate_periods", "vat_return_mappings", "vat_return_status", "year_end_checklist"};
  ASSERT_EQ(tables.size(), 74u);
  auto found = db.names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), tables);

  // Every table with a company has its company trigger, but for the four the schema exempts (the
  // anomaly generations are moved on by the deletes of a company's bookings too, after the
  // company itself may be gone).
  const std::set<std::string> exempt = {"vat_rate_periods", "account_suggestion_rules",
                                        "account_exclusion_rules", "anomaly_generations"};
  auto with_company = db.names(
      "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' "
      "AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'company_id')");
  std::set<std::string> expected_triggers;
  for (auto& t : with_company)
    if (!exempt.contains(t)) expected_triggers.insert("trg_" + t + "_company_fk");
  auto triggers = db.names("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%_company_fk'");
  EXPECT_EQ(triggers.size(), 57u);
  EXPECT_EQ(std::set<std::string>(triggers.begin(), triggers.end()), expected_triggers);
}

// The final column order of the tables that later scripts widened (and narrowed).
TEST(Schema, ColumnsOfWidenedTables) {
  SchemaDb db;
  db.run();
  db.run();
  const std::map<std::string, std::string> cases = {
      {"companies",
       "id name tax_registration_country tax_ident street city postal_code country created_at parent_company_id "
       "is_scenario scenario_label scenario_note scenario_created_at scenario_created_by workflow_status "
       "workflow_status_at workflow_status_by workflow_note"},
      {"transactions",
       "company_id id journal_id description period_number fiscal_year date created_at updated_at currency "
       "exchange_rate reverses_id review_status review_note reviewed_at reviewed_by is_posted is_private"},
      {"transaction_lines",
       "company_id transaction_id line_nr account_id doc_ref effective_date description amount debit_credit "
       "relation_id invoice_ref base_amount"},
      {"users",
       "id username password_hash display_name role active created_at failed_login_attempts locked_until email "
       "totp_secret totp_enabled locale totp_last_step"},
      {"booking_templates",
       "id company_id name description journal_id lines is_recurring recurrence_interval last_used created_at "
       "relation_id match_iban match_name_contains next_run_date last_run_date recurring_day"},
      {"approval_rules",
       "id company_id name trigger_json mode enabled sort_order created_at updated_at approver_group_id"},
      {"approval_requests",
       "id company_id transaction_id rule_id mode status decided_by decided_at decision_reason created_at "
       "required_group_id pending_change_id requested_by"},
      {"integration_events",
       "id integration_id company_id provider external_id event_type transaction_id payload_json processed_at "
       "match_confidence match_reasons_json suggested_lines_json matched_invoice_id matched_relation_id "
       "match_status account_mark"},
      {"audit_log",
       "id company_id timestamp user_id action entity_type entity_id details ip_address prev_hash row_hash"},
  };
  for (const auto& [table, columns] : cases) {
    std::string got;
    for (auto& c : db.names("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
      got += (got.empty() ? "" : " ") + c;
    EXPECT_EQ(got, columns) << table;
  }
  // The pending-request index follows the group now, not the dropped role.
  EXPECT_EQ(db.names("SELECT name FROM pragma_index_info('idx_approval_requests_pending')"),
            (std::vector<std::string>{"company_id", "status", "required_group_id"}));
}

// Defaults that rows inserted by older code (without the later columns) rely on.
TEST(Schema, DefaultsOfLaterColumns) {
  SchemaDb db;
  db.run();
  db.exec("INSERT INTO companies (id, name) VALUES ('c', 'C')");
  db.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
          "VALUES ('c', 1, 'MEMO', 'x', 1, 2024, '2024-01-01')");
  EXPECT_EQ(db.lines("SELECT tax_registration_country, country, is_scenario, workflow_status FROM companies"),
            std::vector<std::string>{"'NL' | 'NL' | i:0 | 'active'"});
  EXPECT_EQ(db.lines("SELECT currency, review_status, is_posted, is_private, exchange_rate, reverses_id "
                     "FROM transactions"),
            std::vector<std::string>{"'EUR' | 'open' | i:1 | i:0 | NULL | NULL"});
  EXPECT_NE(db.refusal("UPDATE transactions SET is_posted = 2").find("CHECK constraint failed"), std::string::npos);
}

// Every company trigger refuses a row of an unknown company with its own text and keeps nothing;
// the same insert for an existing company passes the trigger.
TEST(Schema, CompanyTriggersRefuseUnknownCompanies) {
  SchemaDb db;
  db.run();
  db.exec("INSERT INTO companies (id, name) VALUES ('real', 'Real')");
  auto tables = db.names(
      "SELECT tbl_name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%_company_fk' ORDER BY tbl_name");
  ASSERT_EQ(tables.size(), 57u);
  for (const auto& table : tables) {
    // A value for every column that needs one; the trigger runs before the constraints.
    std::string cols, vals;
    for (auto& l : db.lines("SELECT name, type FROM pragma_table_info('" + table +
                            "') WHERE \"notnull\" = 1 AND dflt_value IS NULL AND name <> 'company_id'")) {
      auto bar = l.find(" | ");
      std::string name = l.substr(1, bar - 2), type = l.substr(bar + 4, l.size() - bar - 5);
      cols += ", \"" + name + "\"";
      vals += type == "INTEGER" ? ", 1" : type == "BLOB" ? ", x'00'" : ", 'v'";
    }
    const std::string insert = "INSERT INTO " + table + " (company_id" + cols + ") VALUES (";
    EXPECT_NE(db.refusal(insert + "'nope'" + vals + ")").find(kCompanyRefusal), std::string::npos) << table;
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM " + table + " WHERE company_id = 'nope'"), 0) << table;
    EXPECT_EQ(db.refusal(insert + "'real'" + vals + ")").find(kCompanyRefusal), std::string::npos) << table;
  }
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE company_id = 'real'"), 1);
}

TEST(Schema, AuditLogIsAppendOnly) {
  SchemaDb db;
  db.run();
  db.exec("INSERT INTO companies (id, name) VALUES ('c', 'C')");
  db.exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id, details) "
          "VALUES ('c', 'create', 'journal', 'MEMO', 'eerste')");
  EXPECT_NE(db.refusal("UPDATE audit_log SET details = 'gewijzigd'")
                .find("audit_log is append-only: updates zijn niet toegestaan"),
            std::string::npos);
  EXPECT_NE(db.refusal("DELETE FROM audit_log").find("audit_log is append-only: deletes zijn niet toegestaan"),
            std::string::npos);
  // A purge of a company's rows that includes the audit log fails as a whole.
  EXPECT_NE(db.refusal("DELETE FROM audit_log WHERE company_id = 'c'").find("append-only"), std::string::npos);
  EXPECT_EQ(db.lines("SELECT details FROM audit_log"), std::vector<std::string>{"'eerste'"});
}

// The seeds of the currencies and the annual-report rules do not double, come back when deleted
// and leave a changed row as it is.
TEST(Schema, SeedsAreInsertedOnlyWhereMissing) {
  SchemaDb db;
  db.run();
  db.run();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM currencies"), 20);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM currencies WHERE decimals = 0"), 2);  // JPY, HUF
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global'"), 55);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global'"), 8);
  EXPECT_EQ(db.lines("SELECT symbol FROM currencies WHERE code IN ('EUR', 'BGN', 'INR') ORDER BY code"),
            (std::vector<std::string>{"'лв'", "'€'", "'₹'"}));
  EXPECT_EQ(db.lines("SELECT prefix, account_type, section_label, priority FROM account_suggestion_rules "
                     "ORDER BY id LIMIT 1"),
            std::vector<std::string>{"'00' | 'Balance' | 'Materiele vaste activa' | i:100"});

  db.exec("DELETE FROM currencies WHERE code = 'USD'");
  db.exec("UPDATE currencies SET active = 0, name = 'Euro (eigen naam)' WHERE code = 'EUR'");
  db.exec("DELETE FROM account_exclusion_rules WHERE pattern = 'uitzoeken'");
  db.exec("UPDATE account_suggestion_rules SET section_label = 'Kas en bank' WHERE prefix = '10'");
  db.run();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM currencies"), 20);
  EXPECT_EQ(db.lines("SELECT name, active FROM currencies WHERE code = 'EUR'"),
            std::vector<std::string>{"'Euro (eigen naam)' | i:0"});
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM account_exclusion_rules WHERE pattern = 'uitzoeken'"), 1);
  // A changed default stands beside the one that returns.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM account_suggestion_rules WHERE prefix = '10'"), 2);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM account_suggestion_rules"), 56);
}

// With seeding between the runs, the second run does its one-time work and a third run changes
// nothing more.
TEST(Schema, SeededDatabaseReachesAFixedPoint) {
  SchemaDb db;
  db.run();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings"), 0);  // no companies yet
  seed_between_runs(db);
  db.run();
  const auto data = db.data();
  EXPECT_EQ(db.lines("SELECT company_id, value FROM settings WHERE key = 'mailbox_filter_mode' ORDER BY company_id"),
            (std::vector<std::string>{"'acme' | 'permissive'", "'default' | 'permissive'",
                                      "'system' | 'permissive'"}));
  auto third = db.run();
  EXPECT_EQ(third.failed, 0u);
  EXPECT_EQ(third.skipped, 62u);
  EXPECT_EQ(db.data(), data);
}

// Users without any group are placed into the system group of their legacy role once, at the
// first run that finds the system groups; a membership an administrator removes later stays removed.
TEST(Schema, LegacyRolePlacementRunsOnce) {
  SchemaDb db;
  db.run();
  seed_between_runs(db);
  const std::string members = "SELECT company_id, user_id, group_id FROM user_groups ORDER BY company_id, user_id";
  db.run();
  EXPECT_EQ(db.lines(members),
            (std::vector<std::string>{"'acme' | 'u-bk' | 'acme-Boekhouder'", "'default' | 'u-admin' | 'default-Admin'",
                                      "'default' | 'u-ro' | 'default-Readonly'"}));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE company_id = 'system' AND key = '" +
                     std::string(kPlacementMarker) + "'"),
            1);

  db.exec("DELETE FROM user_groups WHERE user_id IN ('u-bk', 'u-ro')");
  db.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES "
          "('u-new', 'new', 'h', 'Nieuw', 'Boekhouder')");
  db.run();
  EXPECT_EQ(db.lines(members), std::vector<std::string>{"'default' | 'u-admin' | 'default-Admin'"});
}

// Before the system groups exist nothing is placed and no marker is written, so the placement
// still happens at the start that follows the seeding.
TEST(Schema, LegacyRolePlacementWaitsForTheSystemGroups) {
  SchemaDb db;
  db.run();
  db.exec("INSERT INTO companies (id, name) VALUES ('default', 'Mijn Administratie'), ('system', 'System')");
  db.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES "
          "('u-bk', 'bk', 'h', 'Boekhouder', 'Boekhouder')");
  db.run();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE key = '" + std::string(kPlacementMarker) + "'"), 0);
  db.exec("INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-bk', 'default', 'Boekhouder', 1)");
  db.run();
  EXPECT_EQ(db.lines("SELECT user_id, group_id FROM user_groups"), std::vector<std::string>{"'u-bk' | 'g-bk'"});
}

// A company without a start month of its own gets the one it reads from default then, and keeps
// it when default's changes; one of its own stays.
TEST(Schema, EveryCompanyGetsTheStartMonthItReadsAsItsOwn) {
  SchemaDb db;
  db.run();
  db.exec("INSERT INTO companies (id, name) VALUES ('default', 'D'), ('system', 'S'), "
          "('club', 'Club'), ('eigen', 'Eigen'), ('kaal', 'Kaal')");
  const std::string months =
      "SELECT company_id, value FROM settings WHERE key = 'fiscal_year_start_month' ORDER BY "
      "company_id";
  // Without a row in default a company reads 1.
  db.exec("INSERT INTO settings (company_id, key, value) VALUES ('eigen', "
          "'fiscal_year_start_month', '4')");
  db.run();
  EXPECT_EQ(db.lines(months), (std::vector<std::string>{"'club' | '1'", "'eigen' | '4'",
                                                        "'kaal' | '1'"}));
  db.exec("DELETE FROM settings WHERE company_id = 'kaal'");
  db.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', "
          "'fiscal_year_start_month', '7')");
  db.run();
  EXPECT_EQ(db.lines(months),
            (std::vector<std::string>{"'club' | '1'", "'default' | '7'", "'eigen' | '4'",
                                      "'kaal' | '7'"}));
}

// The data fixes that run at every start.
TEST(Schema, DataFixesOfARepeatedRun) {
  SchemaDb db;
  db.run();
  db.exec("INSERT INTO companies (id, name) VALUES ('a', 'A'), ('b', 'B'), ('w', 'W')");

  // One annual-report section per account: the mapping inserted last stays, per company.
  db.exec("INSERT INTO annual_report_sections (id, company_id, parent, label) VALUES "
          "(1, 'a', 'balance_assets', 'Kas'), (2, 'a', 'balance_assets', 'Bank'), (3, 'b', 'balance_assets', 'Kas')");
  db.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES "
          "(2, 'a', '1000'), (1, 'a', '1000'), (1, 'a', '1100'), (3, 'b', '1000')");

  // Reset tokens issued before the restart.
  db.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u', 'u', 'h', 'U', 'Admin')");
  db.exec("INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES ('t1', 'u', '2999-01-01 00:00:00')");

  // A company's own mailbox filter mode, and earlier defaults of the tax authority's address.
  db.exec("INSERT INTO settings (company_id, key, value) VALUES ('w', 'mailbox_filter_mode', 'whitelist')");
  const std::string old1 = "https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw";
  const std::string old2 = "https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/content/btw-aangifte-doen";
  const std::string current =
      "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers";
  db.exec("INSERT INTO settings (company_id, key, value) VALUES ('a', 'easy_vat_url', '" + old1 + "'), "
          "('b', 'easy_vat_url', '" + old2 + "'), ('w', 'easy_vat_url', 'https://example.nl/eigen')");

  db.run();
  EXPECT_EQ(db.lines("SELECT company_id, section_id, account_id FROM annual_report_section_accounts "
                     "ORDER BY company_id, account_id"),
            (std::vector<std::string>{"'a' | i:1 | '1000'", "'a' | i:1 | '1100'", "'b' | i:3 | '1000'"}));
  EXPECT_EQ(db.lines("SELECT used FROM password_reset_tokens"), std::vector<std::string>{"i:1"});
  EXPECT_EQ(db.lines("SELECT company_id, value FROM settings WHERE key = 'mailbox_filter_mode' ORDER BY company_id"),
            (std::vector<std::string>{"'a' | 'permissive'", "'b' | 'permissive'", "'w' | 'whitelist'"}));
  EXPECT_EQ(db.lines("SELECT value FROM settings WHERE key = 'easy_vat_url' ORDER BY company_id"),
            (std::vector<std::string>{"'" + current + "'", "'" + current + "'", "'https://example.nl/eigen'"}));
}

}  // namespace
}  // namespace korvanta::db

namespace korvanta::db {
namespace {

// The years closed before their row was kept get it at the first start after the update: found
// by the closing booking's description in the memo journal the settings name then (the
// company's own, else default's, else MEMO), with the next year's opening in the opening
// journal; a later start adds none, whatever stands by then.
TEST(Schema, ClosedYearsGetTheirRowOnceFromTheJournalsTheSettingsName) {
  SchemaDb db;
  const auto scripts = schema_scripts();
  const auto closed_years = std::ranges::find(scripts, std::string_view("073_closed_years"),
                                              &SchemaScript::name);
  ASSERT_NE(closed_years, scripts.end());
  run_schema_scripts(db.pool(), scripts.first(static_cast<std::size_t>(closed_years - scripts.begin())));
  db.exec("INSERT INTO companies (id, name) VALUES ('default', 'D'), ('a', 'A'), ('b', 'B'), ('c', 'C')");
  db.exec("INSERT INTO settings (company_id, key, value) VALUES ('a', 'memo_journal', 'M2'), "
          "('default', 'memo_journal', 'MD'), ('a', 'opening_journal', 'OPEN')");
  const auto booking = [&](const std::string& company, int id, const std::string& journal,
                           int year, const std::string& description) {
    db.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
            "fiscal_year, date) VALUES ('" + company + "', " + std::to_string(id) + ", '" +
            journal + "', '" + description + "', 12, " + std::to_string(year) + ", '" +
            std::to_string(year) + "-12-31')");
  };
  booking("a", 1, "M2", 2023, "Year-end closing 2023 - result to equity");
  booking("a", 2, "OPEN", 2024, "Opening balance 2024");
  booking("a", 3, "MEMO", 2024, "Year-end closing 2024 - result to equity");  // not a's memo
  booking("a", 4, "M2", 2025, "year-end closing 2025 - result to equity");    // another text
  booking("b", 5, "MD", 2024, "Year-end closing 2024 - result to equity");    // default's memo
  booking("b", 6, "BEGIN", 2025, "Opening balance 2025");
  booking("c", 7, "MEMO", 2024, "Year-end closing 2024 - result to equity");  // c's is MD
  db.run();
  const std::vector<std::string> rows = {"'a' | i:2023 | i:1 | i:2", "'b' | i:2024 | i:5 | i:6"};
  const std::string read =
      "SELECT company_id, fiscal_year, closing_transaction_id, opening_transaction_id FROM "
      "closed_years ORDER BY company_id, fiscal_year";
  EXPECT_EQ(db.lines(read), rows);
  booking("b", 8, "MD", 2026, "Year-end closing 2026 - result to equity");
  db.run();
  EXPECT_EQ(db.lines(read), rows);
}

// A row that names an opening deleted or edited into another year before the triggers cleared
// it loses the name at the next start; a row whose opening stands keeps it, and a later start
// changes neither.
TEST(Schema, ClosedYearsNamingAGoneOpeningAreClearedOnce) {
  SchemaDb db;
  const auto scripts = schema_scripts();
  const auto cleared = std::ranges::find(
      scripts, std::string_view("076_closed_year_opening_cleared"), &SchemaScript::name);
  ASSERT_NE(cleared, scripts.end());
  run_schema_scripts(db.pool(), scripts.first(static_cast<std::size_t>(cleared - scripts.begin())));
  db.exec("INSERT INTO companies (id, name) VALUES ('a', 'A'), ('b', 'B')");
  // b's booking 2 is no opening of a: the name is of the row's own company.
  db.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
          "fiscal_year, date) VALUES ('a', 1, 'MEMO', 'x', 12, 2024, '2024-12-31'), ('a', 3, "
          "'MEMO', 'x', 12, 2025, '2025-12-31'), ('a', 4, 'BEGIN', 'x', 0, 2026, '2026-01-01'), "
          "('b', 2, 'BEGIN', 'x', 0, 2025, '2025-01-01')");
  // 2023's names booking 3, which lies in 2025: no opening of 2024 (edited into another year).
  db.exec("INSERT INTO closed_years (company_id, fiscal_year, closing_transaction_id, "
          "opening_transaction_id) VALUES ('a', 2023, 1, 3), ('a', 2024, 1, 2), ('a', 2025, 3, 4)");
  db.run();
  const std::vector<std::string> rows = {"'a' | i:2023 | NULL", "'a' | i:2024 | NULL",
                                         "'a' | i:2025 | i:4"};
  const std::string read = "SELECT company_id, fiscal_year, opening_transaction_id FROM "
                           "closed_years ORDER BY company_id, fiscal_year";
  EXPECT_EQ(db.lines(read), rows);
  db.run();
  EXPECT_EQ(db.lines(read), rows);
}

// The audit log takes the rows of a removed company whenever they come (a row queued behind the
// deletion, kept at a stop, the deletion's own) and still refuses those of a company that never
// existed. The companies removed before their ids were kept are the ones the log names.
TEST(Schema, TheAuditLogTakesRowsOfRemovedCompaniesAndRefusesUnknownOnes) {
  SchemaDb db;
  const auto scripts = schema_scripts();
  const auto removed = std::ranges::find(scripts, std::string_view("078_removed_companies"),
                                         &SchemaScript::name);
  ASSERT_NE(removed, scripts.end());
  run_schema_scripts(db.pool(), scripts.first(static_cast<std::size_t>(removed - scripts.begin())));
  db.exec("INSERT INTO companies (id, name) VALUES ('old', 'Old'), ('live', 'Live'), ('later', 'Later'), "
          "('quiet', 'Quiet')");
  db.exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES "
          "('old', 'POST', 'settings', '-'), ('live', 'POST', 'settings', '-')");
  // Removed before the update: the log names 'old'; 'quiet' left no row and is not known.
  db.exec("DELETE FROM companies WHERE id IN ('old', 'quiet')");
  db.run();
  db.exec("DELETE FROM companies WHERE id = 'later'");
  db.run();
  EXPECT_EQ(db.names("SELECT id FROM removed_companies ORDER BY id"),
            (std::vector<std::string>{"later", "old"}));

  const struct {
    const char* company;
    bool refused;
  } cases[] = {{"live", false}, {"old", false}, {"later", false}, {"quiet", true}, {"never", true}};
  for (const auto& c : cases) {
    const std::string company = c.company;
    const std::string refusal =
        db.refusal("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('" +
                   company + "', 'DELETE', 'scenarios', 'x')");
    EXPECT_EQ(refusal.find(kCompanyRefusal) != std::string::npos, c.refused) << company << ": " << refusal;
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log WHERE entity_id = 'x' AND company_id = '" + company + "'"),
              c.refused ? 0 : 1)
        << company;
  }
}

}  // namespace
}  // namespace korvanta::db
