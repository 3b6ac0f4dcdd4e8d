// Statement imports through POST /api/v1/bank/parse (read, matched, staged) for 10 000-line CSV,
// MT940 and CAMT.053 files, without matching data and with 500 match rules (200 of them
// regular expressions), 20 000 relations and 50 000 open invoices; each against plain SQLite
// inserting the same staging rows (prepared INSERT OR IGNORE, one transaction) into the same
// database file, timed in the same run. Then statements of 99 000 entries with long
// descriptions, about 48 MiB in each format, against the same plain inserts: the time, its
// ratio, and the growth of the process's resident high-water mark during the request beyond the
// upload itself.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/testing/server.h"
#include "bank/statement.h"
#include "discarding_client.h"
#include "plain_writer.h"
#include "process_memory.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;
using bench::counter;

// Both constants below exceed kLines and share no factor with 7 or 13, so (i * 7) % kRelations and
// (i * 13) % kOpenInvoices give a different relation and invoice number for each of the 10 000
// lines.
constexpr int kLines = 10000;
constexpr int kRelations = 20000;
constexpr int kOpenInvoices = 50000;

// All fields are text in the form the staging table gets from plain_insert: an ISO date, an amount
// without sign and with a decimal point, and "Debit" or "Credit" as the side. An empty iban means
// that the line names no account, and each writer below then leaves it out or binds null.
struct Line {
  std::string date, amount, side, description, name, iban;
};

// Relation 7 gives NL07BANK0000000007. The digits after NL are just the number modulo 100, not a
// computed check. Setup builds the stored account numbers with the same pattern in SQL, so the two
// must change together or no line finds its relation by IBAN.
std::string iban_of(int relation) { return fmt::format("NL{:02}BANK{:010}", relation % 100, relation); }

// The date, side and amount of line i.
Line dated_line(int i) {
  Line l;
  l.date = fmt::format("2024-{:02}-{:02}", i % 12 + 1, i % 28 + 1);
  l.side = i % 2 ? "Debit" : "Credit";
  l.amount = fmt::format("{}.{:02}", 10 + i % 900, i % 100);
  return l;
}

// The same lines in every format: a third pay an invoice of a known relation, a third name a
// relation without its IBAN, the rest are card payments.
std::vector<Line> lines() {
  std::vector<Line> out;
  for (int i = 0; i < kLines; ++i) {
    Line l = dated_line(i);
    const int rel = (i * 7) % kRelations;
    // Each description carries i, so no two lines agree in all the fields that go into the dedup
    // hash, although dates and amounts repeat.
    switch (i % 3) {
      case 0:
        l.description = fmt::format("Betaling {} factuur F{}", i, (i * 13) % kOpenInvoices);
        l.name = fmt::format("Relatie {}", rel);
        l.iban = iban_of(rel);
        break;
      case 1:
        // The name has a suffix that the stored relation "Relatie N" lacks, and the iban stays
        // empty, so only a near match on the name can lead to the relation.
        l.description = fmt::format("Overboeking {}", i);
        l.name = fmt::format("Relatie {} BV", rel);
        break;
      default:
        l.description = fmt::format("Kaartbetaling {} winkel", i);
        l.name = fmt::format("Winkel {}", i % 500);
    }
    out.push_back(std::move(l));
  }
  return out;
}

std::string csv(const std::vector<Line>& ls) {
  std::string out = "datum,bedrag,omschrijving,naam,iban\n";
  for (const auto& l : ls)
    out += l.date + "," + (l.side == "Debit" ? "-" : "") + l.amount + "," + l.description + "," +
           l.name + "," + l.iban + "\n";
  return out;
}

// MT940 lines hold 65 characters at most: with wrap, a longer :86: field goes on over
// continuation lines, as banks write it.
std::string mt940(const std::vector<Line>& ls, bool wrap = false) {
  std::string out = "{1:F01BANKNL2A}{2:O940}{4:\n:20:BENCH\n:25:NL00BANK0000000001EUR\n"
                    ":60F:C240101EUR0,00\n";
  for (const auto& l : ls) {
    std::string amount = l.amount;
    amount[amount.find('.')] = ',';
    out += ":61:" + l.date.substr(2, 2) + l.date.substr(5, 2) + l.date.substr(8, 2) +
           (l.side == "Debit" ? "D" : "C") + amount + "NTRFNONREF//B1\n";
    const std::string field = ":86:/NAME/" + l.name + (l.iban.empty() ? "" : "/IBAN/" + l.iban) +
                              "/REMI/" + l.description;
    // Without wrap the step is the whole field, so the loop runs once; the field is not empty,
    // since it starts with its tag, and the step is therefore not zero. With wrap a field of 150
    // characters becomes lines of 65, 65 and 20, cut without regard to words.
    for (std::size_t at = 0; at < field.size(); at += wrap ? 65 : field.size())
      out += field.substr(at, wrap ? 65 : std::string::npos) + "\n";
  }
  return out + ":62F:C241231EUR0,00\n-}";
}

std::string camt(const std::vector<Line>& ls) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
      "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt><Stmt><Acct><Id>"
      "<IBAN>NL00BANK0000000001</IBAN></Id></Acct>";
  for (const auto& l : ls) {
    // The related party is the other side of the entry: money going out names a creditor, money
    // coming in a debtor. The account element is left out when there is no IBAN. Texts go in
    // unescaped, so they must not contain & or <.
    const bool debit = l.side == "Debit";
    out += "<Ntry><Amt Ccy=\"EUR\">" + l.amount + "</Amt><CdtDbtInd>" + (debit ? "DBIT" : "CRDT") +
           "</CdtDbtInd><BookgDt><Dt>" + l.date + "</Dt></BookgDt><NtryDtls><TxDtls><RltdPties><" +
           (debit ? "Cdtr" : "Dbtr") + "><Nm>" + l.name + "</Nm></" + (debit ? "Cdtr" : "Dbtr") + ">" +
           (l.iban.empty() ? "" : std::string("<") + (debit ? "CdtrAcct" : "DbtrAcct") + "><Id><IBAN>" +
                                      l.iban + "</IBAN></Id></" + (debit ? "CdtrAcct" : "DbtrAcct") + ">") +
           "</RltdPties><RmtInf><Ustrd>" + l.description + "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";
  }
  return out + "</Stmt></BkToCstmrStmt></Document>";
}

// The boundary "bench" is repeated in the content-type headers of run and
// BM_ImportLongDescriptions and must agree with them. The data must not contain a line that starts
// with it.
std::string form(const std::string& name, const std::string& data) {
  return "--bench\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
         "\"\r\n\r\n" + data + "\r\n--bench--\r\n";
}

// The same rows written by hand: one connection, one prepared statement, one transaction.
double plain_insert(const std::string& path, const std::vector<Line>& ls, const std::string& iban) {
  sqlite3* db = nullptr;
  // The connection is used by this thread alone, so SQLite's own mutexes are left off. The server
  // still has the same file open, hence the busy timeout, which waits up to 10 seconds for a lock.
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db,
        "open");
  check(sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA busy_timeout=10000;", nullptr, nullptr,
                     nullptr),
        db, "pragma");
  // Hashing, like opening and preparing, happens before the clock starts, so the baseline times
  // only the binds, the inserts and the transaction with its commit. hashes[i] belongs to ls[i].
  std::vector<std::string> hashes;
  for (const auto& l : ls)
    hashes.push_back(bank::dedup_hash("default", l.date, l.amount, l.side, l.description));
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(
            db,
            "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, "
            "debit_credit, description, counterparty_name, counterparty_iban, bank_account_iban, "
            "suggested_account_id, suggested_relation_id, suggested_invoice_ref, dedup_hash) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
            -1, &st, nullptr),
        db, "prepare");
  const auto start = Clock::now();
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const auto& l = ls[i];
    auto text = [&](int n, const std::string& v) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as the std::string made
      // from "default" may go away before the step.
      sqlite3_bind_text(st, n, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    text(1, "default"); text(2, l.date); text(3, l.amount); text(4, l.side); text(5, l.description);
    text(6, l.name);
    // Bindings survive sqlite3_reset, so the null has to be bound explicitly; otherwise a line
    // without IBAN would be stored with that of an earlier line.
    if (l.iban.empty()) sqlite3_bind_null(st, 7); else text(7, l.iban);
    text(8, iban); text(9, "80002"); sqlite3_bind_null(st, 10); sqlite3_bind_null(st, 11);
    text(12, hashes[i]);
    check(sqlite3_step(st), db, "insert");
    // A statement that has been stepped must be reset before it can take new bindings.
    sqlite3_reset(st);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return s;
}

// Members are initialised in the order of declaration, and files is built from data, so data has
// to stay above it. The index into files is the benchmark's format argument: 0 CSV, 1 MT940, 2
// CAMT.053.
struct Setup {
  testing::TestServer server;
  testing::Caller who;
  std::vector<Line> data = lines();
  std::string files[3] = {csv(data), mt940(data), camt(data)};

  explicit Setup(bool matching_data) {
    who = server.login(server.add_user("bench", "default", "Boekhouder"));
    if (!matching_data) return;
    // These names and account numbers are the ones lines() writes, so its first kind of line can
    // be found by IBAN and its second by name.
    server.exec(counter(kRelations) +
                "INSERT INTO relations (company_id, id, name) SELECT 'default', 'R' || x, "
                "'Relatie ' || x FROM n");
    server.exec(counter(kRelations) +
                "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) SELECT "
                "'default', 'R' || x, printf('NL%02dBANK%010d', x % 100, x) FROM n");
    // The invoices below are booked on this account and in the journal that follows.
    server.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                "('default', '1300', 'Debiteuren', 'Balance')");
    server.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                "('default', 'VERKOOP', 'Verkoop', 'Sales')");
    server.exec(counter(kOpenInvoices) +
                "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                "fiscal_year, date) SELECT 'default', x + 1, 'VERKOOP', 'F' || x, 1, 2024, "
                "'2024-01-10' FROM n");
    // One debit line per invoice and nothing against it, so every one stays open. For x = 1234
    // that is transaction 1235 with reference F1234, 434.34 and relation R8638. The id x + 1 must
    // match the one given to transactions just above.
    server.exec(counter(kOpenInvoices) +
                "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                "effective_date, description, amount, debit_credit, relation_id, invoice_ref) "
                "SELECT 'default', x + 1, 1, '1300', '2024-01-10', 'F', printf('%d.%02d', 100 + x "
                "% 900, x % 100), 'Debit', 'R' || ((x * 7) % " + std::to_string(kRelations) +
                "), 'F' || x FROM n");
    // 300 LIKE rules and 200 regular expressions that few lines meet, so every line is tested
    // against most of them.
    server.exec(counter(500) +
                "INSERT INTO bank_match_rules (id, company_id, name, priority, "
                "counterparty_name_pattern, description_pattern, target_account_id, match_mode) "
                "SELECT 'rule' || x, 'default', 'Regel ' || x, x, CASE WHEN x < 200 THEN "
                "'^leverancier ' || x || '$' ELSE '%leverancier ' || x || '%' END, CASE WHEN x < "
                "200 THEN 'abonnement\\s+' || x ELSE '%abonnement ' || x || '%' END, '4' || x, "
                "CASE WHEN x < 200 THEN 'regex' ELSE 'like' END FROM n");
  }
};

void run(benchmark::State& state, bool matching_data) {
  static const char* names[] = {"jan.csv", "jan.sta", "jan.xml"};
  Setup s(matching_data);
  const int format = static_cast<int>(state.range(0));
  const std::string body = form(names[format], s.files[format]);
  double api = 0, plain = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The API and the plain inserts write the same hashes, so the table is emptied before each of
    // them; otherwise the second would meet the rows of the first and have them ignored instead of
    // inserted.
    s.server.exec("DELETE FROM bank_staging_lines");
    state.ResumeTiming();
    const auto start = Clock::now();
    auto r = s.server.request("POST", "/api/v1/bank/parse", s.who, body,
                              "multipart/form-data; boundary=bench");
    api += std::chrono::duration<double>(Clock::now() - start).count();
    if (r.status != 200) state.SkipWithError(("import failed: " + r.body.substr(0, 200)).c_str());
    state.PauseTiming();
    s.server.exec("DELETE FROM bank_staging_lines");
    plain += plain_insert(s.server.pool().path(), s.data, "NL00BANK0000000001");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations()) * kLines;
  state.counters["api_lines_per_s"] = n / api;
  state.counters["plain_lines_per_s"] = n / plain;
  // The ratio compares speeds, so higher is better for the API: 0.6 s against 0.3 s for the plain
  // inserts gives 0.5.
  state.counters["api_to_plain"] = plain / api;
}

// The plain inserts do no matching in either variant, so a lower api_to_plain in the second one
// shows what the matching costs.
void BM_ImportWithoutMatchingData(benchmark::State& state) { run(state, false); }
void BM_ImportWithRulesRelationsAndOpenItems(benchmark::State& state) { run(state, true); }

// ---- long descriptions

constexpr int kLongLines = 99000;
constexpr std::size_t kLongFile = 48 * 1024 * 1024;

// Words of a long remittance text; each line draws its own sequence of them.
constexpr const char* kWords[] = {"termijn",  "abonnement", "levering", "order",   "klant",
                                  "maand",    "januari",    "kenmerk",  "contract", "periode",
                                  "service",  "onderhoud",  "locatie",  "project", "bestelling"};

// The lines of the long case, their descriptions `size` bytes long.
std::vector<Line> long_lines(std::size_t size) {
  std::vector<Line> out;
  for (int i = 0; i < kLongLines; ++i) {
    Line l = dated_line(i);
    l.name = fmt::format("Relatie {}", (i * 7) % kRelations);
    l.iban = i % 3 == 0 ? iban_of((i * 7) % kRelations) : "";
    l.description = fmt::format("Betaling {}", i);
    for (unsigned k = 0; l.description.size() < size; ++k)
      l.description +=
          fmt::format(" {} {}", kWords[(static_cast<unsigned>(i) * 7 + k * 3) % 15], i % 97 + k);
    l.description.resize(size);
    out.push_back(std::move(l));
  }
  return out;
}

// The lines and file of one format, the descriptions as long as a file of kLongFile allows.
std::pair<std::vector<Line>, std::string> long_file(int format) {
  auto make = [format](const std::vector<Line>& ls) {
    return format == 0 ? csv(ls) : format == 1 ? mt940(ls, true) : camt(ls);
  };
  constexpr std::size_t kProbe = 100;
  // What a format adds around each description is measured on a full set of lines with 100-byte
  // descriptions, then taken off the 508 bytes that each of the 99 000 lines may use. The division
  // rounds the overhead down, which the 2 extra bytes make up for. The overhead has to stay below
  // 506, since the unsigned subtraction would otherwise wrap to a huge size.
  const std::size_t probe = make(long_lines(kProbe)).size();
  const std::size_t per_line = kLongFile / kLongLines;
  const std::size_t overhead = probe / kLongLines - kProbe;
  auto ls = long_lines(per_line - overhead - 2);
  std::string file = make(ls);
  return {std::move(ls), std::move(file)};
}

void BM_ImportLongDescriptions(benchmark::State& state) {
  static const char* names[] = {"jan.csv", "jan.sta", "jan.xml"};
  const int format = static_cast<int>(state.range(0));
  Setup s(state.range(1) != 0);
  testing::TestServer& server = s.server;
  const testing::Caller& who = s.who;
  auto [data, file] = long_file(format);
  std::string body = form(names[format], file);
  const std::size_t file_size = file.size();
  // Swapping with an empty string gives the buffer back, which clear() would not. The file, and
  // later the body, would otherwise stay in the memory of the process being measured. The size is
  // read first, as it is needed for the counters.
  std::string().swap(file);
  const std::string request =
      "POST /api/v1/bank/parse HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\nx-session-id: " +
      who.session_id + "\r\ncontent-type: multipart/form-data; boundary=bench\r\ncontent-length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string().swap(body);
  double api = 0, plain = 0, growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server.exec("DELETE FROM bank_staging_lines");
    // The high-water mark is reset after the deletion and before the request, so that neither the
    // setup nor an earlier iteration counts towards the growth.
    bench::reset_peak();
    const std::uint64_t before = bench::status_bytes("VmRSS:");
    state.ResumeTiming();
    const auto start = Clock::now();
    const int status = bench::send_discarding(server.port(), request);
    api += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    // Read before the row count and the plain inserts, whose memory must not be included. The file
    // size is taken off at the end: a growth of 60 MiB for a 48 MiB file reports 12.
    growth = std::max(growth, static_cast<double>(bench::status_bytes("VmHWM:") - before));
    if (status != 200) state.SkipWithError(fmt::format("import answered {}", status).c_str());
    // An import that dropped lines would look faster than the plain inserts of all 99 000, so a
    // 200 alone is not enough.
    if (testing::count(server.pool(), "SELECT COUNT(*) FROM bank_staging_lines") != kLongLines)
      state.SkipWithError("not every entry was staged");
    server.exec("DELETE FROM bank_staging_lines");
    plain += plain_insert(server.pool().path(), data, "NL00BANK0000000001");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["file_mib"] = static_cast<double>(file_size) / kMiB;
  state.counters["api_s"] = api / n;
  state.counters["plain_s"] = plain / n;
  state.counters["api_to_plain"] = plain / api;
  // The server holds the upload while it reads it: what it needs beyond that.
  state.counters["above_input_mib"] = (growth - static_cast<double>(file_size)) / kMiB;
}

// Arg: 0 CSV, 1 MT940, 2 CAMT.053.
BENCHMARK(BM_ImportWithoutMatchingData)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is used because the import runs in the server, so the CPU time of the calling thread
// would miss most of the work. The fixed iteration count keeps the library from repeating these
// slow runs to reach its minimum time.
BENCHMARK(BM_ImportWithRulesRelationsAndOpenItems)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Args: the format as above; 1 with the rules, relations and open items, 0 without.
BENCHMARK(BM_ImportLongDescriptions)->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
