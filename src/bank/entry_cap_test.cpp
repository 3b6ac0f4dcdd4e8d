// A statement file of more entries than the import takes is refused by each reader in its own
// words while it reads, and one of exactly that many is read whole.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "bank/camt053.h"
#include "bank/csv_bank.h"
#include "bank/mt940.h"

namespace korvanta::bank {
namespace {

// One header line and n rows, so row k stands on line k + 1. The columns follow default_profile,
// which reads the file below.
std::string csv_lines(std::size_t n) {
  std::string out = "datum,bedrag,omschrijving\n";
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("2024-01-01,1,{}\n", i);
  return out;
}

// The entries split over two statement blocks: the cap counts the file, not a block.
std::string mt940_blocks(std::size_t n) {
  std::string out;
  // n - n / 2 takes up the odd entry: 100001 splits into 50000 and 50001. Neither half passes the
  // cap, so a reader counting per block would accept the file.
  for (std::size_t half : {n / 2, n - n / 2}) {
    out += "{1:F01BANKNL2A}{2:O940}{4:\n:20:X\n:25:NL01BANK0000000001EUR\n:60F:C240101EUR0,00\n";
    for (std::size_t i = 0; i < half; ++i) out += fmt::format(":61:2401010101C{},NTRF\n", i);
    out += ":62F:C241231EUR0,00\n-}";
  }
  return out;
}

// Split in two for the same reason as the MT940 blocks.
std::string camt_statements(std::size_t n) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
      "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>";
  for (std::size_t half : {n / 2, n - n / 2}) {
    out += "<Stmt><Acct><Id><IBAN>NL01BANK</IBAN></Id></Acct>";
    for (std::size_t i = 0; i < half; ++i)
      out += fmt::format("<Ntry><Amt>{}</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2024-01-01"
                         "</Dt></BookgDt></Ntry>", i);
    out += "</Stmt>";
  }
  return out + "</BkToCstmrStmt></Document>";
}

TEST(EntryCap, EachReaderRefusesTheEntryBeyondTheCap) {
  struct Case {
    std::string name;
    std::function<std::string(std::size_t)> file;
    std::function<core::Result<BankStatementFile>(const std::string&)> read;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"csv", csv_lines,
       [](const std::string& f) {
         return csv_bank::parse_csv(f, csv_bank::default_profile(), "NL01");
       },
       "Import error: Line 100002: more than 100000 entries in one file"},
      {"mt940", mt940_blocks, [](const std::string& f) { return mt940::parse_mt940(f); },
       "Import error: MT940 file holds more than 100000 :61: entries"},
      {"camt", camt_statements, [](const std::string& f) { return camt053::parse_camt053(f); },
       "Import error: CAMT.053 parse error: more than 100000 entries (Ntry) in one file"},
  };
  for (const auto& c : cases) {
    auto whole = c.read(c.file(kMaxEntriesPerFile));
    ASSERT_TRUE(whole) << c.name << ": " << whole.error().text();
    std::size_t entries = 0;
    // Summed over all statements, because two of the builders spread their entries over two
    // blocks.
    for (const auto& s : whole->statements) entries += s.entries.size();
    EXPECT_EQ(entries, kMaxEntriesPerFile) << c.name;

    // One entry more must refuse the whole file, not return the first 100000.
    auto over = c.read(c.file(kMaxEntriesPerFile + 1));
    ASSERT_FALSE(over) << c.name;
    EXPECT_EQ(over.error().text(), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace korvanta::bank
