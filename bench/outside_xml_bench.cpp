// The refusal of hostile XML by each reader of outside documents (bank statement, e-invoice,
// audit file, workbook, payroll answer) beside the refusal of a plainly malformed document: a
// document type ahead of 2 MB of attributes (with "<!--" in its quoted literal, or as attribute
// defaults), nine levels of nested entities, an overlong UTF-8 form in CDATA, and first bytes
// from which libxml2 would guess another encoding than UTF-8: "3C 00 3F 00" ahead of a quote
// that would hide 2 MB of attributes from the check, a UTF-16LE byte-order mark ahead of 2 MB
// of attribute-list defaults, a UTF-32BE byte-order mark ahead of 2 MB of attributes, and a NUL
// byte ahead of them. Each bomb must cost what a plain refusal of
// a document of its size costs; the counters give both, in milliseconds, and their ratio.
//
// And the pieces of markup that libxml2's pull reader would read again with every 512 bytes
// (core/xml_reader_forms_test.h), 4 MiB each, above all the quote form: a '<', a name and an
// apostrophe never closed, then '>' to the end. Each against the same bytes without the
// apostrophe, which libxml2 refuses at its first '>' (aim: within 2x).
//
// And namespace declarations in scope one below their bound, then 4 MiB of elements that use
// the outermost of them, through the e-invoice and workbook readers against the same nesting
// without declarations (aim: within 4x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bank/camt053.h"
#include "core/xml_reader_forms_test.h"
#include "core/xml_scan.h"
#include "exports/zip_archive.h"
#include "xaf/export_spill.h"
#include "integrations/payroll/nmbrs.h"
#include "ubl/reader.h"
#include "xaf/import_data.h"
#include "xlsx/workbook.h"

namespace {

using namespace korvanta;

// Each reader's input for a document: the workbook's is a zip around it, made beforehand.
struct Reader {
  const char* name;
  std::function<std::string(const std::string&)> prepare;
  std::function<bool(const std::string&)> read;  // true when the document was read
};

std::string as_is(const std::string& doc) { return doc; }

std::string workbook(const std::string& doc) {
  auto zip = exports::ZipArchive::open();
  if (!zip || !zip->add("xl/workbook.xml", doc)) return {};
  auto file = zip->finish();
  if (!file) return {};
  auto bytes = xaf::file_bytes(**file);
  return bytes ? *bytes : std::string();
}

const Reader kReaders[] = {
    {"CAMT.053", as_is, [](const std::string& d) { return bank::camt053::parse_camt053(d).has_value(); }},
    {"UBL", as_is, [](const std::string& d) { return ubl::parse_invoice(d).has_value(); }},
    {"XAF",
     [](const std::string& d) {
       return d + "<!-- xmlns=\"" + std::string(xaf::kXafNamespace) + "\" -->";
     },
     [](const std::string& d) { return xaf::parse_auditfile(d).has_value(); }},
    {"XLSX", workbook, [](const std::string& d) { return xlsx::Workbook::open(d).has_value(); }},
    {"payroll", as_is,
     [](const std::string& d) {
       return integrations::nmbrs::read_journal(d, "text/xml; charset=utf-8").has_value();
     }},
};

std::string attributes(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) out += " a" + std::to_string(i) + "=\"v\"";
  return out;
}

std::string entity_bomb(int levels) {
  std::string doc = "<!DOCTYPE r [<!ENTITY e0 \"lol\">";
  for (int i = 1; i <= levels; ++i) {
    doc += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&e" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  return doc + "]><r>&e" + std::to_string(levels) + ";</r>";
}

std::string attlist_bomb(std::size_t bytes) {
  std::string doc = "<!DOCTYPE r [<!ATTLIST r";
  for (std::size_t i = 0; doc.size() < bytes; ++i) doc += " a" + std::to_string(i) + " CDATA \"v\"";
  return doc + ">]><r/>";
}

const std::string& bomb(int kind) {
  static const std::string bombs[] = {
      "<!DOCTYPE r SYSTEM \"<!--\"><r" + attributes(2'000'000) + "/>",
      attlist_bomb(2'000'000),
      entity_bomb(9),
      "<r><![CDATA[\xC1\xBA\xE0\x81\x81]]></r>",
      std::string("\x3C\x00\x3F\x00", 4) + "pi '?><r" + attributes(2'000'000) + "/>",
      std::string("\xFF\xFE\x3C\x00", 4) + attlist_bomb(2'000'000).substr(1),
      std::string("\x00\x00\xFE\xFF", 4) + "<r" + attributes(2'000'000) + "/>",
      std::string("<r x='\x00'", 8) + attributes(2'000'000) + "/>",
  };
  return bombs[kind];
}
const char* const kBombNames[] = {"doctype_comment_literal", "attlist_defaults", "entities_9",
                                  "overlong_cdata",          "utf16le_pi_attributes",
                                  "utf16le_bom_attlist",     "utf32be_bom_attributes",
                                  "nul_byte_attributes"};

double seconds_of(const std::function<bool(const std::string&)>& read, const std::string& input,
                  benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  if (read(input)) state.SkipWithError("a hostile document was read");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The hostile document's read against the plain one's in each iteration, the hostile read as
// the iteration's time; answers the mean seconds of each.
std::pair<double, double> time_against(const Reader& reader, const std::string& hostile,
                                       const std::string& plain, benchmark::State& state) {
  double hostile_s = 0, plain_s = 0;
  for (auto _ : state) {
    const double h = seconds_of(reader.read, hostile, state);
    plain_s += seconds_of(reader.read, plain, state);
    hostile_s += h;
    state.SetIterationTime(h);
  }
  const auto n = static_cast<double>(state.iterations());
  return {hostile_s / n, plain_s / n};
}

void BM_RefuseHostileXml(benchmark::State& state) {
  const Reader& reader = kReaders[state.range(0)];
  const int kind = static_cast<int>(state.range(1));
  const std::string hostile = reader.prepare(bomb(kind));
  // The plain refusal: an end tag that does not match, at the start of a document of the
  // bomb's size (the rest a comment), so that what every refusal reads of a document first
  // (its zip, its check as UTF-8) weighs the same on both sides.
  const std::string head = "<r></x><!--", tail = "-->";
  const std::size_t filler = std::max(bomb(kind).size(), head.size() + tail.size()) - head.size() -
                             tail.size();
  const std::string plain = reader.prepare(head + std::string(filler, 'x') + tail);
  const auto [hostile_s, plain_s] = time_against(reader, hostile, plain, state);
  state.counters["bomb_ms"] = hostile_s * 1e3;
  state.counters["plain_ms"] = plain_s * 1e3;
  state.counters["bomb_to_plain"] = hostile_s / std::max(plain_s, 1e-9);
  state.counters["doc_KiB"] = static_cast<double>(bomb(kind).size()) / 1024;
  state.SetLabel(std::string(reader.name) + " " + kBombNames[kind]);
}
BENCHMARK(BM_RefuseHostileXml)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

const std::vector<core::testing::MarkupForm>& markup_forms() {
  static const auto forms = core::testing::slow_markup_forms(std::size_t{4} << 20);
  return forms;
}

void BM_RefuseSlowMarkup(benchmark::State& state) {
  const Reader& reader = kReaders[state.range(0)];
  const auto& form = markup_forms()[static_cast<std::size_t>(state.range(1))];
  const std::string hostile = reader.prepare(form.doc);
  // Of the form's length: "<a b=" and '>' to the end.
  const std::string plain = reader.prepare(core::testing::quote_form_without_quote(
      form.doc.size() - std::string_view("<a b=>").size()));
  const auto [hostile_s, plain_s] = time_against(reader, hostile, plain, state);
  state.counters["form_ms"] = hostile_s * 1e3;
  state.counters["plain_ms"] = plain_s * 1e3;
  state.counters["form_to_plain"] = hostile_s / std::max(plain_s, 1e-9);
  state.counters["doc_KiB"] = static_cast<double>(form.doc.size()) / 1024;
  state.SetLabel(std::string(reader.name) + " " + form.what);
}
BENCHMARK(BM_RefuseSlowMarkup)
    ->ArgsProduct({{0, 1, 2, 3, 4},
                   benchmark::CreateDenseRange(
                       0, static_cast<int>(core::testing::slow_markup_forms(1).size()) - 1, 1)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Namespace declarations in scope one below the bound, over `levels` nested start tags (p0 on
// the outermost), then 4 MiB of empty elements of p0, which libxml2 looks up through every
// declaration in scope: through the e-invoice and the workbook readers, against the same
// nesting and size without a declaration (aim: within 4x). Neither document is an invoice;
// each reader reads both to their end, and must answer both alike. Deep nesting costs of
// itself once elements use a prefix: libxml2 walks every ancestor for each element's prefix,
// one declaration in scope or many. The same nesting with one declaration, read alike, shows
// that share (one_declaration_to_plain).
void BM_NamespacesInScopeBelowTheBound(benchmark::State& state) {
  const Reader& reader = kReaders[state.range(0)];
  const auto levels = static_cast<std::size_t>(state.range(1));
  constexpr std::size_t kSize = std::size_t{4} << 20;
  const std::size_t in_scope = core::kMaxXmlNamespacesInScope - 1;
  const std::string doc = core::testing::nested_namespaces(levels, in_scope, kSize);
  const std::string hostile = reader.prepare(doc);
  const std::string plain = reader.prepare(core::testing::nested_namespaces(levels, 0, kSize));
  const std::string one = reader.prepare(core::testing::nested_namespaces(levels, 1, kSize));
  auto seconds = [&](const std::string& input, bool& read) {
    const auto start = std::chrono::steady_clock::now();
    read = reader.read(input);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double hostile_s = 0, plain_s = 0, one_s = 0;
  for (auto _ : state) {
    bool hostile_read = false, plain_read = false, one_read = false;
    const double h = seconds(hostile, hostile_read);
    plain_s += seconds(plain, plain_read);
    one_s += seconds(one, one_read);
    hostile_s += h;
    if (hostile_read != plain_read || one_read != plain_read)
      state.SkipWithError("the documents were read apart");
    state.SetIterationTime(h);
  }
  const auto n = static_cast<double>(state.iterations());
  hostile_s /= n;
  plain_s /= n;
  one_s /= n;
  state.counters["in_scope"] = static_cast<double>(in_scope);
  state.counters["form_ms"] = hostile_s * 1e3;
  state.counters["plain_ms"] = plain_s * 1e3;
  state.counters["form_to_plain"] = hostile_s / std::max(plain_s, 1e-9);
  state.counters["one_declaration_to_plain"] = one_s / std::max(plain_s, 1e-9);
  state.counters["doc_KiB"] = static_cast<double>(doc.size()) / 1024;
  state.SetLabel(std::string(reader.name) + " " + std::to_string(levels) + " levels");
}
BENCHMARK(BM_NamespacesInScopeBelowTheBound)
    ->ArgsProduct({{1, 3}, {1, 3, 5, 15, 40, 127}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
