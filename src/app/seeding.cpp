/*
 * Puts the starting rows into the database: two companies, the built-in bank profiles, the default
 * settings, and the permissions and groups. The first two kinds of defaults that live here are
 * constant tables, which are also handed out as spans. seed_defaults does all the writing in one
 * transaction: a failure of a company or of the transaction itself goes to fatal, while the other
 * three sub-steps run through seed_step and can fail alone. Nothing is durable until the commit at
 * the end. The database tables have to exist before, since nothing here creates them.
 */
#include "app/seeding.h"

#include <array>

#include "app/fatal.h"
#include "app/seeding_repository.h"
#include "companies/company_repository.h"
#include "db/fetch.h"
#include "permissions/catalogue.h"

namespace korvanta::app {

namespace {

// Marks a column for which a profile has no value. It is not the same as 0, which several rows
// hold as a real value.
constexpr auto none = std::nullopt;

// Values are positional, so their order has to follow the fields of BankProfileSeed. The last two
// values go together: ing, knab and triodos, whose texts name a separate debit/credit column, hold
// 0 and a number, while the other rows hold 1 and none. The sns, asn and regiobank rows repeat the
// same format values, so a change to that shared format has to be made three times. The array size
// is written out: a row too many does not compile, and a row too few leaves a value-initialised
// one at the end that the seeding loop would insert as well.
const std::array<BankProfileSeed, 10> kBankProfiles{{
    {"camt053", "CAMT.053 (XML)", "Standard XML format, all Dutch banks", ",", 1, 0, "%Y-%m-%d",
     1, 2, none, none, none, 1, none},
    {"ing", "ING Bank", "Semicolon-separated, date YYYYMMDD, Af/Bij column", ";", 1, 0, "%Y%m%d",
     6, 8, 1, 3, none, 0, 5},
    {"rabo", "Rabobank", "Comma-separated, signed amounts, no header", ",", 0, 4, "%Y-%m-%d", 6,
     18, 9, 8, none, 1, none},
    {"abn", "ABN AMRO", "Tab-separated, signed amounts", "\t", 1, 0, "%Y%m%d", 6, 7, none, 1,
     none, 1, none},
    {"knab", "KNAB", "Semicolon-separated, date DD-MM-YYYY, CreditDebit column", ";", 1, 1,
     "%d-%m-%Y", 4, 9, 6, 5, 14, 0, 3},
    {"sns", "SNS Bank", "Comma-separated, no header, signed amounts", ",", 0, 0, "%d-%m-%Y", 6,
     15, 3, 2, none, 1, none},
    {"asn", "ASN Bank", "Same format as SNS Bank (de Volksbank)", ",", 0, 0, "%d-%m-%Y", 6, 15, 3,
     2, none, 1, none},
    {"triodos", "Triodos Bank", "Comma-separated, Debit/Credit column, date DD-MM-YYYY", ",", 1,
     0, "%d-%m-%Y", 2, 7, 4, 5, none, 0, 3},
    {"bunq", "bunq", "Comma-separated, signed amounts", ",", 1, 0, "%Y-%m-%d", 5, 1, 3, none,
     none, 1, none},
    {"regiobank", "RegioBank", "Same format as SNS Bank (de Volksbank)", ",", 0, 0, "%d-%m-%Y", 6,
     15, 3, 2, none, 1, none},
}};

// Each row is key, value, description. Values are text whatever they mean, so numbers and switches
// are written as "24" or "true". Account patterns use SQL LIKE: "130%" matches 13000 and 13010 but
// not 13100. The account numbers and journals named here are only strings; nothing in the seeding
// creates them or checks that they exist. As with the bank profiles, the written-out size has to
// change together with the number of rows.
const std::array<SettingSeed, 80> kSettings{{
    {"debtor_account_pattern", "130%", "Account pattern for debtors (LIKE)"},
    {"creditor_account_pattern", "160%", "Account pattern for creditors (LIKE)"},
    {"result_account", "99998", "Result account for current fiscal year"},
    {"capital_account", "99997", "Equity account (result of previous fiscal years)"},
    {"memo_journal", "MEMO", "Journal for memorial entries"},
    {"opening_journal", "BEGIN", "Journal for opening balance"},
    {"session_duration_hours", "24", "Session duration in hours"},
    {"default_currency", "EUR", "Default currency for new bookings (ISO 4217 code)"},
    {"legal_form", "vof",
     "Legal form: eenmanszaak, vof, maatschap, cv, bv, nv, stichting, vereniging, cooperatie, "
     "overig"},
    {"revenue_account_prefix", "8", "Prefix for revenue accounts (dashboard)"},
    {"bank_account_prefix", "11", "Prefix for bank accounts"},
    {"default_debit_account", "47990", "Default debit account for unmatched bank entries"},
    {"default_credit_account", "80002", "Default credit account for unmatched bank entries"},
    {"document_storage", "database", "Document storage mode: database or filesystem"},
    {"document_storage_path", "./data/documents/", "Path for filesystem document storage"},
    {"backup_enabled", "false", "Enable automatic scheduled backups"},
    {"backup_interval_hours", "24", "Hours between automatic backups"},
    {"backup_path", "", "Backup directory (empty = auto-detect from database path)"},
    {"backup_keep_count", "7", "Number of backup files to keep"},
    {"update_check_enabled", "true", "Check for new releases on startup"},
    {"update_check_url", "https://releases.korvanta.example/latest.json",
     "URL to the release manifest JSON"},
    {"base_currency", "EUR", "Reporting currency for balance sheet / P&L totals"},
    {"country_code", "NL",
     "ISO 3166-1 alpha-2 country of this company — drives tax module, chart-of-accounts preset, "
     "audit-export format, legal-form list"},
    {"backup_encryption_password", "",
     "Optional password. When set, scheduled + manual backups on disk AND downloads are "
     "encrypted with AES-256-GCM using Argon2-derived keys; files end in .db.enc. Empty = backups "
     "remain plain .db."},
    {"smtp_host", "", "SMTP server hostname (empty = email disabled)"},
    {"smtp_port", "587", "SMTP port (587 for TLS, 465 for SSL)"},
    {"smtp_username", "", "SMTP username"},
    {"smtp_password", "", "SMTP password"},
    {"smtp_from", "korvanta@localhost", "From email address"},
    {"smtp_tls", "starttls", "TLS mode: starttls, ssl, or none"},
    {"notification_email", "", "Admin email for notifications"},
    {"backup_notify_success", "false", "Send email after successful backup"},
    {"accountant_email", "", "Email address of the accountant — receives monthly P&L summaries"},
    {"email_on_period_close", "false",
     "When true, automatically email the month's P&L summary to accountant on period close"},
    {"approval.notify.email", "true",
     "Stuur e-mail naar alle leden van de required-group bij een nieuwe pending approval"},
    {"approval.notify.in_app", "true",
     "Toon teller-badge in de sidebar bij openstaande approvals voor de huidige user"},
    {"community_url", "",
     "URL naar de community (forum, Discord-invite, GitHub Discussions). Leeg = link verborgen."},
    {"community_label", "",
     "Label voor de community-link. Leeg = standaard 'Vraag de community'."},
    {"fx_gain_account", "80090",
     "Ledger account booked when foreign-currency revaluation yields a gain (positive delta)"},
    {"fx_loss_account", "40090",
     "Ledger account booked when foreign-currency revaluation yields a loss (negative delta)"},
    {"fx_journal_id", "MEMO",
     "Journal used for revaluation postings — defaults to a memoriaal journal"},
    {"ocr_enabled", "false", "Enable receipt-OCR via a locally-installed Tesseract binary"},
    {"ocr_binary_path", "",
     "Absolute path to the tesseract executable. Leave empty to look it up on PATH."},
    {"ocr_languages", "nld+eng",
     "Tesseract language packs to load (e.g. 'nld+eng' for Dutch + English)"},
    {"ocr_engine", "auto",
     "Which OCR engine to use: 'auto' (pelvo → tesseract fallback), 'pelvo' (only pelvo HTTP), "
     "or 'tesseract' (legacy local binary)"},
    {"pelvo_service_url", "http://127.0.0.1:8081",
     "Base URL of the pelvo HTTP service (default: locally-installed pelvo)"},
    {"icp_goods_accounts", "80003",
     "Comma-separated ledger accounts for intracommunautaire leveringen van goederen. Used to "
     "build the ICP-opgave."},
    {"icp_services_accounts", "",
     "Comma-separated ledger accounts for intracommunautaire diensten. Empty = no services "
     "reported separately."},
    {"budget_alert_enabled", "false",
     "Send an email when any account goes over its YTD budget by the threshold below"},
    {"budget_alert_threshold_pct", "100",
     "Percentage of YTD budget that triggers an alert (100 = overschrijden; 110 = meer dan 10% "
     "over)"},
    {"fiscal_year_start_month", "1", "Start month of fiscal year (1=January, 4=April, etc.)"},
    {"margin_scheme_enabled", "false", "Enable margin scheme (margeregeling)"},
    {"margin_scheme_method", "per_article",
     "Margin calculation method: per_article or globalization"},
    {"margin_purchase_account", "30100", "Ledger account for margin goods purchases"},
    {"margin_sales_account", "80000", "Ledger account for margin goods sales"},
    {"margin_stock_account", "30000", "Ledger account for margin goods inventory"},
    {"margin_vat_account", "15030", "Ledger account for margin VAT"},
    {"checks_enabled", "true", "Master toggle for the proactive-warnings rules engine"},
    {"checks_duplicate_invoice_enabled", "true",
     "Warn when (relation_id, invoice_ref) appears on another booking within 1 year"},
    {"checks_private_account_enabled", "true",
     "Warn when description suggests a personal expense (privé, supermarket names, etc.)"},
    {"checks_vat_rate_consistency_enabled", "true",
     "Warn when the booking's VAT rate differs from the historical rate for this relation"},
    {"checks_outlier_amount_enabled", "true",
     "Warn when the amount on (account, relation) is ≥10× or ≤1/10 the historical median"},
    {"company_mode", "mkb",
     "Company mode: zzp (sole proprietor — simple), mkb (SME — full), accountant (advanced)"},
    {"ui_complexity", "standaard",
     "UI complexity: 'eenvoudig' (term-free, 4 big buttons), 'standaard' (current), 'advanced' "
     "(power features)"},
    {"account_suggestions_enabled", "true",
     "When true the OCR/booking flow shows learned account+VAT suggestions; turn off to disable "
     "globally"},
    {"browser_path", "",
     "Optional absolute path to the browser executable used by start.vbs. Empty = Windows "
     "default browser. Restart the launcher after changing."},
    {"kvk_api_key", "",
     "API key voor het KvK Handelsregister. Leeg = de 'Ophalen via KvK'-knop op relaties.html is "
     "uitgeschakeld."},
    {"kvk_api_url", "https://api.kvk.nl/api",
     "Base URL van de KvK Handelsregister-API. Wijzigen alleen voor testomgeving."},
    {"mailbox_enabled", "false", "Enable IMAP polling for incoming receipt e-mails"},
    {"mailbox_imap_host", "", "IMAP server hostname (e.g. imap.example.com)"},
    {"mailbox_imap_port", "993", "IMAP server port (993 for IMAPS)"},
    {"mailbox_imap_username", "", "IMAP username — usually the e-mail address"},
    {"mailbox_imap_password", "", "IMAP password or app-specific password"},
    {"mailbox_imap_folder", "INBOX", "IMAP folder to poll (default INBOX)"},
    {"mailbox_poll_interval_minutes", "15",
     "Minutes between automatic polls (manual poll-now is always available)"},
    {"auto_lock_enabled", "false",
     "Automatically log out the browser session after a period of inactivity (mouse + keyboard "
     "idle). Server-side sessions still expire on their own schedule — this just speeds things "
     "up on shared machines."},
    {"auto_lock_minutes", "30",
     "Minutes of inactivity before the browser session is auto-locked. Min 5, max 240."},
    {"easy_vat_url",
     "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/"
     "inloggen-voor-ondernemers",
     "URL voor de 'Open Belastingdienst'-knop in /eenvoudig-btw.html. Default = de inlog-pagina "
     "voor ondernemers (DigiD/eHerkenning-keuze, leidt naar Mijn Belastingdienst Zakelijk waar de "
     "BTW-aangifte wordt ingediend)."},
    {"company_size", "klein",
     "Ondernemingsgrootte voor de jaarrekening: 'klein' (default), 'middelgroot' of 'groot'. Bij "
     "middelgroot/groot worden extra paragrafen zoals de continuïteitsverklaring (verplicht "
     "volgens Titel 9 BW2) automatisch in de jaarrekening opgenomen."},
    {"ui_density", "comfortable",
     "UI-dichtheid: 'comfortable' (default, touch-vriendelijke padding) of 'compact' "
     "(desktop-modus met denser tabellen, kleinere fonts en op brede schermen 3-koloms "
     "form-rows)."},
}};

// Runs inside seed_step, which reads the returned status to choose between keeping and undoing the
// rows. It opens no transaction of its own, so the rows share the fate of the one the caller
// holds.
core::Status seed_bank_profiles(db::Executor& ex) {
  for (const auto& p : kBankProfiles)
    KORVANTA_CHECK(db::storage_status(storage::insert_bank_profile(ex, p)));
  return {};
}

core::Status seed_settings(db::Executor& ex) {
  // The loop goes over the whole table at every start, so the insert meets rows that an earlier
  // start already wrote and has to cope with them.
  for (const auto& s : kSettings)
    KORVANTA_CHECK(db::storage_status(storage::insert_default_setting(ex, s)));
  return {};
}

}  // namespace

// Both spans view constant arrays with static storage, so they stay valid for the rest of the
// program and callers neither copy nor free anything. They show the built-in values, not what the
// database holds now.
std::span<const BankProfileSeed> builtin_bank_profiles() { return kBankProfiles; }
std::span<const SettingSeed> default_settings() { return kSettings; }

// One sub-step under a savepoint: a failure takes back that sub-step only.
template <class Step>
void seed_step(db::Executor& tx, Step step) {
  // Without a savepoint the step is skipped, because a failure in it could no longer be undone
  // alone. ROLLBACK TO undoes the changes but leaves the savepoint on the stack, hence the RELEASE
  // after it. Releasing commits nothing here, it only folds the changes into the surrounding
  // transaction. If the settings fail after 40 inserts, those 40 go back while the bank profiles
  // released earlier stay. The three steps can share one name since each savepoint is released
  // before the next is set.
  if (!tx.execute("SAVEPOINT seed_step")) return;
  // A savepoint left open is ended by the seeding's own commit or rollback.
  if (step()) {
    (void)tx.execute("RELEASE seed_step");
  } else {
    (void)tx.execute("ROLLBACK TO seed_step");
    (void)tx.execute("RELEASE seed_step");
  }
}

// The order matters: the companies come first and are required, so no default is written without
// them. The sub-steps that follow hand no result back, so the commit is reached whether they
// succeed or not.
void seed_defaults(const db::Pool& pool) {
  // One write transaction for the whole seeding: at every start over many companies it reads
  // what is there and writes only what differs, under one lock and one commit.
  auto tx = pool.begin_immediate();
  // The lines below dereference tx, so this relies on fatal not returning.
  if (!tx) fatal("Failed to create default company", tx.error().text());
  // The same message is used when the transaction cannot begin and when it cannot be committed;
  // only the error text after it tells the three cases apart.
  if (auto r = companies::storage::ensure_company(*tx, "default", "Mijn Administratie"); !r)
    fatal("Failed to create default company", r.error().text());
  // The default company is not committed yet at this point, so a failure here leaves neither
  // company newly stored.
  if (auto r = companies::storage::ensure_company(*tx, "system", "System"); !r)
    fatal("Failed to create system company", r.error().text());
  // A failure in the sub-steps below ends that sub-step only; the next start completes it.
  seed_step(*tx, [&] { return seed_bank_profiles(*tx); });
  // Reached even when the bank profiles failed: seed_step returns nothing, and its rollback leaves
  // the transaction usable.
  seed_step(*tx, [&] { return seed_settings(*tx); });
  // Gets a savepoint of its own, so a failure here costs neither the bank profiles nor the
  // settings.
  seed_step(*tx, [&] { return permissions::seed_permissions_and_groups(*tx); });
  // Makes the companies and the sub-steps that succeeded durable together. When it fails, all of
  // them are lost, including rows whose savepoint was already released, which is why it is treated
  // like a missing company.
  if (auto r = tx->commit(); !r) fatal("Failed to create default company", r.error().text());
}

}  // namespace korvanta::app
