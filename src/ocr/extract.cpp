/*
 * Turns the bytes of an uploaded receipt into a pre-filled booking proposal. The engine settings
 * are read from the database on each call, an engine or the PDF reader yields the text, the parser
 * takes fields from it, and the supplier is then looked up among the company's rules and
 * relations. Failures to read the text end the extraction, while a failed relation lookup only
 * leaves its field empty. State is kept in the database and passed along as values; the logger is
 * the one static object.
 */
#include "ocr/extract.h"

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "ocr/engine.h"
#include "ocr/parser.h"
#include "ocr/rule_repository.h"
#include "relations/relation_repository.h"

namespace korvanta::ocr {

namespace {

std::shared_ptr<spdlog::logger> extract_log() {
  static auto logger = core::logger("korvanta::ocr");
  return logger;
}

// What any of the readers hands to the parser. `source` ends up in the answer as "pdf",
// "pdf-images", "tesseract" or "pelvo"; `lines` is filled only from a service answer and stays
// empty otherwise.
struct Outcome {
  std::string text;
  std::string source;
  std::vector<OcrLine> lines;
};

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// Expects the caller to have probed the program already, so that a failure here concerns this run
// and becomes an import error.
core::Result<Outcome> run_tesseract(const EngineSettings& s, const Upload& upload) {
  auto text = engine::run_tesseract(upload.bytes, s.program, s.languages);
  if (!text) {
    // A refusal of what the upload is stands as it is.
    if (text.error().is<core::DomainError::Validation>()) return std::unexpected(text.error());
    return core::fail(import_error("OCR failed: " + text.error().text()));
  }
  return Outcome{std::move(*text), "tesseract", {}};
}

core::DomainError pdf_needs_service() {
  return core::DomainError::validation(std::string(engine::kPdfNeedsServiceText));
}

// A PDF goes to the PDF reader first, whatever engine is set. If that gives no text, "tesseract"
// runs only the program, "pelvo" only the service, and any other value tries the service and then
// the program.
core::Result<Outcome> read_text(const EngineSettings& s, const Upload& upload) {
  // Told before any engine runs, so that the answer is the same whichever engine is chosen.
  const auto format = engine::receipt_format(upload.bytes);
  if (!format)
    return core::fail(core::DomainError::validation(std::string(engine::kUnsupportedFormatText)));
  const bool pdf = *format == engine::ReceiptFormat::Pdf;
  if (pdf) {
    KORVANTA_TRY(read, engine::read_pdf(upload.bytes, s.service_url));
    if (read) return Outcome{std::move(read->text), std::move(read->source), {}};
  }

  if (s.engine == "tesseract") {
    if (pdf) return core::fail(pdf_needs_service());
    // The probe tells a program that cannot start from one that fails on this image: the first is
    // a validation error about the setup, the second an import error.
    if (auto probe = engine::tesseract_version(s.program); !probe)
      return core::fail(core::DomainError::validation("error.ocr.binary_missing|reason=" +
                                                      probe.error().text()));
    return run_tesseract(s, upload);
  }
  auto service = engine::ocr_service_single(s.service_url, upload.bytes, upload.filename);
  if (service) return Outcome{std::move(service->text), "pelvo", std::move(service->lines)};
  if (s.engine == "pelvo")
    return core::fail(import_error("pelvo failed: " + service.error().text()));
  // Reached on every kind of service failure, an error answer as much as a refused connection.
  extract_log()->info("pelvo unavailable ({}), falling back to Tesseract", service.error().text());
  // Checked before the probe, since an installed program would not help with a PDF.
  if (pdf) return core::fail(pdf_needs_service());
  auto probe = engine::tesseract_version(s.program);
  if (!probe)
    return core::fail(core::DomainError::validation("error.ocr.no_engine_available|pelvo=" +
                                                    service.error().text() +
                                                    "&tesseract=" + probe.error().text()));
  return run_tesseract(s, upload);
}

// The first active rule whose pattern equals the normalised guess or lies within it or around it.
core::Status suggest(db::Executor& ex, std::string_view company_id, std::string_view guess,
                     ExtractAnswer& out) {
  const std::string normal = normalize_supplier(guess);
  // A guess that normalises to nothing would be found within every pattern, so it must stop here.
  if (normal.empty()) return {};
  KORVANTA_TRY(rules, active_rules(ex, company_id));
  for (auto& rule : rules) {
    const bool exact = rule.supplier_pattern == normal;
    // With the guess normalised to "bakker noord", the pattern "bakker" matches as a substring,
    // and so does "bakker noord bv"; "bakker zuid" does not.
    if (!exact && normal.find(rule.supplier_pattern) == std::string::npos &&
        rule.supplier_pattern.find(normal) == std::string::npos)
      continue;
    out.suggested_account_id = std::move(rule.account_id);
    out.suggested_vat_rate = rule.vat_rate;
    out.suggested_relation_id = std::move(rule.relation_id);
    out.matched_pattern = std::move(rule.supplier_pattern);
    out.match_times_used = rule.times_used;
    out.match_kind = exact ? "exact" : "substring";
    // An exact match used 5 times gives "high", one used 4 times "medium", and a substring match
    // "low" even after 40 uses. A rule without a count sets no confidence.
    if (rule.times_used)
      out.confidence = !exact ? "low" : *rule.times_used >= 5 ? "high" : "medium";
    break;
  }
  return {};
}

// Tries the guessed name and the whole text separately, as the guess may be absent or misread. On
// equal scores the match by name wins.
std::optional<SupplierMatch> match_relation(db::Executor& ex, std::string_view company_id,
                                            const ParsedReceipt& parsed) {
  auto page = relations::storage::list_relations(ex, company_id, std::nullopt,
                                                 db::ListParams{std::nullopt, std::nullopt, 1, 1000});
  if (!page) {
    extract_log()->warn("relations list voor fuzzy match faalde: {}", page.error().text());
    return std::nullopt;
  }
  std::vector<RelationName> names;
  names.reserve(page->items.size());
  for (const auto& r : page->items) names.push_back({r.id, r.name});
  std::optional<SupplierMatch> by_name;
  if (parsed.supplier_guess) by_name = match_relation_by_name(*parsed.supplier_guess, names);
  auto in_text = match_relation_in_text(parsed.raw_text, names);
  if (by_name && in_text) return in_text->score > by_name->score ? in_text : by_name;
  return by_name ? by_name : in_text;
}

}  // namespace

EngineSettings engine_settings(db::Executor& ex) {
  EngineSettings s;
  s.program = core::trim(db::get_setting(ex, "default", "ocr_binary_path", ""));
  // A missing setting and one of blanks only both end here.
  if (s.program.empty()) s.program = "tesseract";
  s.languages = db::get_setting(ex, "default", "ocr_languages", "nld+eng");
  s.engine = db::get_setting(ex, "default", "ocr_engine", "auto");
  s.service_url = db::get_setting(ex, "default", "pelvo_service_url", "http://127.0.0.1:8081");
  return s;
}

core::Result<ExtractAnswer> extract(db::Executor& ex, std::string_view company_id,
                                    const Upload& upload) {
  const EngineSettings settings = engine_settings(ex);
  KORVANTA_TRY(outcome, read_text(settings, upload));
  ParsedReceipt parsed = parser::parse_receipt(outcome.text, outcome.lines);

  ExtractAnswer out;
  out.filename = upload.filename;
  out.source = outcome.source;
  // Any stored value other than exactly "false" leaves suggestions on.
  if (db::get_setting(ex, "default", "account_suggestions_enabled", "true") != "false" &&
      parsed.supplier_guess)
    KORVANTA_CHECK(suggest(ex, company_id, *parsed.supplier_guess, out));
  // Must run before the moves below, which empty the guess and the raw text it reads.
  out.supplier_match = match_relation(ex, company_id, parsed);
  out.date = std::move(parsed.date);
  out.total = parsed.total;
  out.vat_amount = parsed.vat_amount;
  out.vat_rate = parsed.vat_rate;
  out.vat_lines = std::move(parsed.vat_lines);
  out.subtotal = parsed.subtotal;
  out.supplier_guess = std::move(parsed.supplier_guess);
  out.validation = std::move(parsed.validation);
  out.raw_text = std::move(parsed.raw_text);
  return out;
}

}  // namespace korvanta::ocr
