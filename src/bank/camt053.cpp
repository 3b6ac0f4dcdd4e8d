#include "bank/camt053.h"

#include <libxml/xmlreader.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "core/xml_reader.h"
#include "core/xml_scan.h"

namespace korvanta::bank::camt053 {
namespace {

using K = FieldKind;

FieldDef text(std::string_view name, bool required = false) {
  return {name, K::Text, nullptr, required, {}, {}};
}
FieldDef rec(std::string_view name, const RecordType& type, bool required = false) {
  return {name, K::Record, &type, required, {}, {}};
}
FieldDef list(std::string_view name, const RecordType& type) {
  return {name, K::List, &type, false, {}, {}};
}

// The record types, leaves first.
const RecordType kFinInst{"CamtFinInst", {{"BIC", K::Text, nullptr, false, "BICFI", {}}}};
const RecordType kAgent{"CamtAgent", {rec("FinInstnId", kFinInst)}};
const RecordType kAccountId{"CamtAccountId", {text("IBAN")}};
const RecordType kPartyAccount{"CamtPartyAccount", {rec("Id", kAccountId)}};
// Some banks put the name one level deeper, in the party's identification.
const RecordType kPartyIdentity{"CamtPartyIdentity", {text("Nm")}};
const RecordType kParty{"CamtParty", {text("Nm"), rec("Pty", kPartyIdentity)}};
const RecordType kRelatedParties{"CamtRelatedParties",
                                 {rec("Dbtr", kParty), rec("DbtrAcct", kPartyAccount),
                                  rec("Cdtr", kParty), rec("CdtrAcct", kPartyAccount),
                                  rec("DbtrAgt", kAgent), rec("CdtrAgt", kAgent)}};
const RecordType kCreditorRefInfo{"CamtCreditorRefInfo", {text("Ref")}};
const RecordType kStructuredRemittance{"CamtStructuredRemittance",
                                       {rec("CdtrRefInf", kCreditorRefInfo)}};
// ISO allows several unstructured lines; they are one text, joined with a blank.
const RecordType kRemittanceInfo{"CamtRemittanceInfo",
                                 {{"Ustrd", K::TextList, nullptr, false, {}, {}},
                                  rec("Strd", kStructuredRemittance)}};
const RecordType kTransactionDetails{"CamtTransactionDetails",
                                     {rec("RltdPties", kRelatedParties),
                                      rec("RmtInf", kRemittanceInfo)}};
const RecordType kEntryDetails{"CamtEntryDetails", {list("TxDtls", kTransactionDetails)}};
const RecordType kDomain{"CamtDomain", {text("Cd", true)}};
const RecordType kBkTxCd{"CamtBkTxCd", {rec("Domn", kDomain)}};
// A date and time (DtTm) stands for its date.
const RecordType kDate{"CamtDate",
                       {{"Dt", K::Text, nullptr, true, {}, "DtTm"}, text("DtTm")}};
const RecordType kAmount{"CamtAmount",
                         {{"$text", K::OwnText, nullptr, false, {}, {}},
                          {"Ccy", K::Attribute, nullptr, false, {}, {}}}};
const RecordType kCodeOrProprietary{"CamtCodeOrProprietary", {text("Cd")}};
const RecordType kBalanceType{"CamtBalanceType", {rec("CdOrPrtry", kCodeOrProprietary, true)}};
// A balance's own side: an overdrawn account shows DBIT.
const RecordType kBalance{"CamtBalance",
                          {rec("Tp", kBalanceType, true), rec("Amt", kAmount, true),
                           text("CdtDbtInd")}};
const RecordType kEntry{"CamtEntry",
                        {text("AcctSvcrRef"), rec("Amt", kAmount, true), text("CdtDbtInd", true),
                         rec("BookgDt", kDate, true), rec("ValDt", kDate), rec("BkTxCd", kBkTxCd),
                         rec("NtryDtls", kEntryDetails), text("AddtlNtryInf")}};
const RecordType kOwner{"CamtOwner", {text("Nm", true)}};
const RecordType kAccount{"CamtAccount",
                          {rec("Id", kAccountId, true), rec("Ownr", kOwner), text("Ccy")}};
const RecordType kStatement{"CamtStatement",
                            {rec("Acct", kAccount, true), list("Bal", kBalance),
                             list("Ntry", kEntry)}};
const RecordType kBkToCstmrStmt{"CamtBkToCstmrStmt", {list("Stmt", kStatement)}};
const RecordType kDocument{"CamtDocument", {rec("BkToCstmrStmt", kBkToCstmrStmt, true)}};

const Record::Slot kAbsent{};

std::string_view local_part(const xmlChar* name) {
  if (name == nullptr) return {};
  std::string_view n = reinterpret_cast<const char*>(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim_xml(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_xml_space(s[b])) ++b;
  while (e > b && is_xml_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// A pull reader over the document, opened as every outside document is (core/xml_reader.h);
// a document that declares a document type at all is refused.
class Pull {
 public:
  explicit Pull(std::string_view text) {
    auto opened = core::open_outside_xml(text);
    if (!opened) error_ = std::move(opened.error());  // the first fault of the reading
    else r_ = opened->release();
    if (r_ != nullptr) xmlTextReaderSetStructuredErrorHandler(r_, &Pull::on_error, this);
  }
  ~Pull() {
    if (r_ != nullptr) xmlFreeTextReader(r_);
  }
  Pull(const Pull&) = delete;
  Pull& operator=(const Pull&) = delete;

  // The next node; false at the end of the document, or with error() set.
  bool next() {
    if (r_ == nullptr) return fail("XML document is empty");
    int rc = xmlTextReaderRead(r_);
    if (rc < 0) return fail(last_error_.empty() ? "malformed XML" : last_error_);
    if (rc == 0) return false;
    if (type() == XML_READER_TYPE_DOCUMENT_TYPE)
      return fail(std::string(core::kXmlDocumentTypeRefusal));
    // libxml2 passes overlong UTF-8 inside CDATA sections.
    if (auto refusal = core::xml_node_refusal(r_)) return fail(std::move(*refusal));
    return true;
  }
  int type() const { return xmlTextReaderNodeType(r_); }
  int depth() const { return xmlTextReaderDepth(r_); }
  bool is_empty() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  bool is_text() const {
    const int t = type();
    return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
           t == XML_READER_TYPE_WHITESPACE || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
  }
  std::string_view name() const { return local_part(xmlTextReaderConstName(r_)); }
  std::string_view value() const {
    const xmlChar* v = xmlTextReaderConstValue(r_);
    return v == nullptr ? std::string_view{} : reinterpret_cast<const char*>(v);
  }
  // Calls f(local name, value) for each attribute of the current element.
  template <class F>
  void attributes(F&& f) {
    if (xmlTextReaderMoveToFirstAttribute(r_) != 1) return;
    do f(name(), value());
    while (xmlTextReaderMoveToNextAttribute(r_) == 1);
    xmlTextReaderMoveToElement(r_);
  }
  const std::string& error() const { return error_; }
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

 private:
  static void on_error(void* self, xmlErrorPtr err) {
    if (err == nullptr || err->message == nullptr || err->level < XML_ERR_FATAL) return;
    static_cast<Pull*>(self)->last_error_ =
        fmt::format("{} at line {}", trim_xml(err->message), err->line);
  }
  xmlTextReaderPtr r_ = nullptr;
  std::string error_, last_error_;
};

using ReadResult = std::expected<void, std::string>;

// Skips the content of the current element.
ReadResult skip(Pull& x) {
  if (x.is_empty()) return {};
  const int base = x.depth();
  while (x.next())
    if (x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == base) return {};
  return std::unexpected(x.error().empty() ? "unexpected end of document" : x.error());
}

// The text of an element that is to hold text only.
std::expected<std::string, std::string> read_text(Pull& x, std::string_view field) {
  if (x.is_empty()) return std::string();
  const int base = x.depth();
  std::string text;
  while (x.next()) {
    if (x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == base) return trim_xml(text);
    if (x.type() == XML_READER_TYPE_ELEMENT)
      return std::unexpected(
          fmt::format("unexpected element `{}` inside `{}`, expected text", x.name(), field));
    if (x.is_text()) text += x.value();
  }
  return std::unexpected(x.error().empty() ? "unexpected end of document" : x.error());
}

std::string describe_text(std::string_view text) {
  return fmt::format("string \"{}\"", trim_xml(text));
}

core::Result<BankEntry> convert_entry(const Record& ntry);

// Where the entries go when each is converted as soon as it is read, so that the document's
// record tree never holds them all: one list per statement, in document order. The first entry
// that does not convert is kept and answered only when the whole document has read, as the
// faults of the reading come first.
struct EntrySink {
  std::vector<std::vector<BankEntry>> statements;
  std::size_t count = 0;     // the entries of every statement so far
  std::size_t expected = 0;  // the entries the file's Ntry tags promise, at most the cap
  std::optional<core::DomainError> first_error;
};

// Reads the record of the current element (a start element).
ReadResult read_record(Pull& x, const RecordType& type, Record& out, EntrySink* sink = nullptr) {
  out.type = &type;
  if (sink != nullptr && &type == &kStatement) {
    // Room for the entries still to come at once, so that the list never holds a second, larger
    // copy of itself while it grows (exact for the usual file of one statement).
    sink->statements.emplace_back().reserve(sink->expected - std::min(sink->expected, sink->count));
  }
  out.slots.assign(type.fields.size(), {});
  auto field_index = [&](std::string_view name, FieldKind attr_or_elem) -> int {
    for (std::size_t i = 0; i < type.fields.size(); ++i) {
      const auto& f = type.fields[i];
      const bool is_attr = f.kind == K::Attribute;
      if (is_attr != (attr_or_elem == K::Attribute) || f.kind == K::OwnText) continue;
      if (f.name == name || (!f.alias.empty() && f.alias == name)) return static_cast<int>(i);
    }
    return -1;
  };
  x.attributes([&](std::string_view name, std::string_view value) {
    if (int i = field_index(name, K::Attribute); i >= 0) {
      out.slots[i].present = true;
      out.slots[i].text = std::string(value);
    }
  });

  std::string own_text;
  if (!x.is_empty()) {
    const int base = x.depth();
    int active_list = -1;  // the list whose run the last child element continued
    bool closed = false;
    while (x.next()) {
      if (x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == base) {
        closed = true;
        break;
      }
      if (x.depth() != base + 1) continue;
      if (x.is_text()) {
        own_text += x.value();
        if (active_list >= 0 && !trim_xml(x.value()).empty()) {
          // A text list (Ustrd) has no record type to name.
          const FieldDef& run_field = type.fields[active_list];
          const std::string expected = run_field.type != nullptr
                                           ? fmt::format("struct {}", run_field.type->name)
                                           : std::string("a sequence of strings");
          return std::unexpected(fmt::format("invalid type: {}, expected {}",
                                             describe_text(x.value()), expected));
        }
        continue;
      }
      if (x.type() != XML_READER_TYPE_ELEMENT) continue;
      const int i = field_index(x.name(), K::Text);
      const int run = active_list;
      active_list = -1;
      if (i < 0) {
        if (auto ok = skip(x); !ok) return ok;
        continue;
      }
      const FieldDef& f = type.fields[i];
      auto& s = out.slots[i];
      const bool is_list = f.kind == K::List || f.kind == K::TextList;
      if (s.present && !(is_list && run == i))
        return std::unexpected(fmt::format("duplicate field `{}`", f.name));
      s.present = true;
      switch (f.kind) {
        case K::Text: {
          auto t = read_text(x, f.name);
          if (!t) return std::unexpected(t.error());
          s.text = std::move(*t);
          break;
        }
        case K::TextList: {
          auto t = read_text(x, f.name);
          if (!t) return std::unexpected(t.error());
          s.texts.push_back(std::move(*t));
          active_list = i;
          break;
        }
        case K::Record:
        case K::List: {
          Record child;
          if (auto ok = read_record(x, *f.type, child, sink); !ok) return ok;
          if (sink != nullptr && f.type == &kEntry) {  // the Ntry list
            active_list = i;
            if (sink->first_error) break;
            if (++sink->count > kMaxEntriesPerFile)
              return std::unexpected(
                  fmt::format("more than {} entries (Ntry) in one file", kMaxEntriesPerFile));
            auto entry = convert_entry(child);
            if (entry) sink->statements.back().push_back(std::move(*entry));
            else sink->first_error = std::move(entry.error());
            break;
          }
          s.records.push_back(std::move(child));
          if (f.kind == K::List) active_list = i;
          break;
        }
        default:
          break;
      }
    }
    if (!closed) return std::unexpected(x.error().empty() ? "unexpected end of document" : x.error());
  }

  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const auto& f = type.fields[i];
    if (f.kind == K::OwnText) {
      out.slots[i].present = true;
      out.slots[i].text = trim_xml(own_text);
      continue;
    }
    if (!f.required || out.slots[i].present) continue;
    if (!f.either.empty()) {
      const auto* other = out.slot(f.either);
      if (other != nullptr && other->present) continue;
    }
    return std::unexpected(fmt::format("missing field `{}`", f.name));
  }
  return {};
}

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// The date of a CamtDate record: Dt, else the date part of DtTm.
core::Result<core::Date> record_date(const Record& d) {
  if (auto dt = d.text("Dt")) return parse_date(*dt);
  const std::string stamp = d.text("DtTm").value_or("");
  const std::string trimmed = core::trim(stamp);
  const auto date_part = std::string_view(trimmed).substr(0, trimmed.find('T'));
  auto date = core::Date::parse(date_part);
  if (!date)
    return core::fail(import_error(fmt::format("Invalid date '{}': {}", stamp, date.error())));
  return *date;
}

struct Parties {
  std::optional<std::string> name, iban, bic;
};

std::optional<std::string> party_name(const Record& party) {
  if (auto nm = party.text("Nm")) return nm;
  if (const auto* pty = party.child("Pty")) return pty->text("Nm");
  return std::nullopt;
}

std::optional<std::string> account_iban(const Record* account) {
  if (account == nullptr) return std::nullopt;
  const auto* id = account->child("Id");
  return id == nullptr ? std::nullopt : id->text("IBAN");
}

std::optional<std::string> agent_bic(const Record* agent) {
  if (agent == nullptr) return std::nullopt;
  const auto* fin = agent->child("FinInstnId");
  return fin == nullptr ? std::nullopt : fin->text("BIC");
}

// The creditor side first, each value on its own, by which elements are present.
Parties related_parties(const Record& rp) {
  Parties p;
  if (const auto* c = rp.child("Cdtr")) p.name = party_name(*c);
  else if (const auto* d = rp.child("Dbtr")) p.name = party_name(*d);
  if (const auto* c = rp.child("CdtrAcct")) p.iban = account_iban(c);
  else p.iban = account_iban(rp.child("DbtrAcct"));
  if (const auto* c = rp.child("CdtrAgt")) p.bic = agent_bic(c);
  else p.bic = agent_bic(rp.child("DbtrAgt"));
  return p;
}

core::Result<BankEntry> convert_entry(const Record& ntry) {
  BankEntry e;
  KORVANTA_TRY(amount, parse_amount(ntry.child("Amt")->text("$text").value_or("")));
  e.amount = amount;
  e.credit_debit = ntry.text("CdtDbtInd") == "CRDT" ? CreditDebit::Credit : CreditDebit::Debit;
  KORVANTA_TRY(date, record_date(*ntry.child("BookgDt")));
  e.date = date;
  if (const auto* val = ntry.child("ValDt"))
    if (auto d = record_date(*val)) e.value_date = *d;

  std::string description;
  if (const auto* details = ntry.child("NtryDtls"); details && !details->list("TxDtls").empty()) {
    const Record& tx = details->list("TxDtls").front();
    if (const auto* rp = tx.child("RltdPties")) {
      auto p = related_parties(*rp);
      e.counterparty_name = std::move(p.name);
      e.counterparty_iban = std::move(p.iban);
      e.counterparty_bic = std::move(p.bic);
    }
    if (const auto* rmt = tx.child("RmtInf")) {
      for (const auto& line : rmt->texts("Ustrd")) {
        if (line.empty()) continue;
        if (!description.empty()) description += ' ';
        description += line;
      }
      if (const auto* strd = rmt->child("Strd"))
        if (const auto* cri = strd->child("CdtrRefInf")) e.reference = cri->text("Ref");
    }
  }
  e.entry_id = ntry.text("AcctSvcrRef");
  if (const auto* code = ntry.child("BkTxCd"))
    if (const auto* domain = code->child("Domn")) e.transaction_type = domain->text("Cd");
  if (!description.empty()) e.description = std::move(description);
  else e.description = ntry.text("AddtlNtryInf").value_or("");
  return e;
}

}  // namespace

const Record::Slot* Record::slot(std::string_view field) const {
  if (type == nullptr) return nullptr;
  for (std::size_t i = 0; i < type->fields.size(); ++i)
    if (type->fields[i].name == field) return &slots[i];
  return nullptr;
}
std::optional<std::string> Record::text(std::string_view field) const {
  const auto* s = slot(field);
  if (s == nullptr || !s->present) return std::nullopt;
  return s->text;
}
const Record* Record::child(std::string_view field) const {
  const auto* s = slot(field);
  if (s == nullptr || !s->present || s->records.empty()) return nullptr;
  return &s->records.front();
}
const std::vector<Record>& Record::list(std::string_view field) const {
  const auto* s = slot(field);
  return s == nullptr ? kAbsent.records : s->records;
}
const std::vector<std::string>& Record::texts(std::string_view field) const {
  const auto* s = slot(field);
  return s == nullptr ? kAbsent.texts : s->texts;
}

const RecordType& document_type() { return kDocument; }

namespace {

std::expected<Record, std::string> read_document(std::string_view xml, EntrySink* sink) {
  Pull x(xml);
  while (x.next()) {
    if (x.type() != XML_READER_TYPE_ELEMENT) continue;
    Record doc;
    if (auto ok = read_record(x, kDocument, doc, sink); !ok) return std::unexpected(ok.error());
    return doc;
  }
  return std::unexpected(x.error().empty() ? "XML document is empty" : x.error());
}

}  // namespace

std::expected<Record, std::string> read_document(std::string_view xml) {
  return read_document(xml, nullptr);
}

std::string strip_namespaces(std::string_view text) {
  // One pass: `out` is the text so far with its declarations removed and holds no mark of its
  // own; only its last few characters may begin a mark that the rest of the text completes
  // (a removal can join two pieces into one).
  constexpr std::string_view kMark = " xmlns";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t in_out = 0;  // the mark's characters at the end of `out`
    for (std::size_t k = std::min(out.size(), kMark.size() - 1); k > 0; --k)
      if (std::string_view(out).substr(out.size() - k) == kMark.substr(0, k) &&
          text.substr(pos).starts_with(kMark.substr(k))) {
        in_out = k;
        break;
      }
    std::size_t after = 0;  // where the mark ends in `text`
    std::size_t at = std::string_view::npos;
    if (in_out > 0) {
      after = pos + kMark.size() - in_out;
    } else {
      at = text.find(kMark, pos);
      if (at == std::string_view::npos) break;
      after = at + kMark.size();
    }
    const auto eq = text.find('=', after);
    if (eq == std::string_view::npos || eq + 1 >= text.size()) break;
    const char quote = text[eq + 1];
    const auto close = text.find(quote, eq + 2);
    if (close == std::string_view::npos) break;
    if (in_out > 0) out.resize(out.size() - in_out);
    else out.append(text.substr(pos, at - pos));
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<std::string> attribute_overflow(std::string_view xml) {
  if (!core::xml_attributes_exceed(xml, kMaxAttributes)) return std::nullopt;
  return fmt::format("an element carries more than {} attributes", kMaxAttributes);
}

std::optional<core::Decimal> find_balance(const std::vector<Record>& balances,
                                          std::string_view code) {
  for (const auto& bal : balances) {
    const auto* cd = bal.child("Tp")->child("CdOrPrtry");
    if (cd == nullptr || cd->text("Cd") != code) continue;
    auto amount = core::Decimal::parse(bal.child("Amt")->text("$text").value_or(""));
    if (!amount) return std::nullopt;
    // The amount carries no sign: an overdrawn balance is marked DBIT.
    if (bal.text("CdtDbtInd") == "DBIT") return -*amount;
    return *amount;
  }
  return std::nullopt;
}

core::Result<core::Decimal> parse_amount(std::string_view text) {
  auto value = core::Decimal::parse(core::trim(text));
  if (!value)
    return core::fail(import_error(fmt::format("Invalid amount '{}': {}", text, value.error())));
  return *value;
}

core::Result<core::Date> parse_date(std::string_view text) {
  auto value = core::Date::parse(core::trim(text));
  if (!value)
    return core::fail(import_error(fmt::format("Invalid date '{}': {}", text, value.error())));
  return *value;
}

core::Result<BankStatementFile> parse_camt053(std::string_view bytes) {
  // The bytes as they came, before anything is taken out of them. A file in UTF-16 or UTF-32 is
  // no UTF-8 text even where its bytes happen to be valid UTF-8 ("<?xml" in UTF-16 without a
  // byte-order mark is): it fails as any other file that is not UTF-8.
  const auto refusal = core::xml_text_refusal(bytes);
  if (!core::is_valid_utf8(bytes) || refusal == core::kXmlForeignOpeningRefusal)
    return core::fail(
        import_error("Failed to read CAMT.053 file: stream did not contain valid UTF-8"));
  // A NUL byte, a declared encoding other than UTF-8's kin (core::xml_text_refusal, which the
  // guarded opening asks again of the text it is given).
  if (refusal)
    return core::fail(import_error("CAMT.053 parse error: " + *refusal));
  const std::string xml = strip_namespaces(bytes);
  // The XML reader compares each attribute of an element with all before it: a start tag of
  // many thousands would hold the import for seconds.
  if (auto overflow = attribute_overflow(xml))
    return core::fail(import_error("CAMT.053 parse error: " + *overflow));
  EntrySink entries;
  // Each entry has a start and an end tag ending in "Ntry>" and takes at least 60 bytes.
  std::size_t tags = 0;
  for (auto at = xml.find("Ntry>"); at != std::string::npos; at = xml.find("Ntry>", at + 5)) ++tags;
  entries.expected = std::min({(tags + 1) / 2, xml.size() / 60, kMaxEntriesPerFile});
  auto doc = read_document(xml, &entries);
  if (!doc) return core::fail(import_error("CAMT.053 parse error: " + doc.error()));
  if (entries.first_error) return core::fail(std::move(*entries.first_error));

  BankStatementFile file;
  file.source_format = SourceFormat::Camt053;
  const auto& statements = doc->child("BkToCstmrStmt")->list("Stmt");
  for (std::size_t k = 0; k < statements.size(); ++k) {
    const Record& stmt = statements[k];
    BankStatement s;
    const Record& acct = *stmt.child("Acct");
    s.account_iban = acct.child("Id")->text("IBAN").value_or("");
    if (const auto* owner = acct.child("Ownr")) s.account_name = owner->text("Nm");
    s.currency = acct.text("Ccy").value_or("EUR");
    const auto& balances = stmt.list("Bal");
    auto opening = find_balance(balances, "OPBD");
    if (!opening) opening = find_balance(balances, "PRCD");
    s.opening_balance = opening.value_or(core::Decimal(0));
    s.closing_balance = find_balance(balances, "CLBD").value_or(core::Decimal(0));
    s.entries = std::move(entries.statements[k]);
    if (!s.entries.empty()) {
      auto [lo, hi] = std::minmax_element(
          s.entries.begin(), s.entries.end(),
          [](const BankEntry& a, const BankEntry& b) { return a.date < b.date; });
      s.from_date = lo->date;
      s.to_date = hi->date;
    }
    file.statements.push_back(std::move(s));
  }
  return file;
}

}  // namespace korvanta::bank::camt053
