/*
 * Fetches one payroll month over SOAP and turns the XML answer into totals for the shared
 * month-storing code. A sync checks the credentials and the company first, works out the month to
 * ask for, posts the envelope, decodes the answer to UTF-8 and pulls its nodes one by one, giving
 * each text to the element opened last. Year and month are not taken from the answer: sync fills
 * them in before the totals are booked. The connection test shares the credential and posting
 * steps but reads nothing from the answer's body. A step that fails returns its error at once, so
 * later steps can rely on the earlier ones.
 */
#include "integrations/payroll/nmbrs.h"

#include <iconv.h>
#include <libxml/xmlreader.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/xml_reader.h"
#include "core/xml_scan.h"
#include "core/xml_writer.h"
#include "integrations/config_records.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations::nmbrs {

namespace {

using json = nlohmann::ordered_json;
constexpr std::chrono::seconds kTimeLimit{30};

// The four characters XML counts as white space, compared directly so that no locale plays a part.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only and passes other bytes through, so the result does not depend on the
// locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The charset parameter of a Content-Type value, unquoted; empty when it names none.
std::string charset_of(std::string_view content_type) {
  // The media type before the first semicolon is skipped; a value without a semicolon goes
  // straight to the empty result.
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    auto next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    auto eq = param.find('=');
    if (eq != std::string_view::npos) {
      std::string name;
      for (char c : trim(param.substr(0, eq))) name.push_back(lower(c));
      if (name == "charset") {
        std::string_view value = trim(param.substr(eq + 1));
        // Quotes are removed only as a pair: the length check keeps a lone quote from counting as
        // both ends. The value keeps its case, while the parameter name was folded for the
        // comparison.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
          value = value.substr(1, value.size() - 2);
        return std::string(value);
      }
    }
    // next counts from the start of rest, so it is shifted back to a position in content_type. In
    // "text/xml; a=b; charset=x" pos is 8 and next is 4, which gives 13, the second semicolon.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

// The body as UTF-8 text, decoded from the charset its content type names.
std::expected<std::string, std::string> decode_body(std::string_view body,
                                                    std::string_view content_type) {
  // The charset is kept as sent for iconv and the error texts; the folded copy only serves the
  // comparison below. A content type that names no charset is read as UTF-8.
  std::string charset = charset_of(content_type);
  std::string folded;
  for (char c : charset) folded.push_back(lower(c));
  if (folded.empty() || folded == "utf-8" || folded == "utf8") {
    // Checked on the way through: invalid UTF-8 is refused like any undecodable body.
    charset = "UTF-8";
  }
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open reports failure as -1, not null, so this test must come before the guard takes the
  // handle and would close it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::unexpected("unknown charset " + charset);
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  // A UTF-8 character takes at most four bytes, so the buffer allows four for each input byte plus
  // a small reserve: a body of 10 bytes gets 56.
  std::string out(body.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  // iconv moves its pointers and counts as it converts, so the bytes left over tell where it
  // stopped: a body of 100 bytes with 60 left is reported at byte 40. A character cut off at the
  // end of the body fails here too.
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1))
    return std::unexpected(fmt::format("invalid {} text at byte {}", charset,
                                       body.size() - in_left));
  // out_left is the unused tail of the buffer; cutting it off leaves just the converted text.
  out.resize(out.size() - out_left);
  return out;
}

// Picks out the parser codes for bad entity and character references, which next() reports under a
// prefix of their own.
bool is_unescape_error(int code) {
  switch (code) {
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
    case XML_ERR_CHARREF_AT_EOF:
    case XML_ERR_ENTITYREF_NO_NAME:
      return true;
    default:
      return false;
  }
}

// A pull reader over a UTF-8 document, opened as every outside document is
// (core/xml_reader.h).
class Reader {
 public:
  // Opening can fail without throwing: r_ then stays null and error_ holds the reason, which the
  // first next() hands on. After release() this object owns the raw reader and must free it.
  explicit Reader(const std::string& text) {
    auto opened = core::open_outside_xml(text);
    if (!opened) error_ = "parse XML: " + opened.error();  // the first fault of the reading
    else r_ = opened->release();
    if (r_ != nullptr) xmlTextReaderSetStructuredErrorHandler(r_, &Reader::on_error, this);
  }
  ~Reader() {
    if (r_ != nullptr) xmlFreeTextReader(r_);
  }
  // Copies are ruled out because two objects would free the same reader and because the error
  // handler holds the address of this one.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // 1 for a node, 0 at the end, -1 on an error (error() then holds the sync's error).
  int next() {
    if (r_ == nullptr) return fail("parse XML: empty document");
    int rc = xmlTextReaderRead(r_);
    if (rc < 0) {
      // The handler has normally left the parser's own message by now; the fixed text covers a
      // failure that reported none.
      std::string text = message_.empty() ? "malformed XML" : message_;
      return fail((is_unescape_error(code_) ? "XML unescape: " : "parse XML: ") + text);
    }
    // A document type declaration ends the reading as soon as its node arrives, before an element
    // of the document is handed to the caller.
    if (rc == 1 && type() == XML_READER_TYPE_DOCUMENT_TYPE)
      return fail("parse XML: " + std::string(core::kXmlDocumentTypeRefusal));
    // libxml2 passes overlong UTF-8 inside CDATA sections.
    if (rc == 1)
      if (auto refusal = core::xml_node_refusal(r_)) return fail("parse XML: " + *refusal);
    return rc;
  }
  int type() const { return xmlTextReaderNodeType(r_); }
  bool is_empty() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  // The name after its last colon.
  std::string_view local_name() const {
    // Matching on the part after the colon makes the prefix irrelevant: "soap:Body" and "Body"
    // both give "Body". A node without a name gives an empty view.
    const xmlChar* n = xmlTextReaderConstName(r_);
    std::string_view name = n == nullptr ? "" : reinterpret_cast<const char*>(n);
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  // The view points into memory of the reader that lasts only until the next read, so a caller
  // that needs the text longer must copy it.
  std::string_view value() const {
    const xmlChar* v = xmlTextReaderConstValue(r_);
    return v == nullptr ? std::string_view{} : reinterpret_cast<const char*>(v);
  }
  const std::string& error() const { return error_; }

 private:
  int fail(std::string text) {
    // The first error stays: a later call still returns -1 but cannot replace the text, not even
    // the one the constructor set.
    if (error_.empty()) error_ = std::move(text);
    return -1;
  }
  // libxml2 calls this during xmlTextReaderRead with the object registered in the constructor.
  // Warnings are passed over; the code and message are kept for next() to build the error from.
  // The message is trimmed because libxml2 ends its messages with a line break.
  static void on_error(void* self, xmlErrorPtr err) {
    if (err == nullptr || err->level < XML_ERR_ERROR) return;
    auto* me = static_cast<Reader*>(self);
    if (!me->message_.empty()) return;  // the first fault is the cause
    me->code_ = err->code;
    me->message_ = fmt::format("{} at line {}", trim(err->message ? err->message : ""), err->line);
  }
  xmlTextReaderPtr r_ = nullptr;
  int code_ = 0;
  std::string message_, error_;
};

// Fills the field that belongs to the element and ignores other names. When an element occurs
// again, the later value replaces the earlier one.
void assign(payroll::PayrollTotals& t, std::string_view element, std::string_view text) {
  auto decimal = [&](core::Decimal& field) {
    auto d = exact_decimal(text);
    field = d.value_or(core::Decimal{0});
    // The zero alone would look like a real amount, so the element's name is kept as well;
    // store_month_event refuses the month when it is set. Only the first such name is kept.
    if (!d && !t.unread_amount) t.unread_amount = std::string(element);
  };
  if (element == "GrossWages") decimal(t.gross_wages);
  else if (element == "EmployerSocSec") decimal(t.employer_social_charges);
  else if (element == "EmployerPension") decimal(t.employer_pension);
  else if (element == "HolidayAllowance") decimal(t.holiday_allowance_accrual);
  else if (element == "WageTax") decimal(t.wage_tax);
  else if (element == "PensionTotal") decimal(t.pension_total);
  else if (element == "NetWages") decimal(t.net_wages);
  else if (element == "EmployeeCount") {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits that fit 32 bits: "12" gives 12, while "12.5" and "-1" give 0.
    // A count that does not read is not put in unread_amount, so it does not stop the month.
    t.employee_count = ec == std::errc() && end == text.data() + text.size() ? n : 0;
  }
}

// The double quotes are part of the header value, as SOAP 1.1 writes a SOAPAction.
std::string action(std::string_view operation) {
  return fmt::format("\"{}/{}\"", kNamespace, operation);
}

// POST of one operation's envelope. The envelope carries the token: it is never logged.
std::expected<ProviderAnswer, IntegrationError> call(const SyncContext& ctx,
                                                     const Credentials& credentials,
                                                     std::string_view operation,
                                                     std::string_view inner_xml) {
  auto base = provider_base_url(ctx.config, kBaseUrl);
  if (!base) return std::unexpected(base.error());
  ProviderClient client("Nmbrs", std::move(*base), kTimeLimit);
  client.quote_bodies(false);
  ProviderRequest request{
      "POST",
      std::string(operation),
      "/CompanyService.asmx",
      {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", action(operation)}},
      soap_envelope(kNamespace, credentials.username, credentials.token, operation, inner_xml)};
  auto answer = client.exchange(request);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status <= 299) return answer;
  // Only the connection test's operation turns a 401 into the invalid-credentials error. A 401
  // during a sync takes the general status error below.
  if (answer->status == 401 && operation == "Company_GetCurrent")
    return std::unexpected(
        IntegrationError::invalid_credentials("Nmbrs username/token afgewezen (401)"));
  return std::unexpected(client.status_error(operation, *answer));
}

}  // namespace

// The user name is looked up first, so when both are missing the error is about the user name.
std::expected<Credentials, IntegrationError> read_credentials(const json& credentials) {
  auto username = required_credential(credentials, "username");
  if (!username) return std::unexpected(username.error());
  auto token = required_credential(credentials, "token");
  if (!token) return std::unexpected(token.error());
  return Credentials{std::move(*username), std::move(*token)};
}

// The user name and token are escaped here, but operation and inner_xml go in as they are. Callers
// must pass inner_xml as well-formed XML with its values already escaped, as sync does for the
// company.
std::string soap_envelope(std::string_view ns, std::string_view username, std::string_view token,
                          std::string_view operation, std::string_view inner_xml) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
      "  <soap:Header>\n"
      "    <AuthHeader xmlns=\"{0}\">\n"
      "      <Username>{1}</Username>\n"
      "      <Token>{2}</Token>\n"
      "    </AuthHeader>\n"
      "  </soap:Header>\n"
      "  <soap:Body>\n"
      "    <{3} xmlns=\"{0}\">{4}</{3}>\n"
      "  </soap:Body>\n"
      "</soap:Envelope>",
      ns, core::xml_escape(username), core::xml_escape(token), operation, inner_xml);
}

std::expected<JournalAnswer, IntegrationError> read_journal(std::string_view body,
                                                            std::string_view content_type) {
  auto text = decode_body(body, content_type);
  if (!text) return std::unexpected(IntegrationError::provider("read body: " + text.error()));
  JournalAnswer out;
  out.text = std::move(*text);
  Reader reader(out.text);
  std::optional<std::string> current;
  int rc;
  while ((rc = reader.next()) == 1) {
    switch (reader.type()) {
      case XML_READER_TYPE_ELEMENT:
        // An empty-element tag neither opens nor closes an element.
        if (reader.is_empty()) break;
        // Reached only by a real start tag, so an empty Journal tag does not make the month
        // available. The reader sends no end node for an empty tag; if it set current, that name
        // would stay on and claim the text that follows.
        current = std::string(reader.local_name());
        if (*current == "JournalEntry" || *current == "Journal") out.available = true;
        break;
      case XML_READER_TYPE_END_ELEMENT:
        // Cleared rather than set back to the parent, so text after a closed child is not booked
        // on any element.
        current.reset();
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA: {
        auto value = trim(reader.value());
        if (current && !value.empty()) assign(out.totals, *current, value);
        break;
      }
      default:
        break;
    }
  }
  // The loop ends on 0 and on -1 alike. Totals gathered before an error are dropped here, so a
  // cut-off document never gives half a month.
  if (rc < 0) return std::unexpected(IntegrationError::provider(reader.error()));
  return out;
}

std::vector<FieldSpec> NmbrsProvider::credential_fields() const {
  FieldSpec username{"username", "integrations.field.username", "integrations.help.nmbrs_username",
                     "naam@bedrijf.nl", FieldKind::Email, true, {}};
  auto token = FieldSpec::password("token", "integrations.field.token");
  token.help_key = "integrations.help.nmbrs_token";
  return {username, token};
}

std::vector<FieldSpec> NmbrsProvider::config_fields() const {
  auto company = FieldSpec::text("company_id", "integrations.nmbrs.field.company_id");
  company.help_key = "integrations.nmbrs.help.company_id";
  std::vector<FieldSpec> out{company};
  // The shared account fields come after the company field and are asked for without their help
  // keys.
  for (auto& f : payroll::account_fields(false)) out.push_back(std::move(f));
  return out;
}

std::expected<void, IntegrationError> NmbrsProvider::test_connection(const SyncContext& ctx) const {
  auto credentials = read_credentials(ctx.credentials);
  if (!credentials) return std::unexpected(credentials.error());
  // A 2xx status is enough to pass; the answer's body is not looked at.
  auto answer = call(ctx, *credentials, "Company_GetCurrent", "");
  if (!answer) return std::unexpected(answer.error());
  return {};
}

std::expected<SyncResult, IntegrationError> NmbrsProvider::sync(const SyncContext& ctx) const {
  auto credentials = read_credentials(ctx.credentials);
  if (!credentials) return std::unexpected(credentials.error());
  auto config = read_config<NmbrsConfig>(ctx.integration_id, ctx.config);
  // The company is required, and a configuration that fell back to defaults is refused in the same
  // way, before a request is made.
  if (config.fallback || !config.value.company_id || config.value.company_id->empty())
    return std::unexpected(IntegrationError::config("company_id missing"));
  const std::string& company = *config.value.company_id;
  auto accounts = payroll::read_booking_config(ctx);
  auto period = payroll::next_period(ctx.last_cursor);
  // The company comes from the configuration and is escaped because soap_envelope inserts this
  // text unchanged.
  auto inner = fmt::format("<CompanyId>{}</CompanyId><Year>{}</Year><Month>{}</Month>",
                           core::xml_escape(company), period.year, period.month);
  auto answer = call(ctx, *credentials, "Journal_GetByYearMonth", inner);
  if (!answer) return std::unexpected(answer.error());
  auto journal = read_journal(answer->body, answer->content_type);
  if (!journal) return std::unexpected(journal.error());
  // An answer that reads well but holds no journal is not an error: the cursor stays, so a later
  // sync asks for the same month again.
  if (!journal->available) return payroll::period_not_available(ctx);
  // The wage journal takes its date and description from these two, so they must be set before the
  // month is stored. The period's month lies between 1 and 12 and fits the narrower type.
  journal->totals.year = period.year;
  journal->totals.month = static_cast<std::uint8_t>(period.month);
  return payroll::store_month_event(ctx, "nmbrs", company, period, journal->totals, accounts,
                                    std::move(journal->text));
}

}  // namespace korvanta::integrations::nmbrs
