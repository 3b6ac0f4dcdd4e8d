#include "bank/import.h"

#include <atomic>

#include <fmt/format.h>

#include "bank/camt053.h"
#include "bank/csv_bank.h"
#include "bank/matcher.h"
#include "bank/mt940.h"
#include "bank/repository.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "journal/entry_repository.h"
#include "relations/relation_repository.h"
#include "db/statistics.h"

namespace korvanta::bank {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::uint32_t kRelationPage = 100000;

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         core::iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

// Where the first bad UTF-8 sequence stands, as the import's message says it.
std::string utf8_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                  : (c & 0xF8) == 0xF0   ? 4 : 0;
    if (need == 0 || (need == 2 && c < 0xC2) || (need == 4 && c > 0xF4))
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    std::size_t valid = 1;
    for (; valid < need && i + valid < s.size(); ++valid) {
      const auto cc = static_cast<unsigned char>(s[i + valid]);
      bool ok = (cc & 0xC0) == 0x80;
      if (valid == 1) {
        if (c == 0xE0) ok = ok && cc >= 0xA0;
        if (c == 0xED) ok = ok && cc < 0xA0;
        if (c == 0xF0) ok = ok && cc >= 0x90;
        if (c == 0xF4) ok = ok && cc < 0x90;
      }
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", valid, i);
    }
    if (valid < need) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    i += need;
  }
  return {};
}

// What the readers were asked to read an upload as, for the refusal of a file none can read.
std::string tried_readers(std::string_view format, bool detected) {
  if (format == "mt940") return "MT940";
  if (format == "camt053") return "CAMT.053";
  const std::string csv = fmt::format("CSV (profile '{}')", profile_id(format));
  return detected ? "CAMT.053, MT940 and " + csv : csv;
}

core::DomainError unrecognised(std::string_view format, bool detected, std::string_view why) {
  return core::DomainError::import_error(fmt::format(
      "Unrecognised statement file: {}; tried {}", why, tried_readers(format, detected)));
}

// A statement is text (or XML): a PDF or other binary file is refused as what it is, before a
// reader reports a line of it.
core::Status require_statement(std::string_view bytes, std::string_view format, bool detected) {
  if (bytes.starts_with("%PDF-"))
    return core::fail(unrecognised(format, detected, "a PDF document, not a bank statement"));
  // CAMT.053 may come in another encoding that its XML declaration names.
  if (format == "camt053" || core::is_valid_utf8(bytes)) return {};
  return core::fail(unrecognised(format, detected, "not UTF-8 text (" + utf8_fault(bytes) + ")"));
}

core::Result<BankStatementFile> read_file(db::Executor& ex, std::string_view format,
                                          bool detected, const BankImportQuery& query,
                                          std::string_view bytes) {
  KORVANTA_CHECK(require_statement(bytes, format, detected));
  if (format == "mt940") return mt940::parse_mt940(bytes);
  if (format == "camt053") return camt053::parse_camt053(bytes);
  // An unknown profile id reads by the default layout.
  KORVANTA_TRY(profile, storage::load_profile(ex, profile_id(format)));
  return csv_bank::parse_csv(bytes, profile ? *profile : csv_bank::default_profile(),
                             query.account_iban.value_or(""));
}

}  // namespace

std::string detect_format(std::string_view file_name, std::string_view bytes) {
  if (ends_with_ci(file_name, ".xml") || bytes.starts_with("<?xml")) return "camt053";
  if (ends_with_ci(file_name, ".sta") || ends_with_ci(file_name, ".mt940") ||
      bytes.starts_with("{1:") || bytes.starts_with(":20:"))
    return "mt940";
  return "csv";
}

std::string profile_id(std::string_view format) {
  if (format.size() >= 4 && format.starts_with("csv_")) return std::string(format.substr(4));
  return std::string(format);
}

namespace {
std::atomic<AfterStaging> after_staging{nullptr};
}  // namespace

void register_after_staging(AfterStaging follow) { after_staging.store(follow); }

core::Result<BankStatementFile> import_statement(db::Executor& ex, std::string_view company,
                                                 const BankImportQuery& query, Upload upload) {
  std::string_view bytes = upload.data();
  if (bytes.empty()) return core::fail(core::DomainError::import_error("No file uploaded"));
  // A byte-order mark says nothing about the format and is no part of the first line.
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  const bool detected = !query.format;
  const std::string format = detected ? detect_format(upload.file_name, bytes) : *query.format;
  KORVANTA_TRY(file, read_file(ex, format, detected, query, bytes));
  // The entries hold all that is needed of the file from here on.
  std::string().swap(upload.bytes);

  KORVANTA_TRY(relations, relations::storage::list_relations(
                              ex, company, std::nullopt, db::ListParams{std::nullopt, std::nullopt,
                                                                        1, kRelationPage}));
  KORVANTA_TRY(templates, storage::load_template_match_rules(ex, company));
  std::string debit_fallback = db::get_setting(ex, company, "default_debit_account", "47990");
  std::string credit_fallback = db::get_setting(ex, company, "default_credit_account", "80002");
  // A fallback the company's chart lacks would only be refused at booking: none is proposed.
  KORVANTA_TRY(known, journal::storage::account_names(ex, company,
                                                      {debit_fallback, credit_fallback}));
  auto existing = [&](std::string id) -> std::optional<std::string> {
    for (const auto& a : known)
      if (a.id == id) return id;
    return std::nullopt;
  };
  KORVANTA_TRY(open_items, storage::load_open_items(ex, company));
  KORVANTA_TRY(rules, storage::load_match_rules(ex, company));

  const matcher::Matcher matcher(storage::relation_candidates(relations.items),
                                 std::move(templates), rules, existing(std::move(debit_fallback)),
                                 existing(std::move(credit_fallback)), std::move(open_items));
  for (auto& statement : file.statements) matcher.match(statement.entries);

  KORVANTA_CHECK(storage::stage_lines(ex, company, file));
  std::size_t lines = 0;
  for (const auto& statement : file.statements) lines += statement.entries.size();
  static constexpr std::string_view kStaged[] = {"bank_staging_lines"};
  if (lines >= db::kManyRows) db::refresh_statistics_logged(ex, kStaged);
  if (const AfterStaging follow = after_staging.load()) follow(ex, company);
  return file;
}

}  // namespace korvanta::bank
