// The audit-file readers on inline documents: the reading rules, the conversions and their
// messages, and CLAIR decoding and periods.

#include <gtest/gtest.h>

#include <string>

#include "xaf/clair.h"
#include "xaf/document.h"
#include "xaf/import_data.h"

namespace korvanta::xaf {
namespace {

// The helpers below splice this in verbatim. The quote style matters: the `no namespace` case
// swaps the double quotes for single ones and is answered with the missing-declaration message.
const std::string kNs = "xmlns=\"http://www.auditfiles.nl/XAF/3.2\"";

// The year goes in as given, blanks and signs included, so a test can pass " +2024 " or an empty
// string. The other members are fixed and valid, which leaves the year as the one cause of a
// failure here.
std::string header(const std::string& year = "2024") {
  return "<header><fiscalYear>" + year +
         "</fiscalYear><startDate>2024-01-01</startDate><endDate>2024-12-31</endDate>"
         "<curCode>EUR</curCode><dateCreated>2025-01-10</dateCreated><softwareDesc>X</softwareDesc>"
         "<softwareVersion>1</softwareVersion></header>";
}

// A company whose parts can be replaced one by one.
struct Company {
  // Besides the relations, this slot can carry further company members: ReadingRules puts a
  // postalAddress behind the list to get an element the reader does not know at that place.
  std::string relations = "<customersSuppliers/>";
  // One account, 1000, which is the account kLine books on. Tests that need a faulty ledger
  // replace the whole element.
  std::string ledger =
      "<generalLedger><ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp>"
      "</ledgerAccount></generalLedger>";
  std::string vat = "<vatCodes/>";
  std::string periods = "<periods/>";
  std::string journals;
  // These stay at zero in tests that do add lines, such as NumbersThatAreNoIntegers with its six,
  // and those files still read: the counts are not compared with the lines during parsing.
  std::string counts = "<linesCount>0</linesCount><totalDebit>0</totalDebit>"
                       "<totalCredit>0</totalCredit>";
  // The pieces are joined without blanks or newlines. The counts come before the journals, and the
  // empty streetAddress is the first one in the document, which is where the nesting case hooks in
  // its deep elements.
  std::string text() const {
    return "<company><companyIdent>acme</companyIdent><companyName>Acme BV</companyName>"
           "<taxRegistrationCountry>NL</taxRegistrationCountry><taxRegIdent>NL1</taxRegIdent>"
           "<streetAddress/>" +
           relations + ledger + vat + periods + "<transactions>" + counts + journals +
           "</transactions></company>";
  }
};

// The header is a separate argument, so that a test can double it or change its year without
// touching the company. The result is a plain string, which cases cut off or edit afterwards.
std::string doc(const std::string& company, const std::string& head = header()) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile " + kNs + ">" + head + company +
         "</auditfile>";
}

std::string line(const std::string& inner) { return "<trLine>" + inner + "</trLine>"; }
// The members of a valid line without the trLine around them, so that a test can append more
// members before wrapping, as `two desc in a line` does with line(kLine + ...).
const std::string kLine = "<nr>1</nr><accID>1000</accID><effDate>2024-01-02</effDate>"
                          "<amnt>10.00</amnt><amntTp>D</amntTp>";
// The type is spliced in unchecked, and the id is always J1, which is why the expected messages
// end in `for journal J1`. The booking number, period and date are valid, leaving the type and the
// lines as what a case varies.
std::string journal(const std::string& tp, const std::string& lines,
                    const std::string& tx_extra = "") {
  return "<journal><jrnID>J1</jrnID><desc>Memo</desc><jrnTp>" + tp +
         "</jrnTp><transaction><nr>1</nr><periodNumber>1</periodNumber><trDt>2024-01-02</trDt>" +
         tx_extra + lines + "</transaction></journal>";
}

// Reduces a parse to one string, so that success and failure fit in the same case tables: "ok"
// when it reads, the bare text of an Import error, and for another kind of error its general
// text().
std::string error_of(std::string_view bytes) {
  auto r = parse_auditfile(bytes);
  if (r) return "ok";
  if (auto e = r.error().get_if<core::DomainError::Import>()) return e->text;
  return r.error().text();
}

TEST(XafReader, ReadsAFileWithEveryRecord) {
  Company c;
  // Covers the optional parts in one relation: blanks around the id, a contact with nothing in it,
  // a postalAddress that is present but empty, and two bank accounts of which the first has no
  // bankIdCd.
  c.relations =
      "<customersSuppliers><customerSupplier><custSupID> R1 </custSupID><custSupName>Klant"
      "</custSupName><contact></contact><streetAddress><city>Utrecht</city></streetAddress>"
      "<postalAddress/><bankAccount><bankAccNr>NL01</bankAccNr></bankAccount><bankAccount>"
      "<bankAccNr>NL02</bankAccNr><bankIdCd>BANK</bankIdCd></bankAccount></customerSupplier>"
      "</customersSuppliers>";
  c.vat = "<vatCodes><vatCode><vatID>H</vatID><vatDesc>Hoog</vatDesc><vatToPayAccID> "
          "</vatToPayAccID></vatCode></vatCodes>";
  c.periods = "<periods><period><periodNumber>1</periodNumber><periodDesc> Jan </periodDesc>"
              "<startDatePeriod>2024-01-01</startDatePeriod><endDatePeriod>2024-01-31"
              "</endDatePeriod></period></periods>";
  // The second line is a credit with a negative amount and a docRef holding a single blank. The
  // assertions below expect the sign to survive and the blank reference to become no value.
  c.journals = journal("B", line(kLine) + line("<nr>2</nr><accID>1000</accID><effDate>2024-01-02"
                                               "</effDate><amnt>-10.00</amnt><amntTp>C</amntTp>"
                                               "<custSupID>R1</custSupID><docRef> </docRef>"));
  c.counts = "<linesCount>2</linesCount><totalDebit>10.00</totalDebit><totalCredit>-10.00"
             "</totalCredit>";
  auto r = parse_auditfile(doc(c.text()));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->header.fiscalYear, 2024);
  EXPECT_EQ(r->company_name, "Acme BV");
  ASSERT_EQ(r->relations.size(), 1u);
  const auto& rel = r->relations[0];
  EXPECT_EQ(rel.id, "R1");
  EXPECT_FALSE(rel.contact);  // an empty element is no value after conversion
  EXPECT_EQ(rel.street_address.city, "Utrecht");
  // An address that lacks a country still reads; the missing member becomes an empty string
  // instead of an error or an absent address.
  EXPECT_EQ(rel.street_address.country, "");
  // Unlike the empty contact above, an empty postalAddress counts as present: the element itself
  // makes the optional address exist, with empty members.
  ASSERT_TRUE(rel.postal_address);
  ASSERT_EQ(rel.bank_accounts.size(), 2u);
  EXPECT_FALSE(rel.bank_accounts[0].bank_id);
  EXPECT_EQ(rel.bank_accounts[1].bank_id, "BANK");
  // The element held one blank. Trimming leaves nothing, and an empty text is treated as no
  // account at all, not as an account with an empty id.
  EXPECT_FALSE(r->vat_codes.at(0).to_pay_account_id);
  EXPECT_EQ(r->periods.at(0).description, "Jan");  // the reader trims its ends
  ASSERT_EQ(r->transactions.size(), 1u);
  const auto& lines = r->transactions[0].lines;
  ASSERT_EQ(lines.size(), 2u);
  // The side does not change the sign: -10.00 on the credit side stays -10.00, and the total
  // credit below keeps its minus in the same way.
  EXPECT_EQ(lines[1].amount.to_string(), "-10.00");
  EXPECT_EQ(lines[1].debit_credit, journal::DebitCredit::Credit);
  EXPECT_EQ(lines[1].relation_id, "R1");
  EXPECT_FALSE(lines[1].doc_ref);
  EXPECT_EQ(r->total_credit.to_string(), "-10.00");
  EXPECT_EQ(r->lines_count, 2);
}

// The reading rules: each document and the message it must fail with ("ok" when it reads).
TEST(XafReader, ReadingRules) {
  // A companyName tag of n attributes a0, a1, ...; the last one named as `again` when given.
  auto attributes = [](int n, int again) {
    // Each value is a quoted `>`, so a reader that ended the tag at the first `>` would fail here.
    // With n = 3 and again = 1 the names are a0, a1, a1: the last one repeats an earlier name
    // while the count stays n.
    std::string tag = "<companyName";
    for (int i = 0; i < n; ++i)
      tag += " a" + std::to_string(again >= 0 && i == n - 1 ? again : i) + "='>'";
    return tag + ">";
  };
  Company c;
  const std::string body = c.text();
  auto with_company = [&](std::string company) { return doc(company); };
  struct Case {
    std::string name, document, expected;
  };
  // Changes the first occurrence only. A pattern that is not found is reported, since the case
  // would otherwise run on the unchanged document and test nothing; the edit is then skipped,
  // because replace() at npos would throw.
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // The root has another name and a prefix bound to a different namespace, and the company
  // precedes the header. It must still read: neither the root's name nor the order of its two
  // members decides.
  const std::string company_first = "<?xml version=\"1.0\"?><x:root " + kNs +
                                    " xmlns:x=\"urn:x\">" + body + header() + "</x:root>";
  Company with_postal = c;
  with_postal.relations = "<customersSuppliers/><postalAddress><a>1</a></postalAddress>";
  // The numeric cases sit one past the limit: 2147483648 is 2^31, where a signed 32-bit integer
  // ends at 2147483647, and 9223372036854775808 is 2^63. A repeated member must stand in one
  // unbroken run, so an unknown element between two accounts makes the second run a duplicate
  // field, though unknown elements are skipped elsewhere. With several members missing, the first
  // is named: `header` before the company. The cut at "Acme" + 2 leaves `Ac` inside an open
  // companyName, so that tag is named instead of company.
  std::vector<Case> cases = {
      {"company before header, prefixed root", company_first, "ok"},
      {"header twice", doc(body, header() + header()),
       "XAF parse error: duplicate field `header`"},
      {"neither header nor company",
       "<auditfile " + kNs + "></auditfile>", "XAF parse error: missing field `header`"},
      {"unknown element in company", with_company(with_postal.text()), "ok"},
      {"fiscal year with blanks and plus", doc(body, header(" +2024 ")), "ok"},
      {"fiscal year with a point", doc(body, header("2024.0")),
       "XAF parse error: invalid type: string \"2024.0\", expected a signed 32-bit integer"},
      {"fiscal year 2^31", doc(body, header("2147483648")),
       "XAF parse error: invalid type: string \"2147483648\", expected a signed 32-bit integer"},
      {"fiscal year empty", doc(body, header("")),
       "XAF parse error: invalid type: string \"\", expected a signed 32-bit integer"},
      {"lines count 2^63", replace(doc(body), "<linesCount>0", "<linesCount>9223372036854775808"),
       "XAF parse error: invalid type: string \"9223372036854775808\", expected a signed 64-bit "
       "integer"},
      {"no customersSuppliers", replace(doc(body), "<customersSuppliers/>", ""),
       "XAF parse error: missing field `customersSuppliers`"},
      {"ledger accounts in two runs",
       replace(doc(body), "</ledgerAccount></generalLedger>",
               "</ledgerAccount><x/><ledgerAccount><accID>2</accID><accDesc>b</accDesc>"
               "<accTp>B</accTp></ledgerAccount></generalLedger>"),
       "XAF parse error: duplicate field `ledgerAccount`"},
      {"text inside a run of accounts",
       replace(doc(body), "</ledgerAccount></generalLedger>", "</ledgerAccount>oops</generalLedger>"),
       "XAF parse error: invalid type: string \"oops\", expected struct XafLedgerAccount"},
      {"account without type", replace(doc(body), "<accTp>B</accTp>", ""),
       "XAF parse error: missing field `accTp`"},
      {"transactions without linesCount", replace(doc(body), "<linesCount>0</linesCount>", ""),
       "XAF parse error: missing field `linesCount`"},
      {"cut off between members of company", doc(body).substr(0, doc(body).find("<vatCodes/>")),
       "XAF parse error: ill-formed document: start tag not closed: `</company>` not found before "
       "end of input"},
      {"cut off inside companyName", doc(body).substr(0, doc(body).find("Acme") + 2),
       "XAF parse error: ill-formed document: start tag not closed: `</companyName>` not found "
       "before end of input"},
      {"mismatched end tag", replace(doc(body), "</companyName>", "</companyname>"),
       "XAF parse error: ill-formed document: expected `</companyName>`, but `</companyname>` "
       "was found"},
      {"text before the root", "hello " + doc(body).substr(doc(body).find("<auditfile")),
       "XAF parse error: invalid type: string \"hello\", expected struct XafAuditFile"},
      {"anything after the root", doc(body) + "<auditfile>junk", "ok"},
      {"element inside a text member", replace(doc(body), "Acme BV", "<b>Acme</b>"),
       "XAF parse error: unexpected start tag `<b>` where text was expected"},
      {"member in other case is skipped", replace(doc(body), "<accID>1000</accID>", "<AccID>1</AccID>"),
       "XAF parse error: missing field `accID`"},
      {"prefixed members", replace(doc(body), "<accID>1000</accID>", "<x:accID>1000</x:accID>"),
       "ok"},
      {"document type declaration",
       "<!DOCTYPE a [<!ENTITY e \"x\">]>" + doc(body).substr(doc(body).find("<auditfile")),
       "XAF parse error: a document type declaration is not allowed"},
      {"undefined entity", replace(doc(body), "Acme BV", "&e;"),
       "XAF parse error: undefined entity `&e;`"},
      {"no namespace", replace(doc(body), kNs, "xmlns='http://www.auditfiles.nl/XAF/3.2'"),
       "Not a valid XAF 3.2 file: missing namespace declaration "
       "'http://www.auditfiles.nl/XAF/3.2'"},
      {"empty stream", "",
       "Not a valid XAF 3.2 file: missing namespace declaration "
       "'http://www.auditfiles.nl/XAF/3.2'"},
      {"latin-1 byte", replace(doc(body), "Acme BV", "Caf\xe9"),
       "Failed to read XAF file: stream did not contain valid UTF-8"},
      {"byte-order mark", "\xEF\xBB\xBF" + doc(body), "ok"},
      {"attributes up to the bound", replace(doc(body), "<companyName>", attributes(256, -1)),
       "ok"},
      {"one attribute more", replace(doc(body), "<companyName>", attributes(257, -1)),
       "XAF parse error: syntax error: more than 256 attributes in `<companyName>`"},
      {"duplicate attribute among few", replace(doc(body), "<companyName>", attributes(3, 1)),
       "XAF parse error: syntax error: duplicate attribute `a1`"},
      {"duplicate attribute among many", replace(doc(body), "<companyName>", attributes(200, 17)),
       "XAF parse error: syntax error: duplicate attribute `a17`"},
      {"nesting too deep",
       replace(doc(body), "<streetAddress/>",
               "<streetAddress><x>" + [] {
                 // 300 open tags exceed the 256 levels by themselves and are never closed. The
                 // depth message is expected, so the limit has to act while descending, before the
                 // missing end tags can be noticed.
                 std::string s;
                 for (int i = 0; i < 300; ++i) s += "<d>";
                 return s;
               }()),
       "XAF parse error: elements nested deeper than 256 levels"},
  };
  // EXPECT and not ASSERT, so one failing case does not hide the ones after it; the name tells
  // which row failed.
  for (const auto& k : cases) EXPECT_EQ(error_of(k.document), k.expected) << k.name;
}

TEST(XafReader, NilAndEmptyMembers) {
  Company c;
  // Relation A has an address marked nil that nevertheless contains a city, and no postalAddress.
  // Relation B has plain text where address members belong, and an empty postalAddress. A's empty
  // custSupName is accepted too.
  c.relations =
      "<customersSuppliers xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<customerSupplier><custSupID>A</custSupID><custSupName/>"
      "<streetAddress xsi:nil=\"true\"><city>X</city></streetAddress></customerSupplier>"
      "<customerSupplier><custSupID>B</custSupID><custSupName>b</custSupName>"
      "<streetAddress>only text</streetAddress><postalAddress/></customerSupplier>"
      "</customersSuppliers>";
  auto r = parse_auditfile(doc(c.text()));
  ASSERT_TRUE(r) << r.error().text();
  // The nil mark wins over the content: the city X is dropped and the address equals a default
  // one.
  EXPECT_EQ(r->relations[0].street_address, relations::Address{});
  EXPECT_FALSE(r->relations[0].postal_address);
  // Loose text inside a single address is ignored, in contrast with text inside a run of repeated
  // elements, which fails in ReadingRules.
  EXPECT_EQ(r->relations[1].street_address, relations::Address{});
  EXPECT_TRUE(r->relations[1].postal_address);
}

// The conversion messages and the code letters.
TEST(XafReader, Conversions) {
  struct Case {
    std::string name, journals, expected;
  };
  // Several rows hold more than one fault to pin the order within a line: amount, then amount
  // type, then date. With amount x, type q and date x the amount is reported; once the amount is
  // 1, the type is. The type message quotes the line's own nr, 4, not its position. A period
  // number outside 0 to 255 already fails while reading and so carries the `XAF parse error`
  // prefix, whereas 2024-02-30 reads as text and fails in the conversion.
  const std::vector<Case> cases = {
      {"journal b", journal("b", line(kLine)), "Unknown journal type 'b' for journal J1"},
      // The reader trims ASCII blanks; a no-break space reaches the code table.
      {"journal with a no-break space", journal("\u00a0B", line(kLine)),
       "Unknown journal type '\u00a0B' for journal J1"},
      {"journal Z", journal("Z", line(kLine)), "Unknown journal type 'Z' for journal J1"},
      {"amount type d", journal("M", line("<nr>4</nr><accID>1</accID><effDate>2024-01-02</effDate>"
                                          "<amnt>1</amnt><amntTp>d</amntTp>")),
       "Unknown amount type 'd' on line 4"},
      {"decimal comma", journal("M", line("<nr>1</nr><accID>1</accID><effDate>2024-01-02</effDate>"
                                          "<amnt>1250,00</amnt><amntTp>D</amntTp>")),
       "Invalid amount '1250,00': Invalid decimal: unknown character"},
      {"amount before type", journal("M", line("<nr>1</nr><accID>1</accID><effDate>x</effDate>"
                                               "<amnt>x</amnt><amntTp>q</amntTp>")),
       "Invalid amount 'x': Invalid decimal: unknown character"},
      {"type before date", journal("M", line("<nr>1</nr><accID>1</accID><effDate>x</effDate>"
                                             "<amnt>1</amnt><amntTp>q</amntTp>")),
       "Unknown amount type 'q' on line 1"},
      {"date with time", journal("M", line("<nr>1</nr><accID>1</accID><effDate>2024-01-02T10:00"
                                           "</effDate><amnt>1</amnt><amntTp>D</amntTp>")),
       "Invalid date '2024-01-02T10:00': trailing input"},
      {"booking date", "<journal><jrnID>J</jrnID><jrnTp>M</jrnTp><transaction><nr>1</nr>"
                       "<periodNumber>1</periodNumber><trDt>2024-02-30</trDt></transaction></journal>",
       "Invalid date '2024-02-30': input is out of range"},
      {"period number 256", "<journal><jrnID>J</jrnID><jrnTp>M</jrnTp><transaction><nr>1</nr>"
                            "<periodNumber>256</periodNumber><trDt>2024-02-03</trDt></transaction></journal>",
       "XAF parse error: invalid type: string \"256\", expected an unsigned 8-bit integer"},
      {"period number -1", "<journal><jrnID>J</jrnID><jrnTp>M</jrnTp><transaction><nr>1</nr>"
                           "<periodNumber>-1</periodNumber><trDt>2024-02-03</trDt></transaction></journal>",
       "XAF parse error: invalid type: string \"-1\", expected an unsigned 8-bit integer"},
      {"trLine in two runs", journal("M", line(kLine) + "<x/>" + line(kLine)),
       "XAF parse error: duplicate field `trLine`"},
      {"two desc in a line", journal("M", line(kLine + "<desc>a</desc><desc>b</desc>")),
       "XAF parse error: duplicate field `desc`"},
      {"line without nr and accID", journal("M", line("<effDate>2024-01-01</effDate>")),
       "XAF parse error: missing field `nr`"},
  };
  for (const auto& k : cases) {
    // A fresh company for each row, so the ledger and the counts are the valid defaults and the
    // journals alone decide the outcome.
    Company c;
    c.journals = k.journals;
    EXPECT_EQ(error_of(doc(c.text())), k.expected) << k.name;
  }
  Company letters;
  letters.journals = "";
  // Each letter gives one journal, with ids JO, JP and so on. The order must match `expected`
  // below, as the two are compared by index. These journals have no description and no
  // transactions, and read all the same.
  const char* codes = "OPSBCM";
  for (int i = 0; i < 6; ++i)
    letters.journals += std::string("<journal><jrnID>J") + codes[i] + "</jrnID><jrnTp>" + codes[i] +
                        "</jrnTp></journal>";
  auto r = parse_auditfile(doc(letters.text()));
  ASSERT_TRUE(r) << r.error().text();
  using JT = journal::JournalType;
  const JT expected[] = {JT::Opening, JT::Purchase, JT::Sales, JT::Bank, JT::Cash, JT::Memorial};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r->journals[i].journal_type, expected[i]) << codes[i];
}

// Transactions are converted while the file is read: each still carries its own journal's id
// (also where the jrnID follows the transactions), and a fault is answered as it would be with
// every record read first: reading faults, then accounts, then each journal's type before its
// transactions.
TEST(XafReader, TransactionsConvertedAsReadKeepTheirJournalAndTheFaultOrder) {
  // A valid transaction and, below it, one whose date has the right form but does not exist. The
  // bad one passes the reading stage and fails only when converted, which lets the cases tell the
  // two stages apart.
  const std::string tx = "<transaction><nr>1</nr><periodNumber>1</periodNumber><trDt>2024-01-02"
                         "</trDt>" + line(kLine) + "</transaction>";
  const std::string bad_tx = "<transaction><nr>2</nr><periodNumber>1</periodNumber><trDt>"
                             "2024-02-30</trDt></transaction>";
  auto jrn = [](const std::string& id, const std::string& tp, const std::string& txs) {
    return "<journal><jrnID>" + id + "</jrnID><jrnTp>" + tp + "</jrnTp>" + txs + "</journal>";
  };
  Company c;
  // Journal C gives its id after its transaction, so the id is unknown when that transaction is
  // read and has to be filled in later. B and D have no transactions: an empty journal must not
  // shift the ids of the ones after it.
  c.journals = jrn("A", "M", tx + tx) + jrn("B", "M", "") +
               "<journal><jrnTp>S</jrnTp>" + tx + "<jrnID>C</jrnID></journal>" + jrn("D", "M", "");
  auto r = parse_auditfile(doc(c.text()));
  ASSERT_TRUE(r) << r.error().text();
  std::vector<std::string> ids;
  for (const auto& t : r->transactions) ids.push_back(t.journal_id);
  // Two transactions from A and one from C, in file order. The four journals are all kept,
  // including the two empty ones.
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "A", "C"}));
  EXPECT_EQ(r->journals.size(), 4u);

  const std::string bad_date = "Invalid date '2024-02-30': input is out of range";
  struct Case {
    std::string name, journals, ledger, expected;
  };
  const std::string ledger = Company().ledger;
  // The type X is unknown, but the account reads without complaint. It serves to show that an
  // account fault outranks a transaction fault, although the transaction is converted earlier,
  // during reading.
  const std::string bad_ledger =
      "<generalLedger><ledgerAccount><accID>1</accID><accDesc>K</accDesc><accTp>X</accTp>"
      "</ledgerAccount></generalLedger>";
  // Each row holds two faults, and the expected message says which one wins. In the last row A's
  // bad date is met first, yet the duplicate `desc` in journal B is reported: a conversion fault
  // has to be held back until the whole file has been read. In the first row A's transaction wins
  // over B's type, because journals are taken one after another.
  const std::vector<Case> cases = {
      {"transaction before a later journal's type", jrn("A", "M", tx + bad_tx) + jrn("B", "Z", tx),
       ledger, bad_date},
      {"journal type before a later transaction", jrn("A", "Z", tx) + jrn("B", "M", bad_tx),
       ledger, "Unknown journal type 'Z' for journal A"},
      {"journal type before its own transaction", jrn("A", "Z", bad_tx), ledger,
       "Unknown journal type 'Z' for journal A"},
      {"account before transaction", jrn("A", "M", bad_tx), bad_ledger,
       "Unknown account type 'X' for account 1"},
      {"reading fault after the transaction", jrn("A", "M", bad_tx) + jrn("B", "M", "<x/>" + tx + "<desc/><desc/>"),
       ledger, "XAF parse error: duplicate field `desc`"},
  };
  for (const auto& k : cases) {
    Company f;
    f.journals = k.journals;
    f.ledger = k.ledger;
    EXPECT_EQ(error_of(doc(f.text())), k.expected) << k.name;
  }
}

// Line and booking numbers that are no integers: the file is read, the lines numbered 1, 2...
TEST(XafReader, NumbersThatAreNoIntegers) {
  Company c;
  auto l = [](std::string nr, std::string side) {
    return line("<nr>" + nr + "</nr><accID>1000</accID><effDate>2024-01-02</effDate>"
                "<amnt>5</amnt><amntTp>" + side + "</amntTp>");
  };
  // Three bookings: line numbers 1:1 and 1:2 that are no integers, the number 7 used twice, and
  // +10 and 20, which are integers and differ. The first booking's own number is no integer
  // either, and that does not stop the file.
  c.journals = "<journal><jrnID>J</jrnID><jrnTp>M</jrnTp>"
               "<transaction><nr>String</nr><periodNumber>1</periodNumber><trDt>2024-01-02</trDt>" +
               l("1:1", "D") + l("1:2", "C") + "</transaction>"
               "<transaction><nr> 0042 </nr><periodNumber>1</periodNumber><trDt>2024-01-02</trDt>" +
               l("7", "D") + l("7", "C") + "</transaction>"
               "<transaction><nr>3</nr><periodNumber>1</periodNumber><trDt>2024-01-02</trDt>" +
               l("+10", "D") + l("20", "C") + "</transaction></journal>";
  auto r = parse_auditfile(doc(c.text()));
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->transactions.size(), 3u);
  // Blanks and leading zeros do not make a number unreadable: " 0042 " becomes 42.
  EXPECT_EQ(r->transactions[1].number, 42);
  auto numbers = [&](std::size_t t) {
    std::vector<std::int64_t> n;
    for (const auto& line : r->transactions[t].lines) n.push_back(line.line_nr);
    return n;
  };
  EXPECT_EQ(numbers(0), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(numbers(1), (std::vector<std::int64_t>{1, 2}));  // repeated numbers
  // Usable numbers are kept with their gaps, and the plus sign is accepted; renumbering to 1 and 2
  // happens in the two bookings above only.
  EXPECT_EQ(numbers(2), (std::vector<std::int64_t>{10, 20}));
}

TEST(XafReader, ClairMarkerWindow) {
  Company c;
  std::string d = doc(c.text());
  std::string with_marker = d;
  // 15 is the length of `<softwareDesc>X`, so the old tag and its value are replaced together. The
  // marker is found in a member other than the CLAIR version.
  with_marker.replace(with_marker.find("<softwareDesc>X"), 15, "<softwareDesc>CLAIR2.x");
  // Read as CLAIR: an XAF document is no CLAIR document.
  EXPECT_EQ(error_of(with_marker), "CLAIR parse error: missing field `generalLedger`");
  std::string late = d;
  // The comment puts more than 2100 bytes before the marker, beyond the part of the file that is
  // searched. The document is therefore read as XAF, and the marker in the comment has no effect.
  late.insert(late.find("<header>"), "<!--" + std::string(2100, ' ') + "CLAIR2. -->");
  EXPECT_EQ(error_of(late), "ok");
}

// ---- CLAIR

std::string clair(const std::string& journals, const std::string& extra_header = "",
                  const std::string& declaration = "<?xml version=\"1.0\"?>") {
  // A CLAIR file needs no namespace; the CLAIR2. text in auditfileVersion marks it. Several values
  // are there for the assertions: blanks around the company name, an entry count of `abc`, a
  // customer K1 with a tax number and an empty address, and a customer K2 with neither.
  return declaration +
         "<auditfile><header><auditfileVersion>CLAIR2.00.00</auditfileVersion>"
         "<companyID>c1</companyID><taxRegistrationNr>NL123B01</taxRegistrationNr>"
         "<companyName> Bakkerij </companyName><fiscalYear>2024</fiscalYear>"
         "<startDate>2024-01-01</startDate><endDate>2024-12-31</endDate>"
         "<dateCreated>2025-01-05</dateCreated>" +
         extra_header +
         "</header><generalLedger><ledgerAccount><accountID>1000</accountID><accountDesc>Kas"
         "</accountDesc><accountType>Balans</accountType></ledgerAccount><ledgerAccount>"
         "<accountID>8000</accountID><accountDesc>Omzet</accountDesc><accountType>Winst en "
         "verlies</accountType></ledgerAccount></generalLedger><customersSuppliers>"
         "<customerSupplier><custSupID>K1</custSupID><taxRegistrationNr>NL9</taxRegistrationNr>"
         "<streetAddress/></customerSupplier><customerSupplier><custSupID>K2</custSupID>"
         "</customerSupplier></customersSuppliers><transactions><numberEntries>abc"
         "</numberEntries><totalDebit>1</totalDebit><totalCredit>1</totalCredit>" +
         journals + "</transactions></auditfile>";
}

// The default date lies in May, while the tests name other periods such as P07 and 03. A period
// number of 5 would thus show that the date had been used where the period should have been.
std::string clair_tx(const std::string& period, const std::string& lines,
                     const std::string& date = "2024-05-06") {
  return "<transaction><transactionID>1</transactionID><period>" + period +
         "</period><transactionDate>" + date + "</transactionDate>" + lines + "</transaction>";
}
// CLAIR gives a debit and a credit amount instead of one amount with a letter; either may be
// empty. The line carries no date of its own.
std::string clair_line(const std::string& debit, const std::string& credit) {
  return "<line><recordID>1</recordID><accountID>1000</accountID><debitAmount>" + debit +
         "</debitAmount><creditAmount>" + credit + "</creditAmount></line>";
}

TEST(ClairReader, ReadsAndConverts) {
  // The bookings name the periods P07, 03, 3 and 13. Two spellings of March must give one period,
  // and 13 is no month, so that booking falls back on its date in February. The second journal has
  // nothing but an id.
  const std::string journals =
      "<journal><journalID>K</journalID><type> Kas </type>" +
      clair_tx("P07", clair_line("100.00", "100.00") + clair_line("0.00", "25.00") +
                          clair_line("", "")) +
      clair_tx("03", clair_line("30", "50")) + clair_tx("3", "") + clair_tx("13", "", "2024-02-10") +
      "</journal><journal><journalID>X</journalID></journal>";
  auto r = parse_auditfile(clair(journals));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->company_name, "Bakkerij");
  // No country is stated in the file. It comes out as NL beside the tax number NL123B01, and below
  // likewise for K1 with NL9, while K2, without a number, gets an empty country.
  EXPECT_EQ(r->tax_registration_country, "NL");
  // The unreadable count `abc` gives 0 here, where the XAF reader refuses a linesCount that is no
  // integer.
  EXPECT_EQ(r->lines_count, 0);
  EXPECT_TRUE(r->vat_codes.empty());
  ASSERT_EQ(r->ledger_accounts.size(), 2u);
  // `Balans` maps to the balance type and leaves no category. For the other account the original
  // words are kept as its category.
  EXPECT_EQ(r->ledger_accounts[0].account_type, ledger::AccountType::Balance);
  EXPECT_FALSE(r->ledger_accounts[0].category);
  EXPECT_EQ(r->ledger_accounts[1].category, "Winst en verlies");
  EXPECT_EQ(r->relations[0].tax_registration_country, "NL");
  EXPECT_EQ(r->relations[0].street_address.country, "NL");
  EXPECT_EQ(r->relations[1].street_address.country, "");
  EXPECT_EQ(r->journals[0].journal_type, journal::JournalType::Cash);
  // A journal without a type becomes a memorial journal, and one without a description takes its
  // id, X, as the description.
  EXPECT_EQ(r->journals[1].journal_type, journal::JournalType::Memorial);
  EXPECT_EQ(r->journals[1].description, "X");
  // Periods: from the bookings, sorted, one per month.
  ASSERT_EQ(r->periods.size(), 2u);
  EXPECT_EQ(r->periods[0].period_number, 3);
  EXPECT_EQ(r->periods[0].description, "Periode 03");
  EXPECT_EQ(r->periods[0].end_date.to_string(), "2024-03-31");
  EXPECT_EQ(r->periods[1].period_number, 7);
  // The periods list above has no entry for February: it holds 3 and 7, the months named in the
  // bookings, and the month found through the date is set on the transaction alone.
  EXPECT_EQ(r->transactions[3].period_number, 2);  // period 13: the month of the date
  const auto& lines = r->transactions[0].lines;
  // Both sides equal: nets to zero; a credit alone; neither side: a debit of 0.
  EXPECT_EQ(lines[0].amount.to_string(), "0.00");
  EXPECT_EQ(lines[1].debit_credit, journal::DebitCredit::Credit);
  EXPECT_EQ(lines[1].amount.to_string(), "25.00");
  // With both sides empty the amount is a bare 0, without the two decimals that 100.00 minus
  // 100.00 keeps in the first line.
  EXPECT_EQ(lines[2].amount.to_string(), "0");
  // A line without a date gets 1970-01-01; the booking's own date, 2024-05-06, is not carried over
  // to it.
  EXPECT_EQ(lines[2].effective_date.to_string(), "1970-01-01");
  // Both sides given and different: the difference on the larger side.
  const auto& both = r->transactions[1].lines[0];
  // Debit 30 and credit 50 give 50 - 30 = 20 on the credit side, so the amount stays positive and
  // the side shows the direction.
  EXPECT_EQ(both.debit_credit, journal::DebitCredit::Credit);
  EXPECT_EQ(both.amount.to_string(), "20");
}

TEST(ClairReader, PeriodsRunFromTheHeadersStartMonth) {
  // An association's year from July 2024 to June 2025: period 1 is July, period 7 January.
  std::string file = clair("<journal><journalID>K</journalID>" +
                           clair_tx("01", clair_line("10", "10"), "2024-07-05") +
                           clair_tx("07", clair_line("10", "10"), "2025-01-05") +
                           clair_tx("12", clair_line("10", "10"), "2025-06-30") + "</journal>");
  // 21 and 19 are the lengths of the searched texts, tag plus ten-character date. They must change
  // along with the texts, or the replacement would eat into the next tag or leave digits behind.
  file.replace(file.find("<startDate>2024-01-01"), 21, "<startDate>2024-07-01");
  file.replace(file.find("<endDate>2024-12-31"), 19, "<endDate>2025-06-30");
  auto r = parse_auditfile(file);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->start_date, core::Date::parse("2024-07-01").value());
  std::vector<std::string> spans;
  for (const auto& p : r->periods)
    spans.push_back(std::to_string(p.period_number) + " " + p.start_date.to_string() + " " +
                    p.end_date.to_string());
  // Counting from July, period 7 is month 7 + 7 - 1 = 13, which is January of the next year, and
  // period 12 is month 18, June 2025. The year has to roll over with the month, or these spans
  // would lie in 2024.
  EXPECT_EQ(spans, (std::vector<std::string>{"1 2024-07-01 2024-07-31", "7 2025-01-01 2025-01-31",
                                             "12 2025-06-01 2025-06-30"}));
  // A calendar year's file: the months are the periods, as before.
  auto calendar = parse_auditfile(clair("<journal><journalID>K</journalID>" +
                                        clair_tx("02", clair_line("1", "1")) + "</journal>"));
  ASSERT_TRUE(calendar) << calendar.error().text();
  EXPECT_EQ(calendar->start_date, core::Date::parse("2024-01-01").value());
  EXPECT_EQ(calendar->periods.at(0).start_date.to_string(), "2024-02-01");
  EXPECT_EQ(calendar->periods.at(0).end_date.to_string(), "2024-02-29");
}

TEST(ClairReader, Failures) {
  struct Case {
    std::string name, document, expected;
  };
  // The type names are case-sensitive: `Kas` reads in the test above and `kas` does not. A missing
  // dateCreated is answered as an empty date by the conversion, not as a missing field, while a
  // missing generalLedger is a reading fault. An unreadable amount is reported under the name of
  // its own side, creditAmount.
  const std::vector<Case> cases = {
      {"journal type kas", clair("<journal><journalID>K</journalID><type>kas</type></journal>"),
       "Unknown CLAIR journal type 'kas' for journal K"},
      {"credit unreadable",
       clair("<journal><journalID>K</journalID>" + clair_tx("1", clair_line("10", "1,0")) +
             "</journal>"),
       "Invalid creditAmount '1,0': Invalid decimal: unknown character"},
      {"no dateCreated",
       [] {
         std::string d = clair("");
         d.erase(d.find("<dateCreated>"), std::string("<dateCreated>2025-01-05</dateCreated>").size());
         return d;
       }(),
       "Invalid date '': premature end of input"},
      {"no general ledger",
       [] {
         std::string d = clair("");
         // The erased span runs from the start tag through the end tag; 16 is the length of
         // `</generalLedger>`.
         d.erase(d.find("<generalLedger>"),
                 d.find("</generalLedger>") + 16 - d.find("<generalLedger>"));
         return d;
       }(),
       "CLAIR parse error: missing field `generalLedger`"},
      {"text between customers",
       [] {
         std::string d = clair("");
         // The text lands between two customerSupplier elements, inside the run, where CLAIR is as
         // strict as XAF is about its accounts.
         d.insert(d.find("<customerSupplier><custSupID>K2"), "junk");
         return d;
       }(),
       "CLAIR parse error: invalid type: string \"junk\", expected struct ClairCustomerSupplier"},
  };
  for (const auto& k : cases) EXPECT_EQ(error_of(k.document), k.expected) << k.name;
}

TEST(ClairReader, Decoding) {
  // Declared ISO-8859-1: byte 233 is é, and the declaration says UTF-8 afterwards; the same
  // words in the data stay.
  const std::string latin = clair("", "<productID>Caf\xe9 ISO-8859-1</productID>",
                                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  auto r = parse_auditfile(latin);
  ASSERT_TRUE(r) << r.error().text();
  // The header's productID ends up as softwareDesc. Byte E9 has become the two UTF-8 bytes C3 A9,
  // and the words ISO-8859-1 behind it are untouched.
  EXPECT_EQ(r->header.softwareDesc, "Caf\xc3\xa9 ISO-8859-1");
  // 38 is the length of the rewritten declaration. It has to name UTF-8, because the bytes after
  // it are UTF-8 by then and a parser that believed the old name would decode them twice.
  EXPECT_EQ(clair::decode_text(latin).substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  // Undeclared but not UTF-8: read as ISO-8859-1 all the same; 0x80 is U+0080.
  auto plain = parse_auditfile(clair("", "<productID>\x80</productID>"));
  ASSERT_TRUE(plain) << plain.error().text();
  // C2 80 is U+0080 in UTF-8. Windows-1252 would have made a euro sign of this byte, so the test
  // pins plain ISO-8859-1.
  EXPECT_EQ(plain->header.softwareDesc, "\xc2\x80");
}

TEST(ClairReader, PeriodsAndMonthEnds) {
  // Digits may have a leading zero or a plus sign, and the month may follow a year or a `P`; `P03`
  // is accepted and `P3` is not. Whatever is no month from 1 to 12 gives nullopt, and a booking
  // then falls back on its date.
  const std::vector<std::pair<std::string, std::optional<unsigned>>> periods = {
      {"3", 3}, {"03", 3}, {"+3", 3}, {"2024-03", 3}, {"P03", 3}, {"Periode 3", std::nullopt},
      {"0", std::nullopt}, {"13", std::nullopt}, {"P3", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}};
  for (const auto& [text, month] : periods) EXPECT_EQ(clair::period_month(text), month) << text;
  EXPECT_EQ(clair::month_end(2024, 2).to_string(), "2024-02-29");
  EXPECT_EQ(clair::month_end(2023, 2).to_string(), "2023-02-28");
  // December is the case where stepping to the first of the next month would cross into another
  // year.
  EXPECT_EQ(clair::month_end(2023, 12).to_string(), "2023-12-31");
}

TEST(ClairReader, ATransactionIsFiledInThePeriodItNamesElseByItsDatesPlaceInTheFilesYear) {
  struct Case {
    // The month in which the file's year starts, 1 for a calendar year. With 7, a date of
    // 2025-11-03 is in period 11 - 7 + 1 = 5, and 2026-06-30 in period 6 - 7 + 1 + 12 = 12.
    unsigned start_month;
    std::string period, date;
    unsigned expected;
  };
  // The period named, as the file's period list counts it from the month its year starts in;
  // without one, the date's place in that year.
  const std::vector<Case> cases = {{1, "", "2025-11-03", 11}, {1, "07", "2025-11-03", 7},
                                   {7, "", "2025-11-03", 5},  {7, "09", "2026-03-01", 9},
                                   {7, "", "2026-06-30", 12}, {7, "", "2025-07-01", 1}};
  for (const auto& c : cases) {
    // Calls the conversion directly, without a file around it. The line list is empty, so the
    // period and the date alone determine what is checked.
    auto tx = clair::convert_transaction({"1", "x", c.period, c.date, {}}, "K", c.start_month);
    ASSERT_TRUE(tx) << tx.error().text();
    EXPECT_EQ(tx->period_number, c.expected) << c.start_month << " " << c.period << " " << c.date;
  }
}

}  // namespace
}  // namespace korvanta::xaf
