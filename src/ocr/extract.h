/*
 * Declares the answer, the input and the entry point for reading one receipt: extract takes an
 * Upload for one company and gives back either an ExtractAnswer or an error through core::Result.
 * The answer joins the values the parser found in the text with a supplier match and suggested
 * booking values. The schema at the end fixes the JSON names, so a new member needs an entry there
 * as well to reach the client.
 */
#pragma once
// Receipt extraction: one uploaded photo or PDF read by an OCR engine, parsed, matched against
// the company's supplier rules and relations, and answered as a booking proposal. Nothing is
// stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"
#include "ocr/matching.h"
#include "ocr/receipt.h"

namespace korvanta::ocr {

struct ExtractAnswer {
  std::string filename;
  std::string source;
  std::optional<std::string> date;
  std::optional<core::Decimal> total;
  std::optional<core::Decimal> vat_amount;
  // A whole percentage: find_percentage drops the fraction, so a printed 21,5% arrives as 21.
  std::optional<std::uint8_t> vat_rate;
  std::vector<VatLine> vat_lines;
  std::optional<core::Decimal> subtotal;
  std::optional<std::string> supplier_guess;
  // The match functions in ocr/matching.h give a value here only for a score of at least 0.75.
  std::optional<SupplierMatch> supplier_match;
  ReceiptValidation validation;
  std::string raw_text;
  std::optional<std::string> suggested_account_id;
  std::optional<std::int64_t> suggested_vat_rate;
  std::optional<std::string> suggested_relation_id;
  std::optional<std::string> matched_pattern;
  std::optional<std::int64_t> match_times_used;
  std::optional<std::string> match_kind;
  std::optional<std::string> confidence;
};

// The bytes are only a view, so the buffer behind them must stay alive and unchanged until extract
// returns.
struct Upload {
  std::string filename;
  std::string_view bytes;
};

// The settings the engines run with, all read for company default.
struct EngineSettings {
  std::string program;  // trimmed ocr_binary_path, "tesseract" when blank
  std::string languages;
  std::string engine;
  std::string service_url;
};
// Takes no company id, unlike extract, because the settings do not depend on whose receipt is
// read.
EngineSettings engine_settings(db::Executor& ex);

core::Result<ExtractAnswer> extract(db::Executor& ex, std::string_view company_id,
                                    const Upload& upload);

}  // namespace korvanta::ocr

namespace korvanta {
// Members held in std::optional are listed with json::opt and the others with json::req, so a
// member that becomes optional changes in both places.
template <>
inline constexpr auto json::schema<ocr::ExtractAnswer> = json::record(
    "ExtractAnswer", json::req(&ocr::ExtractAnswer::filename, "filename"),
    json::req(&ocr::ExtractAnswer::source, "source"), json::opt(&ocr::ExtractAnswer::date, "date"),
    json::opt(&ocr::ExtractAnswer::total, "total"),
    json::opt(&ocr::ExtractAnswer::vat_amount, "vat_amount"),
    json::opt(&ocr::ExtractAnswer::vat_rate, "vat_rate"),
    json::req(&ocr::ExtractAnswer::vat_lines, "vat_lines"),
    json::opt(&ocr::ExtractAnswer::subtotal, "subtotal"),
    json::opt(&ocr::ExtractAnswer::supplier_guess, "supplier_guess"),
    json::opt(&ocr::ExtractAnswer::supplier_match, "supplier_match"),
    json::req(&ocr::ExtractAnswer::validation, "validation"),
    json::req(&ocr::ExtractAnswer::raw_text, "raw_text"),
    json::opt(&ocr::ExtractAnswer::suggested_account_id, "suggested_account_id"),
    json::opt(&ocr::ExtractAnswer::suggested_vat_rate, "suggested_vat_rate"),
    json::opt(&ocr::ExtractAnswer::suggested_relation_id, "suggested_relation_id"),
    json::opt(&ocr::ExtractAnswer::matched_pattern, "matched_pattern"),
    json::opt(&ocr::ExtractAnswer::match_times_used, "match_times_used"),
    json::opt(&ocr::ExtractAnswer::match_kind, "match_kind"),
    json::opt(&ocr::ExtractAnswer::confidence, "confidence"));
}  // namespace korvanta
