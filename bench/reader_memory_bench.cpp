// The memory that reading a bank statement or an audit file takes, against the size of the file:
// files of the smallest records each reader takes (the worst case for memory per input byte),
// read by the reader alone and sent through the routes that read them (POST /bank/parse,
// /xaf/peek, /xaf/import on the in-process test server). Each case runs in a child process of
// its own; the figure is the growth of its resident high-water mark over what it held once the
// file was built (so the file itself is not counted), in bytes and as a multiple of the file.
//
//   reader_memory_bench                 every case at its default size
//   reader_memory_bench CASE [MiB]      one case (csv, mt940, camt, xaf-relations,
//                                       xaf-transactions, route-csv, route-mt940, route-camt,
//                                       route-xaf-peek, route-xaf-import,
//                                       route-xaf-relations-peek, route-xaf-relations-import)

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/testing/server.h"
#include "bank/camt053.h"
#include "bank/csv_bank.h"
#include "bank/mt940.h"
#include "discarding_client.h"
#include "process_memory.h"
#include "route_compare.h"
#include "xaf/import_data.h"

namespace {

using namespace korvanta;

// Synthetic bank and audit files are generated in memory, read, and the growth of the process's
// peak memory is printed per case. The table from cases() pairs a file maker with a reader, and
// run_case() forks, builds the file in the child, reads it there and prints one line. Direct
// readers are measured by run_case() itself; route cases start a server first, so route() measures
// around its own request and hands the figure back inside the outcome text. In both, the input
// must exist before the peak is reset, or its own bytes would count as growth.
constexpr std::size_t kMiB = 1024 * 1024;

// Records numbered so that no two are equal (equal bank lines are staged apart anyway).
std::string csv_file(std::size_t size) {
  std::string out = "datum,bedrag,omschrijving\n";
  // The size is tested before each row is added, so the file ends on a whole row and passes the
  // asked size by less than one row. The first row is 15 bytes; at 48 MiB there are about 2.4
  // million.
  for (std::size_t i = 0; out.size() < size; ++i) out += fmt::format("2024-01-01,1,{}\n", i);
  return out;
}

std::string mt940_file(std::size_t size) {
  std::string out = "{1:F01BANKNL2A}{2:O940}{4:\n:20:X\n:25:NL00BANK0000000001EUR\n:60F:C240101EUR0,00\n";
  // Here the running number is the amount, with the decimal comma that MT940 requires even without
  // decimals: "0,", "1,", "2,".
  for (std::size_t i = 0; out.size() < size; ++i)
    out += fmt::format(":61:2401010101C{},NTRF\n", i);
  // The closing balance and trailer come on top of the asked size.
  return out + ":62F:C241231EUR0,00\n-}";
}

std::string camt_file(std::size_t size) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
      "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt><Stmt><Acct><Id>"
      "<IBAN>NL00BANK0000000001</IBAN></Id></Acct>";
  // The number again serves as the amount, and an entry holds nothing beyond amount, side and
  // booking date.
  for (std::size_t i = 0; out.size() < size; ++i)
    out += fmt::format("<Ntry><Amt>{}</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2024-01-01</Dt>"
                       "</BookgDt></Ntry>", i);
  return out + "</Stmt></BkToCstmrStmt></Document>";
}

// Fills one of two lists and leaves the other without records: relations when the flag is set,
// otherwise transactions. The header, the single ledger account and the journal are the same in
// both.
std::string xaf_file(std::size_t size, bool relations) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile "
      "xmlns=\"http://www.auditfiles.nl/XAF/3.2\"><header><fiscalYear>2024</fiscalYear>"
      "<startDate>2024-01-01</startDate><endDate>2024-12-31</endDate><curCode>EUR</curCode>"
      "<dateCreated>2025-01-10</dateCreated><softwareDesc>X</softwareDesc><softwareVersion>1"
      "</softwareVersion></header><company><companyIdent>m</companyIdent><companyName>M BV"
      "</companyName><taxRegistrationCountry>NL</taxRegistrationCountry><taxRegIdent>NL1"
      "</taxRegIdent><streetAddress/><customersSuppliers>";
  // Kept apart because it closes the relations list: it can only be appended once the relations,
  // if any, have been written.
  const std::string ledger =
      "</customersSuppliers><generalLedger><ledgerAccount><accID>1000</accID><accDesc>Kas"
      "</accDesc><accTp>B</accTp></ledgerAccount></generalLedger><vatCodes/><periods/>"
      "<transactions><linesCount>0</linesCount><totalDebit>0</totalDebit><totalCredit>0"
      "</totalCredit><journal><jrnID>M</jrnID><desc>Memo</desc><jrnTp>M</jrnTp>";
  const std::string tail = "</journal></transactions></company></auditfile>";
  if (relations) {
    for (std::size_t i = 0; out.size() < size; ++i)
      out += fmt::format("<customerSupplier><custSupID>{}</custSupID><custSupName/>"
                         "</customerSupplier>", i);
    return out + ledger + tail;
  }
  out += ledger;
  // Each transaction has two lines, 1 debit and 1 credit on account 1000, the only account the
  // ledger declares, so it balances.
  for (std::size_t i = 0; out.size() < size; ++i)
    out += fmt::format(
        "<transaction><nr>{}</nr><periodNumber>1</periodNumber><trDt>2024-01-02</trDt>"
        "<trLine><nr>1</nr><accID>1000</accID><effDate>2024-01-02</effDate><amnt>1</amnt>"
        "<amntTp>D</amntTp></trLine><trLine><nr>2</nr><accID>1000</accID><effDate>2024-01-02"
        "</effDate><amnt>1</amnt><amntTp>C</amntTp></trLine></transaction>", i);
  return out + tail;
}

// The boundary "mem" is repeated in the content-type header that route() writes; the two must stay
// equal.
std::string form(const std::string& name, const std::string& data) {
  return "--mem\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
         "\"\r\n\r\n" + data + "\r\n--mem--\r\n";
}

struct Case {
  std::string name;
  // In MiB, whereas make takes its size in bytes; run_case() converts.
  std::size_t default_mib;
  // Called in the child process, so the file's memory goes away with that process.
  std::function<std::string(std::size_t)> make;
  // Reads the file; the outcome in a few words.
  std::function<std::string(const std::string&)> read;
};

std::string outcome(bool ok, const std::string& error) { return ok ? "read" : "refused: " + error; }

std::string route(const std::string& target, const std::string& file_name,
                  const std::string& data) {
  // A server of its own for each call, started and logged in to before the baseline is taken.
  testing::TestServer server;
  const auto admin = server.login(server.add_user("mem", "default", "Admin"));
  std::string body = form(file_name, data);
  // The whole request is laid out in one string beforehand, so that building it is not measured.
  // The content length is taken here, while body still has its data.
  const std::string request =
      "POST " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\nx-session-id: " +
      admin.session_id + "\r\ncontent-type: multipart/form-data; boundary=mem\r\ncontent-length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  // Swapping with an empty temporary gives the buffer back; clear() would keep its capacity
  // allocated.
  std::string().swap(body);
  // From here on only the handling of the request can raise the peak. The file and the finished
  // request are already resident and fall in the baseline.
  bench::reset_peak();
  const std::uint64_t before = bench::status_bytes("VmRSS:");
  const int status = bench::send_discarding(server.port(), request);
  // Read while the server still exists; its destructor runs on return.
  const std::uint64_t peak = bench::status_bytes("VmHWM:");
  // Outcome and bytes travel in one string, split at the bar by run_case(), because read can
  // return only text.
  return fmt::format("status {}|{}", status, peak - before);
}

std::vector<Case> cases() {
  // The readers below capture this lambda by value, since they are called after cases() has
  // returned and its locals are gone.
  auto bank_result = [](const core::Result<bank::BankStatementFile>& r) {
    return outcome(r.has_value(), r ? "" : r.error().text());
  };
  // The order here is the order of the output, and the names are what the command line matches.
  // The prefix "route-" also decides how a case is measured, so a reader that calls route() needs
  // it and a direct one must not have it.
  return {
      {"csv", 48, csv_file,
       [=](const std::string& f) {
         return bank_result(bank::csv_bank::parse_csv(f, bank::csv_bank::default_profile(), ""));
       }},
      {"mt940", 48, mt940_file,
       [=](const std::string& f) { return bank_result(bank::mt940::parse_mt940(f)); }},
      {"camt", 48, camt_file,
       [=](const std::string& f) { return bank_result(bank::camt053::parse_camt053(f)); }},
      {"xaf-relations", 96, [](std::size_t n) { return xaf_file(n, true); },
       [](const std::string& f) {
         // The parsed data is freed on return, before the peak is read, but the high-water mark
         // still includes it.
         auto r = xaf::parse_auditfile(f);
         return outcome(r.has_value(), r ? "" : r.error().text());
       }},
      {"xaf-transactions", 96, [](std::size_t n) { return xaf_file(n, false); },
       [](const std::string& f) {
         auto r = xaf::parse_auditfile(f);
         return outcome(r.has_value(), r ? "" : r.error().text());
       }},
      {"route-csv", 48, csv_file,
       [](const std::string& f) { return route("/api/v1/bank/parse?format=csv", "a.csv", f); }},
      {"route-mt940", 48, mt940_file,
       [](const std::string& f) { return route("/api/v1/bank/parse", "a.sta", f); }},
      {"route-camt", 48, camt_file,
       [](const std::string& f) { return route("/api/v1/bank/parse", "a.xml", f); }},
      {"route-xaf-peek", 96, [](std::size_t n) { return xaf_file(n, false); },
       [](const std::string& f) { return route("/api/v1/xaf/peek", "a.xaf", f); }},
      {"route-xaf-import", 96, [](std::size_t n) { return xaf_file(n, false); },
       [](const std::string& f) { return route("/api/v1/xaf/import", "a.xaf", f); }},
      {"route-xaf-relations-peek", 96, [](std::size_t n) { return xaf_file(n, true); },
       [](const std::string& f) { return route("/api/v1/xaf/peek", "a.xaf", f); }},
      {"route-xaf-relations-import", 96, [](std::size_t n) { return xaf_file(n, true); },
       [](const std::string& f) { return route("/api/v1/xaf/import", "a.xaf", f); }},
  };
}

void run_case(const Case& c, std::size_t mib) {
  // Text still buffered here would be copied into the child by fork and printed a second time when
  // the child flushes.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string file = c.make(mib * kMiB);
    std::uint64_t before = 0, peak = 0;
    std::string what;
    if (c.name.starts_with("route-")) {
      // The route measures around its own request, after the server has started.
      what = c.read(file);
      // For example "status 200|73400320" becomes a peak of 70 MiB and the outcome "status 200".
      const auto bar = what.find('|');
      peak = std::stoull(what.substr(bar + 1));
      what = what.substr(0, bar);
    } else {
      // Reset after the file is built, so that memory used only while building it does not pass
      // for the reader's peak.
      bench::reset_peak();
      before = bench::status_bytes("VmRSS:");
      what = c.read(file);
      peak = bench::status_bytes("VmHWM:") - before;
    }
    // The ratio is against the bare file, without the multipart wrapping: a growth of 96 MiB on a
    // 48 MiB file prints as 2.0x.
    std::printf("%-26s %8.1f MiB  +%8.1f MiB  %6.1fx  %s\n", c.name.c_str(),
                static_cast<double>(file.size()) / kMiB, static_cast<double>(peak) / kMiB,
                static_cast<double>(peak) / static_cast<double>(file.size()), what.c_str());
    // _Exit does not flush stdio, so without this the line could be lost.
    std::fflush(stdout);
    // Ends the child here, without destructors or exit handlers, so that it never returns into
    // main's loop and runs the remaining cases too.
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that is killed or ends on an uncaught exception has printed no result, so the parent
  // reports it. The number is the raw wait status: a kill by signal 9 shows as 9, an exit code of
  // 1 as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::printf("%-26s failed (status %d)\n", c.name.c_str(), status);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-26s %12s  %13s  %7s  %s\n", "case", "input", "peak growth", "ratio", "outcome");
  for (const auto& c : cases()) {
    // The name must match in full; an unknown one leaves only the heading.
    if (argc > 1 && c.name != argv[1]) continue;
    // The cases run one after another, as run_case() waits for its child. A size can only be given
    // after a case name, so it applies to that case alone.
    run_case(c, argc > 2 ? std::stoul(argv[2]) : c.default_mib);
  }
  return 0;
}
