// E-invoices. The reader on a 20 MB invoice of 5 000 lines and 15 MB of Base64 attachments,
// against `xmllint --stream --noout` on the same file in the same run, and the peak memory of a
// whole upload's work (decoding, reading, the proposal and its JSON text) against the file's
// size. And GET /api/v1/ubl in a company of 100 000 sales bookings, against the plain statements
// the builder needs, run directly on SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peppol/upload.h"
#include "route_compare.h"
#include "testing/temp_dir.h"
#include "ubl/reader.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

// The supplier's totals in big_invoice() follow from this count: 5 000 lines of 10.00 make
// 50000.00 excluding tax, 21 % of that is 10500.00, and the payable amount is 60500.00. Change one
// and the other figures have to move with it.
constexpr int kLines = 5'000;
constexpr std::size_t kAttachmentBytes = 15 * 1000 * 1000;  // of Base64 text
// Must stay above kAttachmentBytes plus the invoice's fixed text, because big_invoice() subtracts
// the size so far from it in unsigned arithmetic, and a negative result would wrap to a huge
// padding length.
constexpr std::size_t kDocumentBytes = 20 * 1000 * 1000;

// An invoice of kLines lines and three attachments, padded with notes to kDocumentBytes.
std::string big_invoice() {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
      "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
      "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n"
      "  <cbc:ID>BIG-1</cbc:ID>\n  <cbc:IssueDate>2025-01-31</cbc:IssueDate>\n";
  // One reservation up front keeps the appends below from growing the buffer in steps, each of
  // which would copy megabytes.
  x.reserve(kDocumentBytes + 4096);
  // 76 characters is a multiple of four, so each line is whole Base64 groups and needs no '='
  // padding.
  const std::string base64_line(76, 'Q');
  for (int a = 0; a < 3; ++a) {
    x += "  <cac:AdditionalDocumentReference><cbc:ID>B" + std::to_string(a) +
         "</cbc:ID><cac:Attachment><cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" "
         "filename=\"bijlage" + std::to_string(a) + ".pdf\">\n";
    // The step of 77 is the 76 characters and their newline. A third of the attachment budget is 5
    // 000 000 bytes, which takes 64 936 rounds and gives 5 000 072 bytes, so each attachment ends
    // slightly over its share.
    for (std::size_t n = 0; n < kAttachmentBytes / 3; n += 77) x += base64_line + "\n";
    x += "</cbc:EmbeddedDocumentBinaryObject></cac:Attachment></cac:AdditionalDocumentReference>\n";
  }
  x += "  <cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Groothandel B.V."
       "</cbc:Name></cac:PartyName><cac:PartyTaxScheme><cbc:CompanyID>NL001234567B01"
       "</cbc:CompanyID></cac:PartyTaxScheme></cac:Party></cac:AccountingSupplierParty>\n"
       "  <cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">10500.00</cbc:TaxAmount></cac:TaxTotal>\n"
       "  <cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount currencyID=\"EUR\">50000.00"
       "</cbc:TaxExclusiveAmount><cbc:PayableAmount currencyID=\"EUR\">60500.00"
       "</cbc:PayableAmount></cac:LegalMonetaryTotal>\n";
  // Shares what is left of the 20 MB among the lines: about 4 998 000 / 5 000 gives 999 bytes
  // each. The division rounds down, so the finished document falls short of kDocumentBytes by less
  // than 5 000 bytes.
  const std::size_t per_line = (kDocumentBytes - x.size()) / kLines;
  for (int i = 1; i <= kLines; ++i) {
    std::string line = "  <cac:InvoiceLine>\n    <cbc:ID>" + std::to_string(i) +
                       "</cbc:ID>\n    <cbc:InvoicedQuantity unitCode=\"C62\">1"
                       "</cbc:InvoicedQuantity>\n    <cbc:LineExtensionAmount currencyID=\"EUR\">"
                       "10.00</cbc:LineExtensionAmount>\n    <cac:Item><cbc:Name>Artikel " +
                       std::to_string(i) + "</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S"
                       "</cbc:ID><cbc:Percent>21</cbc:Percent></cac:ClassifiedTaxCategory>"
                       "</cac:Item>\n    <cbc:Note>";
    // Has to be the length of the same text that is appended after the padding, or the lines miss
    // their planned size.
    const std::size_t close = std::string("</cbc:Note>\n  </cac:InvoiceLine>\n").size();
    if (line.size() + close < per_line) line.append(per_line - line.size() - close, 'n');
    x += line + "</cbc:Note>\n  </cac:InvoiceLine>\n";
  }
  return x + "</Invoice>\n";
}

// Returns the wall time in seconds of one xmllint process, from before the fork until it has been
// reaped, so starting the program is part of the figure. Throws when xmllint is not at that path,
// is killed by a signal or rejects the file.
double run_xmllint(const std::string& path) {
  const auto a = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    // --huge lifts libxml2's built-in size limits, and --stream makes it read the file without
    // building a tree. On success execl does not return.
    execl("/usr/bin/xmllint", "xmllint", "--stream", "--noout", "--huge", path.c_str(), nullptr);
    // Reached only when execl failed. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which would otherwise run or be flushed a second time. 127 arrives in the
    // parent as a failed run.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xmllint failed");
  return bench::seconds(Clock::now() - a);
}

void BM_Reader(benchmark::State& state) {
  // Static and built ahead of the loop, so making the 20 MB text is in neither measurement.
  static const std::string doc = big_invoice();
  testing::TempDir dir;
  const std::string path = (dir.path() / "big.xml").string();
  // The stream is a temporary that is flushed and closed at the end of this statement, so xmllint
  // finds the complete file.
  std::ofstream(path, std::ios::binary) << doc;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    // The reader works on the text in memory, while xmllint opens the file itself. The clock is
    // stopped before the result is checked, so the checks are not counted.
    auto inv = ubl::parse_invoice(doc);
    ours += bench::seconds(Clock::now() - a);
    if (!inv || inv->lines.size() != kLines || inv->attachments.size() != 3)
      state.SkipWithError("the reader failed");
    theirs += run_xmllint(path);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["file_mb"] = static_cast<double>(doc.size()) / 1e6;
  state.counters["reader_ms"] = ours / n * 1e3;
  state.counters["xmllint_stream_ms"] = theirs / n * 1e3;
  // A ratio of totals, in which the number of iterations cancels out. Below 1 the reader took less
  // time than xmllint.
  state.counters["reader_to_xmllint_time"] = ours / theirs;
}

// The peak resident memory of an upload (its bytes and all the work on them), in a child process
// of its own: the growth from the child's start to its end, against the file's size.
void BM_UploadPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // The resident peak that getrusage reports never goes down, so an earlier, higher peak in this
    // process would hide the upload's. The child begins with a mark of its own.
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      rusage before{};
      getrusage(RUSAGE_SELF, &before);
      // Built after the first reading, so the upload's own bytes count towards the growth.
      const std::string body = big_invoice();
      std::size_t answer_size = 0;
      {
        std::string converted;
        // The view needs both body and converted to stay alive and unchanged until the proposal
        // has been made, as it is passed on to proposal_json too.
        const std::string_view text = peppol::decode_document(body, converted);
        auto inv = ubl::parse_invoice(text);
        // When the invoice cannot be read, answer_size stays 0, which the parent takes as failure.
        if (inv)
          answer_size = peppol::proposal_json("big.xml", std::move(*inv), std::nullopt,
                                              {"44999", "15030", "16000", "INK", {}}, text)
                            .size();
      }
      rusage after{};
      // Taken after the inner block has released its strings, which does not matter: the value is
      // the highest point reached, not the present use.
      getrusage(RUSAGE_SELF, &after);
      const long out[3] = {before.ru_maxrss, after.ru_maxrss, static_cast<long>(answer_size)};
      // Three longs are far below PIPE_BUF, so they go through the pipe in one piece and a single
      // read in the parent gets them all.
      if (write(fds[1], out, sizeof out) != sizeof out) _exit(1);
      _exit(0);
    }
    // The parent has to drop its own write end first. Otherwise a child that dies without writing
    // would leave the read below waiting forever instead of returning 0.
    close(fds[1]);
    long got[3] = {};
    const auto n = read(fds[0], got, sizeof got);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (n != sizeof got || got[2] == 0) {
      state.SkipWithError("the child failed");
      // SkipWithError only marks the run as failed, so the break is what keeps the counters from
      // being filled with unusable numbers.
      break;
    }
    const double file = static_cast<double>(kDocumentBytes);
    state.counters["rss_at_start_mb"] = static_cast<double>(got[0]) * 1024 / 1e6;
    // Linux gives ru_maxrss in kilobytes of 1 024 bytes, while the counters are in decimal
    // megabytes. A growth of 58 594 becomes 60.0 MB here and a ratio of 3.0 to the file below.
    state.counters["upload_peak_mb"] = static_cast<double>(got[1] - got[0]) * 1024 / 1e6;
    state.counters["upload_peak_to_file"] = static_cast<double>(got[1] - got[0]) * 1024 / file;
    state.counters["answer_mb"] = static_cast<double>(got[2]) / 1e6;
  }
}

constexpr int kBookings = 100'000;

void BM_UblDownload(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme B.V.");
  {
    db::Pool pool = server.pool();
    // All rows go in under one transaction, which avoids a commit per statement and leaves nothing
    // behind if one of them fails.
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    for (const char* sql :
         {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance'), "
          "('acme', '1600', 'BTW', 'Balance')",
          "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', 'H21', 'Hoog', '21', '1600')",
          "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
          "('acme', 'VK', 'Verkoop', 'Sales')",
          "INSERT INTO relations (company_id, id, name, street_address_street, "
          "street_address_city, street_address_postal_code) VALUES ('acme', 'R1', 'Jansen', "
          "'Kerkweg 2', 'Zeist', '3701 AB')"})
      bench::run(*tx, sql);
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transactions (company_id, id, journal_id, description, "
                        "period_number, fiscal_year, date) SELECT 'acme', v, 'VK', 'Verkoop', "
                        "1, 2025, '2025-01-31' FROM n");
    // Each booking balances: 100.00 revenue and 21.00 VAT on the credit side against 121.00 on the
    // debtor's account. Only the debtor line names relation R1, and 1600 is the account that VAT
    // code H21 points to.
    for (const char* line : {"1, '8000', '100.00', 'Credit', NULL", "2, '1600', '21.00', 'Credit', NULL",
                             "3, '1300', '121.00', 'Debit', 'R1'"})
      bench::run(*tx, bench::upto(kBookings) +
                          "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                          "account_id, amount, debit_credit, relation_id, effective_date, "
                          "description) SELECT 'acme', v, " + line + ", '2025-01-31', '' FROM n");
    if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
  }
  const testing::Caller who = server.login(server.add_user("keeper", "acme", "Boekhouder"));

  // What the builder reads, as plain statements on a connection of their own.
  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
               db, "open");
  const char* plain[] = {
      "SELECT * FROM transactions WHERE company_id = 'acme' AND id = ?1",
      "SELECT * FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = ?1 ORDER BY line_nr",
      "SELECT journal_type FROM journals WHERE company_id = 'acme' AND id = 'VK'",
      "SELECT id, account_type FROM ledger_accounts WHERE company_id = 'acme'",
      "SELECT to_pay_account_id, rate FROM vat_codes WHERE company_id = 'acme' AND to_pay_account_id IS NOT NULL",
      "SELECT name, tax_ident, commerce_nr, email, street_address_street, street_address_city, "
      "street_address_postal_code, street_address_country FROM relations WHERE company_id = 'acme' AND id = 'R1'",
      "SELECT name, tax_ident, street, city, postal_code, country FROM companies WHERE id = 'acme'",
      "SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'",
      "SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_iban'",
  };
  // Prepared once before the loop, so the plain side's time holds binding, stepping and resetting
  // but no SQL compilation.
  std::vector<sqlite3_stmt*> stmts;
  for (const char* sql : plain) {
    sqlite3_stmt* s = nullptr;
    bench::check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, "prepare");
    stmts.push_back(s);
  }
  testing::RawClient conn(server.port());
  Clock::duration route{}, base{};
  std::int64_t id = 0;
  for (auto _ : state) {
    // Cycles through 1 to kBookings: 0 becomes 1, and 100 000 becomes 1 again. With 2 000
    // iterations no booking is asked for twice.
    id = id % kBookings + 1;
    const auto a = Clock::now();
    auto r = conn.request(bench::request(
        "GET", "/api/v1/ubl?company_id=acme&id=" + std::to_string(id), who));
    const auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
    for (auto* s : stmts) {
      // Only the first two statements have a parameter; binding to the others would give
      // SQLITE_RANGE.
      if (sqlite3_bind_parameter_count(s) > 0) sqlite3_bind_int64(s, 1, id);
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
      bench::check(rc, db, "step");
      // A statement that has been stepped must be reset before it can be bound to the next id.
      sqlite3_reset(s);
    }
    const auto e = Clock::now();
    route += b - a;
    base += e - b;
  }
  // Finalized before the close, since sqlite3_close_v2 keeps a connection alive for as long as it
  // has unfinalized statements.
  for (auto* s : stmts) sqlite3_finalize(s);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = bench::seconds(route) / n * 1e3;
  state.counters["plain_ms"] = bench::seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = bench::seconds(route) / bench::seconds(base);
}

}  // namespace

// Benchmarks run in the order of registration by default, so the two that fork are done before
// BM_UblDownload starts its server in this process.
BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UblDownload)->Unit(benchmark::kMillisecond)->Iterations(2000);

BENCHMARK_MAIN();
