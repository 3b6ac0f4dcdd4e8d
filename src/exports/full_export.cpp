#include "exports/full_export.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/text.h"
#include "db/fetch.h"
#include "exports/bundle.h"
#include "xaf/export.h"

namespace korvanta::exports {

namespace {

using json = nlohmann::ordered_json;

core::DomainError storage(std::string text) { return core::DomainError::storage(std::move(text)); }

constexpr std::string_view kSecretSuffixes[] = {"_password", "_key", "_token", "_secret"};

// The settings' value as dumped: null for a secret key. The suffixes are fixed texts.
std::string secret_value_sql() {
  std::string sql = "CASE WHEN ";
  bool first = true;
  for (auto suffix : kSecretSuffixes) {
    if (!first) sql += " OR ";
    first = false;
    sql += fmt::format("substr(\"key\", -{}) = '{}'", suffix.size(), suffix);
  }
  return sql + " THEN NULL ELSE \"value\" END";
}

std::string json_object_args(std::string_view table, const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ", ";
    out += "'" + c + "', ";
    out += table == "settings" && c == "value" ? secret_value_sql() : "\"" + c + "\"";
  }
  return out;
}

std::string readme(std::string_view company_id) {
  std::string r = "Korvanta volledige administratie-export\n";
  r += std::string(40, '=') + "\n\n";
  r += fmt::format("Bedrijf:    {}\n", company_id);
  r += fmt::format("Versie:     Korvanta {}\n", xaf::kSoftwareVersion);
  r += fmt::format("Datum:      {}\n\n", core::format_local(core::now(), "%Y-%m-%d %H:%M"));
  r += "Deze ZIP bevat alle gegevens van dit bedrijf in JSON-formaat,\n";
  r += "rechtstreeks gedumpt uit de database. Per tabel \xC3\xA9\xC3\xA9n bestand.\n";
  r += "Dit is de anti-vendor-lock-in export: combineer met de XAF voor\n";
  r += "een complete migratie naar een ander pakket.\n\n";
  r += "Inhoud\n------\n";
  r += "- company.json       Bedrijfsgegevens\n";
  r += "- manifest.json      Metadata + record-counts\n";
  for (auto t : kFullExportTables) r += fmt::format("- {}.json\n", t);
  r += "\nGevoelige data: settings.json kan SMTP-wachtwoorden of API-keys\n";
  r += "bevatten. Behandel deze ZIP als vertrouwelijk.\n";
  return r;
}

}  // namespace

bool is_secret_setting(std::string_view key) {
  for (auto suffix : kSecretSuffixes)
    if (key.ends_with(suffix)) return true;
  return false;
}

std::vector<std::string> exportable_columns(
    const std::vector<std::pair<std::string, std::string>>& info) {
  std::vector<std::string> out;
  for (const auto& [name, type] : info)
    if (!core::iequals_ascii(type, "BLOB")) out.push_back(name);
  return out;
}

core::Result<FullExport> full_export_zip(db::Executor& ex, std::string_view company_id) {
  auto row = ex.fetch_optional(
      "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, "
      "country, created_at FROM companies WHERE id = ?1",
      {company_id});
  if (!row) return core::fail(storage("companies: " + row.error().text()));
  json company = json::object();
  if (*row) {
    const auto& r = **row;
    auto text = [&](std::size_t i) { return r.text(i).value_or(""); };
    auto opt = [&](std::size_t i) -> json {
      auto v = r.opt_text(i);
      if (!v || !*v) return nullptr;
      return **v;
    };
    company["id"] = text(0);
    company["name"] = text(1);
    company["tax_ident"] = opt(2);
    company["tax_registration_country"] = opt(3);
    company["street"] = opt(4);
    company["city"] = opt(5);
    company["postal_code"] = opt(6);
    company["country"] = opt(7);
    company["created_at"] = opt(8);
  } else {
    company["id"] = std::string(company_id);
  }

  KORVANTA_TRY(zip, ZipArchive::open());
  KORVANTA_CHECK(zip.add("company.json", company.dump(2)));

  json counts = json::object();
  for (auto table : kFullExportTables) {
    auto info = ex.fetch_all(fmt::format("SELECT name, type FROM pragma_table_info('{}')", table));
    if (!info) return core::fail(storage(fmt::format("pragma {}: {}", table, info.error().text())));
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& r : *info) columns.emplace_back(r.text(0).value_or(""), r.text(1).value_or(""));
    const auto names = exportable_columns(columns);
    std::string content = "[]";
    std::int64_t n = 0;
    if (std::find(names.begin(), names.end(), "company_id") != names.end()) {
      auto dump = ex.fetch_one(
          fmt::format("SELECT COALESCE(json_group_array(json_object({})), '[]') AS j, COUNT(*) "
                      "AS n FROM \"{}\" WHERE company_id = ?1",
                      json_object_args(table, names), table),
          {company_id});
      if (!dump) return core::fail(storage(fmt::format("dump {}: {}", table, dump.error().text())));
      content = dump->text(0).value_or("[]");
      n = dump->i64(1).value_or(0);
    }
    counts[std::string(table)] = n;
    KORVANTA_CHECK(zip.add(fmt::format("{}.json", table), std::move(content)));
  }

  // Documents one row at a time, their bytes handed to the archive before the next is read.
  std::uint64_t total = 0;
  auto ok = ex.each_row(
      "SELECT id, filename, data, storage_path FROM documents WHERE company_id = ?1 ORDER BY "
      "uploaded_at",
      {company_id}, [&](const db::RowView& r) {
        const std::string name =
            fmt::format("documents/{}__{}", r.text(0), safe_entry_name(r.text(1)));
        if (auto path = r.opt_text(3)) {
          auto file = confined_document_file(ex, company_id, *path);
          if (file && zip.add_file(name, file->path, file->size)) total += file->size;
        } else {
          const std::string_view bytes = r.text(2);
          if (zip.add(name, std::string(bytes))) total += bytes.size();
        }
        return true;
      });
  if (!ok) return core::fail(storage("documents bytes: " + ok.error().text()));

  json manifest = json::object();
  manifest["format"] = "korvanta-full-export";
  manifest["format_version"] = 2;
  manifest["exported_at"] = core::rfc3339_utc(core::now());
  manifest["company_id"] = std::string(company_id);
  manifest["korvanta_version"] = std::string(xaf::kSoftwareVersion);
  manifest["row_counts"] = std::move(counts);
  manifest["attachments_layout"] = "documents/<id>__<filename>";
  manifest["attachments_total_bytes"] = total;
  KORVANTA_CHECK(zip.add("manifest.json", manifest.dump(2)));
  KORVANTA_CHECK(zip.add("README.txt", readme(company_id)));
  KORVANTA_TRY(archive, zip.finish());
  return FullExport{fmt::format("korvanta-full-{}-{}.zip", company_id,
                                core::format_local(core::now(), "%Y-%m-%d")),
                    std::move(archive)};
}

}  // namespace korvanta::exports
