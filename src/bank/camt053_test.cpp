/*
 * Builds small statements as XML strings, runs them through parse_camt053 and compares the result
 * as text. The builders nest, ntry inside stmt inside doc, and their default arguments supply a
 * valid account, amount and booking date, so a case spells out just the part it varies. Success
 * and failure both come back as one string, which lets a single table hold good and bad input.
 * Namespace stripping and the attribute bound are also tested directly, on fragments that need not
 * be well-formed documents.
 */
#include "bank/camt053.h"

#include <gtest/gtest.h>

#include "core/date.h"

namespace korvanta::bank {
namespace camt053_cases {

// The argument goes in unescaped, so it may hold several Stmt elements or broken content. The two
// xmlns declarations mean that cases built here also depend on namespace declarations being dealt
// with before the record tree is read.
std::string doc(const std::string& stmts) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><BkToCstmrStmt>"
         "<GrpHdr><MsgId>1</MsgId></GrpHdr>" +
         stmts + "</BkToCstmrStmt></Document>";
}
// The account is written before the inner content. Passing another acct is how a case tests the
// account itself, for example "<Acct/>" to provoke a missing Id.
std::string stmt(const std::string& inner,
                 const std::string& acct = "<Acct><Id><IBAN>NL01BANK</IBAN></Id></Acct>") {
  return "<Stmt>" + acct + inner + "</Stmt>";
}
// The side is fixed to CRDT and extra comes last, after the booking date. A case that needs
// another order, another side or a missing required child writes its Ntry by hand.
std::string ntry(const std::string& extra, const std::string& amt = "<Amt Ccy=\"EUR\">12.50</Amt>",
                 const std::string& date = "<BookgDt><Dt>2024-01-05</Dt></BookgDt>") {
  return "<Ntry>" + amt + "<CdtDbtInd>CRDT</CdtDbtInd>" + date + extra + "</Ntry>";
}

std::string error_of(const std::string& xml) {
  auto r = camt053::parse_camt053(xml);
  // The marker "(read)" matches no expected error, so a document that is wrongly accepted fails
  // the comparison, and error() is reached just when there is one.
  return r ? std::string("(read)") : r.error().text();
}

// An absent optional prints as "-", while one that is present but empty would print nothing after
// its "=", so the two stay distinguishable. The description is not optional and shows as "desc="
// when empty.
std::string entry_shape(const BankEntry& e) {
  return e.date.to_string() + " " + std::string(side_text(e.credit_debit)) + " " +
         e.amount.to_string() + " desc=" + e.description + " name=" +
         e.counterparty_name.value_or("-") + " iban=" + e.counterparty_iban.value_or("-") +
         " bic=" + e.counterparty_bic.value_or("-") + " ref=" + e.reference.value_or("-") +
         " id=" + e.entry_id.value_or("-") + " type=" + e.transaction_type.value_or("-") +
         " val=" + (e.value_date ? e.value_date->to_string() : "-");
}

std::string only_entry(const std::string& n) {
  auto r = camt053::parse_camt053(doc(stmt(n)));
  if (!r) return r.error().text();
  // at(0) throws when the statement or its entry is missing, which ends the test with a failure
  // instead of indexing past the end.
  return entry_shape(r->statements.at(0).entries.at(0));
}

// In the first case Creditor wins although Dbtr comes first in the document. A CdtrAcct without an
// IBAN gives no IBAN, and NL02X from the debtor is not used in its place; the BIC does come from
// DbtrAgt, as there is no CdtrAgt. The remittance text of the second TxDtls stays out of the
// description. An unreadable ValDt is dropped, whereas an unreadable BookgDt fails the import.
TEST(Camt053, Entries) {
  struct Case {
    const char* what;
    std::string ntry;
    // Either the entry_shape line or the full error text, as only_entry returns both through the
    // same string.
    std::string result;
  } cases[] = {
      {"creditor side first; several Ustrd joined; BICFI fills BIC",
       ntry("<AcctSvcrRef>R1</AcctSvcrRef><BkTxCd><Domn><Cd>PMNT</Cd></Domn></BkTxCd>"
            "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Debtor</Nm></Dbtr><Cdtr><Nm>Creditor</Nm></Cdtr>"
            "<CdtrAcct><Id><Othr/></Id></CdtrAcct><DbtrAcct><Id><IBAN>NL02X</IBAN></Id></DbtrAcct>"
            "<DbtrAgt><FinInstnId><BICFI>BANKNL2A</BICFI></FinInstnId></DbtrAgt></RltdPties>"
            "<RmtInf><Ustrd>Factuur</Ustrd><Ustrd>2024-001</Ustrd><Strd><CdtrRefInf><Ref>RF18</Ref>"
            "</CdtrRefInf></Strd></RmtInf></TxDtls><TxDtls><RmtInf><Ustrd>second</Ustrd></RmtInf>"
            "</TxDtls></NtryDtls><ValDt><Dt>2024-01-06</Dt></ValDt>"),
       "2024-01-05 Credit 12.50 desc=Factuur 2024-001 name=Creditor iban=- bic=BANKNL2A ref=RF18 "
       "id=R1 type=PMNT val=2024-01-06"},
      {"a name under Pty; a party without a name is no error",
       ntry("<NtryDtls><TxDtls><RltdPties><Cdtr><Pty><Nm>Deep</Nm></Pty></Cdtr></RltdPties>"
            "</TxDtls></NtryDtls>"),
       "2024-01-05 Credit 12.50 desc= name=Deep iban=- bic=- ref=- id=- type=- val=-"},
      {"a nameless party", ntry("<NtryDtls><TxDtls><RltdPties><Dbtr><PstlAdr/></Dbtr></RltdPties>"
                                "</TxDtls></NtryDtls><AddtlNtryInf>Extra</AddtlNtryInf>"),
       "2024-01-05 Credit 12.50 desc=Extra name=- iban=- bic=- ref=- id=- type=- val=-"},
      {"DtTm counts with its date; a ValDt that is no date is dropped",
       ntry("<ValDt><Dt>morgen</Dt></ValDt>", "<Amt> 3.5 </Amt>",
            "<BookgDt><DtTm>2024-02-01T10:11:12+01:00</DtTm></BookgDt>"),
       "2024-02-01 Credit 3.5 desc= name=- iban=- bic=- ref=- id=- type=- val=-"},
      {"children in any order, prefixes dropped, comments and CDATA",
       "<Ntry><ns:BookgDt><Dt>2024-01-07</Dt></ns:BookgDt><!-- c --><CdtDbtInd>crdt</CdtDbtInd>"
       "<Amt>1.00</Amt><AddtlNtryInf>a<![CDATA[ & b]]></AddtlNtryInf></Ntry>",
       "2024-01-07 Debit 1.00 desc=a & b name=- iban=- bic=- ref=- id=- type=- val=-"},
      {"a decimal comma fails", ntry("", "<Amt>12,50</Amt>"),
       "Import error: Invalid amount '12,50': Invalid decimal: unknown character"},
      {"a booking date with a time fails", ntry("", "<Amt>1</Amt>", "<BookgDt><Dt>2024-01-05T10:00</Dt></BookgDt>"),
       "Import error: Invalid date '2024-01-05T10:00': trailing input"},
  };
  for (const auto& c : cases) EXPECT_EQ(only_entry(c.ntry), c.result) << c.what;
}

// Entries are converted while the document is read; a fault of the reading still comes before
// an entry that does not convert, and the first such entry in document order is the one named.
TEST(Camt053, ReadingFaultsComeBeforeEntryFaults) {
  const std::string bad_amount = ntry("", "<Amt>1,5</Amt>");
  const std::string bad_date = ntry("", "<Amt>1</Amt>", "<BookgDt><Dt>gisteren</Dt></BookgDt>");
  EXPECT_EQ(error_of(doc(stmt(bad_amount) + stmt(bad_date))),
            "Import error: Invalid amount '1,5': Invalid decimal: unknown character");
  EXPECT_EQ(error_of(doc(stmt(bad_date + bad_amount))),
            "Import error: Invalid date 'gisteren': input contains invalid characters");
  // The bad amount stands in the first statement and the missing Id in the second, yet the Id is
  // reported: no conversion error may be returned until the whole document has been read.
  EXPECT_EQ(error_of(doc(stmt(bad_amount) + stmt("", "<Acct/>"))),
            "Import error: CAMT.053 parse error: missing field `Id`");
}

TEST(Camt053, StatementsAndBalances) {
  const std::string bal =
      "<Bal><Tp><CdOrPrtry><Cd>PRCD</Cd></CdOrPrtry></Tp><Amt>5.00</Amt></Bal>"
      "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt>x</Amt></Bal>"
      "<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt>150.00</Amt>"
      "<CdtDbtInd>DBIT</CdtDbtInd></Bal>";
  // The entries are out of date order, 9 January before 2 January, so the period has to come from
  // the earliest and latest dates, not from the first and last entry.
  auto r = camt053::parse_camt053(
      doc(stmt(bal + ntry("", "<Amt>1</Amt>", "<BookgDt><Dt>2024-01-09</Dt></BookgDt>") +
                   ntry("", "<Amt>2</Amt>", "<BookgDt><Dt>2024-01-02</Dt></BookgDt>"),
               "<Acct><Id><IBAN>NL01</IBAN></Id><Ownr><Nm>Wij BV</Nm></Ownr><Ccy>USD</Ccy></Acct>") +
          stmt("", "<Acct><Id><Othr><Id>1</Id></Othr></Id></Acct>")));
  // ASSERT stops the test here, because the lines below dereference r and index both statements.
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->statements.size(), 2u);
  const auto& s = r->statements[0];
  EXPECT_EQ(s.account_iban, "NL01");
  EXPECT_EQ(s.account_name, "Wij BV");
  EXPECT_EQ(s.currency, "USD");
  EXPECT_EQ(s.opening_balance.to_string(), "5.00");  // OPBD unreadable: PRCD
  EXPECT_EQ(s.closing_balance.to_string(), "-150.00");
  EXPECT_EQ(s.from_date->to_string(), "2024-01-02");
  EXPECT_EQ(s.to_date->to_string(), "2024-01-09");
  // This account is identified by Othr and has no entries: the IBAN becomes an empty string, the
  // currency falls back to EUR, and the period has no dates.
  const auto& empty = r->statements[1];
  EXPECT_EQ(empty.account_iban, "");
  EXPECT_EQ(empty.currency, "EUR");
  EXPECT_FALSE(empty.account_name);
  EXPECT_FALSE(empty.from_date);
  EXPECT_FALSE(empty.to_date);
  EXPECT_EQ(r->source_format, SourceFormat::Camt053);
}

// When several required fields are missing, one is named: Amt before BookgDt, CdtDbtInd before
// BookgDt, Tp before Amt. BICFI fills the slot of BIC, so giving both is reported as a duplicate
// BIC. The root element may have another name, as the <D> case shows.
TEST(Camt053, RecordTreeRefusals) {
  const std::string ok = ntry("");
  struct Case {
    const char* what;
    std::string xml;
    // The reader's bare message; the loop adds the common prefix before comparing.
    std::string error;
  } cases[] = {
      {"no BkToCstmrStmt", "<Document><Other/></Document>", "missing field `BkToCstmrStmt`"},
      {"two BkToCstmrStmt", "<D><BkToCstmrStmt/><BkToCstmrStmt/></D>", "duplicate field `BkToCstmrStmt`"},
      {"a statement without Acct", doc("<Stmt></Stmt>"), "missing field `Acct`"},
      {"an interrupted list", doc(stmt(ok + "<Other/>" + ok)), "duplicate field `Ntry`"},
      {"an entry without Amt and BookgDt", doc(stmt("<Ntry><CdtDbtInd>CRDT</CdtDbtInd></Ntry>")),
       "missing field `Amt`"},
      {"without CdtDbtInd and BookgDt", doc(stmt("<Ntry><Amt>1</Amt></Ntry>")), "missing field `CdtDbtInd`"},
      {"a date without Dt or DtTm", doc(stmt(ntry("", "<Amt>1</Amt>", "<BookgDt><X/></BookgDt>"))),
       "missing field `Dt`"},
      {"two NtryDtls", doc(stmt(ntry("<NtryDtls/><NtryDtls/>"))), "duplicate field `NtryDtls`"},
      {"BIC and BICFI together",
       doc(stmt(ntry("<NtryDtls><TxDtls><RltdPties><CdtrAgt><FinInstnId><BIC>A</BIC><BICFI>B</BICFI>"
                     "</FinInstnId></CdtrAgt></RltdPties></TxDtls></NtryDtls>"))),
       "duplicate field `BIC`"},
      {"a Domn without Cd", doc(stmt(ntry("<BkTxCd><Domn><Fmly/></Domn></BkTxCd>"))), "missing field `Cd`"},
      {"an Ownr without Nm", doc(stmt("", "<Acct><Id/><Ownr/></Acct>")), "missing field `Nm`"},
      {"a balance without Tp and Amt", doc(stmt("<Bal/>")), "missing field `Tp`"},
      {"text after a list element", doc(stmt(ok + "loose")),
       "invalid type: string \"loose\", expected struct CamtEntry"},
      // Ustrd is a list of texts, not of records: this once took the server down.
      {"text after an unstructured remittance line",
       doc(stmt(ntry("<NtryDtls><TxDtls><RmtInf><Ustrd>a</Ustrd>loose</RmtInf></TxDtls></NtryDtls>"))),
       "invalid type: string \"loose\", expected a sequence of strings"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.xml), "Import error: CAMT.053 parse error: " + c.error) << c.what;

  // These cases compare just the start of the message, so the wording that follows for malformed
  // or empty input is left open. They spell out the prefix because input that is not UTF-8 has a
  // different one.
  struct Raw {
    const char* what;
    std::string xml;
    std::string starts;
  } raw[] = {
      {"a document type is refused",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaa\">]><Document/>",
       "Import error: CAMT.053 parse error: a document type declaration is not allowed"},
      {"malformed XML", "<Document><BkToCstmrStmt></Document>", "Import error: CAMT.053 parse error: "},
      {"a child inside a text field", doc(stmt("", "<Acct><Id><IBAN><X/></IBAN></Id></Acct>")),
       "Import error: CAMT.053 parse error: unexpected element `X` inside `IBAN`"},
      {"not UTF-8", "<Document>\xe9</Document>",
       "Import error: Failed to read CAMT.053 file: stream did not contain valid UTF-8"},
      {"empty", "", "Import error: CAMT.053 parse error: "},
  };
  for (const auto& c : raw) EXPECT_TRUE(error_of(c.xml).starts_with(c.starts)) << c.what << ": " << error_of(c.xml);
}

TEST(Camt053, NamespaceDeclarationsAreStripped) {
  // Both quote styles count, and the space before a declaration goes with it.
  EXPECT_EQ(camt053::strip_namespaces("<a xmlns=\"u\" xmlns:p='v' b=\"1\">t</a>"), "<a b=\"1\">t</a>");
  // The match starts at the space, so the line break before it stays.
  EXPECT_EQ(camt053::strip_namespaces("<a\n xmlns=\"u\">x</a>"), "<a\n>x</a>");
  // The search works on plain text without regard to tags, so element content is matched too.
  EXPECT_EQ(camt053::strip_namespaces("<a>one xmlns=\"two\"!</a>"), "<a>one!</a>");
  // Without a closing quote there is no end to remove up to, and the text is left as it was.
  EXPECT_EQ(camt053::strip_namespaces("<a xmlns=\"open>"), "<a xmlns=\"open>");
  // A removal that joins the pieces around it into a new declaration removes that one too.
  EXPECT_EQ(camt053::strip_namespaces("<a  xmlns='x'xmlns='y' b='1'>"), "<a b='1'>");
  // Taking out " xmlns='q'" joins " xmln" and "s='r'" into " xmlns='r'", which goes as well and
  // leaves ">".
  EXPECT_EQ(camt053::strip_namespaces(" xmln xmlns='q's='r'>"), ">");
  EXPECT_EQ(camt053::strip_namespaces("<a  xmlns='x' xmlns"), "<a  xmlns");
  // Here xmlns follows an x, not a space, so nothing matches and nothing is joined.
  EXPECT_EQ(camt053::strip_namespaces("  xxmlns='1'mlns='2'"), "  xxmlns='1'mlns='2'");
}

// Each declaration is removed in one pass over the text; searching again from the start for
// every one of them took minutes at the upload limit.
TEST(Camt053, ManyNamespaceDeclarationsAreStrippedInOnePass) {
  std::string text = "<Document";
  // Each round adds 12 characters, about 4.8 million in all. No time limit is asserted, so a
  // search that restarts for each declaration would show as a very long run, not as a failed
  // check.
  for (int i = 0; i < 400'000; ++i) text += " xmlns:p='u'";
  text += ">t</Document>";
  EXPECT_EQ(camt053::strip_namespaces(text), "<Document>t</Document>");
}

TEST(Camt053, ElementsWithTooManyAttributesAreRefusedBeforeReading) {
  // Each value holds ">" and "=" inside its quotes, so neither may end the tag or count as an
  // attribute: counting every "=" would make 512 of the 256 at the bound. The numbered names keep
  // the attributes distinct.
  auto tag = [](std::size_t n) {
    std::string t = "<Document";
    for (std::size_t i = 0; i < n; ++i) t += " a" + std::to_string(i) + "=\"v>=\"";
    return t + ">";
  };
  // The number is written out here while the cases follow kMaxAttributes, so a change of the bound
  // has to be checked against this text too.
  const std::string refusal = "an element carries more than 256 attributes";
  struct Case {
    const char* what;
    std::string xml;
    bool refused;
  } cases[] = {
      {"at the bound", tag(camt053::kMaxAttributes) + "</Document>", false},
      {"one more", tag(camt053::kMaxAttributes + 1) + "</Document>", true},
      {"a later element", "<a/><b x='1'/>" + tag(300) + "</Document>", true},
      {"equals in text, comments and CDATA",
       "<a>" + std::string(300, '=') + "<!--" + std::string(300, '=') + "--><![CDATA[" +
           std::string(300, '=') + "]]><?pi " + std::string(300, '=') + "?></a>",
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(camt053::attribute_overflow(c.xml), c.refused ? std::optional(refusal) : std::nullopt)
        << c.what;
  // The same refusal must also come out of the full import, under the parse error prefix.
  EXPECT_EQ(error_of(tag(300) + "</Document>"), "Import error: CAMT.053 parse error: " + refusal);
}

}  // namespace camt053_cases
}  // namespace korvanta::bank
