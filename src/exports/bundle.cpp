#include "exports/bundle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/date.h"
#include "exports/archive_documents.h"
#include "exports/repository.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "ledger/ledger_account.h"
#include "perf/perf.h"
#include "xaf/export.h"

namespace korvanta::exports {

namespace {

namespace fs = std::filesystem;

// A description inside its quotes: a double quote becomes two apostrophes, a semicolon a comma.
std::string clean_description(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "''";
    else if (c == ';') out += ',';
    else out += c;
  }
  return out;
}

std::string readme(db::Executor& ex, std::string_view company_id, std::int32_t year) {
  const std::string name = db::get_setting(ex, company_id, "company_name", company_id);
  const std::string vat = db::get_setting(ex, company_id, "company_vat", "");
  const std::string kvk = db::get_setting(ex, company_id, "company_kvk", "");
  auto count = storage::count_bookings(ex, company_id, year);
  std::string r;
  r += fmt::format("Accountants-export {}\n", year);
  r += std::string(50, '=') + "\n\n";
  r += fmt::format("Gegenereerd op: {}\n", core::format_local(core::now(), "%Y-%m-%d %H:%M"));
  r += fmt::format("Bedrijf:        {}\n", name);
  if (!vat.empty()) r += fmt::format("BTW-nummer:     {}\n", vat);
  if (!kvk.empty()) r += fmt::format("KvK-nummer:     {}\n", kvk);
  r += fmt::format("Boekjaar:       {}\n", year);
  r += fmt::format("Boekingen:      {}\n", count ? *count : 0);
  r += "\nInhoud\n------\n";
  r += fill_year("- xaf-{year}.xml       XAF 3.2 audit file (primaire bron)\n", year);
  r += fill_year("- proefbalans-{year}.csv  Proefbalans (semicolon-separated, NL decimaal)\n",
                 year);
  r += "- README.txt           Dit bestand\n\n";
  r += "De XAF is de authoritatieve bron voor de accountant.\n";
  r += "De CSV is bedoeld voor snelle controle in Excel.\n";
  return r;
}

// The README's closing part when documents could not go in: one line each, its booking, file
// name and reason (a control character of a name shown as "_", so that each stays one line).
std::string left_out_part(const std::vector<LeftOut>& left_out) {
  if (left_out.empty()) return {};
  std::string r = "\nNiet opgenomen documenten\n-------------------------\n";
  for (const auto& d : left_out) {
    std::string name = d.file_name;
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    r += fmt::format("- boeking {}, {}: {}\n", d.key.value_or(""), name, d.reason);
  }
  return r;
}

// Whether `path` lies below `base`, both canonical.
bool strictly_below(const fs::path& base, const fs::path& path) {
  const fs::path rel = path.lexically_relative(base);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

}  // namespace

core::Result<DocumentFile> confined_document_file(db::Executor& ex, std::string_view company_id,
                                                  std::string_view storage_path) {
  const auto refused = [](std::string_view why) {
    return core::fail(core::DomainError::export_error(std::string(why)));
  };
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(
      fs::absolute(db::get_setting(ex, company_id, "document_storage_path",
                                   "./data/documents/"),
                   ec),
      ec);
  // Symbolic links resolved: a link inside the directory that points out of it is refused.
  const fs::path file = fs::canonical(fs::path(storage_path), ec);
  if (ec || storage_path.find('\0') != std::string_view::npos)
    return refused("the stored file cannot be read");
  if (!strictly_below(base, file)) return refused("the stored file lies outside the documents directory");
  const auto size = fs::file_size(file, ec);
  std::ifstream probe(file, std::ios::binary);
  if (ec || !fs::is_regular_file(file) || !probe) return refused("the stored file cannot be read");
  return DocumentFile{file.string(), size};
}

namespace {

// The trial balance keeps the scale of its exact sums (two decimals for amounts stored with two,
// "0" for a sum that stayed zero) with a decimal comma; it cuts and pads nothing.
std::string amount_comma(const core::Decimal& value) {
  std::string text = value.to_string();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace

core::Result<std::string> trial_balance_csv(db::Executor& ex, std::string_view company_id,
                                            std::int32_t fiscal_year) {
  KORVANTA_TRY(accounts, storage::ledger_accounts(ex, company_id));
  KORVANTA_TRY(totals, perf::account_totals(ex, company_id, fiscal_year));
  std::string csv = "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n";
  core::Decimal debit_sum, credit_sum;
  for (const auto& a : accounts) {
    auto it = totals.find(a.id);
    if (it == totals.end()) continue;
    const auto& t = it->second;
    if (t.debit.is_zero() && t.credit.is_zero()) continue;
    csv += fmt::format("{};\"{}\";{};{};{};{}\n", a.id, clean_description(a.description),
                       a.account_type == ledger::AccountType::Balance ? "Balans" : "W&V",
                       amount_comma(t.debit), amount_comma(t.credit),
                       amount_comma(t.debit - t.credit));
    debit_sum += t.debit;
    credit_sum += t.credit;
  }
  csv += fmt::format("TOTAAL;;;{};{};{}\n", amount_comma(debit_sum), amount_comma(credit_sum),
                     amount_comma(debit_sum - credit_sum));
  return csv;
}

core::Result<Bundle> accountant_zip(const db::Pool& pool, std::string_view company_id,
                                    std::int32_t fiscal_year, bool include_attachments) {
  // Every read of the bundle in one read transaction on one connection: the trial balance is
  // that of the audit file's bookings, and one connection's caches hold what the reads need.
  KORVANTA_TRY(tx, db::storage_result(pool.begin()));
  db::Executor& ex = tx;
  // The same file GET /xaf/export answers for the company and year, added from its own file.
  KORVANTA_TRY(xaf_file, xaf::export_auditfile(tx, company_id, fiscal_year, core::today_local()));
  KORVANTA_TRY(csv, trial_balance_csv(ex, company_id, fiscal_year));
  const std::string text = readme(ex, company_id, fiscal_year);

  KORVANTA_TRY(zip, ZipArchive::open());
  KORVANTA_CHECK(zip.add_written(fmt::format("xaf-{}.xml", fiscal_year), *xaf_file));
  KORVANTA_CHECK(zip.add(fmt::format("proefbalans-{}.csv", fiscal_year), std::move(csv)));
  KORVANTA_CHECK(zip.add("README.txt", text));

  if (include_attachments) {
    // One row at a time: the bytes of a document go to the archive, in pieces, before the next
    // row is read.
    ArchiveDocuments documents(ex, company_id, zip);
    KORVANTA_CHECK(storage::each_year_document(
        ex, company_id, fiscal_year, [&](const storage::DocumentView& d) {
          documents.add(d, fmt::format("documents/{}__{}", d.key.value_or(""),
                                       safe_entry_name(d.file_name)));
        }));
    // The README, written before the documents, names those that could not go in.
    if (!documents.left_out().empty())
      KORVANTA_CHECK(zip.replace("README.txt", text + left_out_part(documents.left_out())));
  }
  KORVANTA_TRY(archive, zip.finish());
  return Bundle{fmt::format("accountant-bundle-{}-{}.zip", company_id, fiscal_year),
                std::move(archive)};
}

}  // namespace korvanta::exports
