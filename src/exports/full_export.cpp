/*
 * Builds one company's ZIP archive: company.json, a JSON file per table in kFullExportTables, the
 * stored documents, a manifest and a Dutch README. full_export_zip drives it on one pinned
 * connection, streaming table rows through a spill file and documents through ArchiveDocuments, so
 * that memory does not grow with the size of a table. The manifest is written after the tables and
 * documents because its row counts, byte total and list of left-out documents come from those
 * steps. Small JSON texts pass through pretty_json; the table files stay compact.
 */
#include "exports/full_export.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/date.h"
#include "core/text.h"
#include "db/fetch.h"
#include "exports/archive_documents.h"
#include "exports/bundle.h"
#include "exports/repository.h"
#include "json/json.h"
#include "xaf/export.h"
#include "xaf/export_spill.h"

namespace korvanta::exports {

namespace {

// The manifest's "format_version": the layout of the archive's files.
constexpr std::int64_t kFormatVersion = 3;

// company.json: the companies row, or the id alone when there is none.
struct CompanyFile {
  // id and name are plain strings, so a NULL in the row becomes "" in the file, while the optional
  // members become null.
  std::string id;
  std::string name;
  std::optional<std::string> tax_ident, tax_registration_country, street, city, postal_code,
      country, created_at;
};
// A record of its own, so that a missing companies row shows as a lone id and not as a company
// with an empty name and null fields.
struct CompanyIdOnly {
  std::string id;
};

std::string readme(std::string_view company_id) {
  std::string r = "Korvanta volledige administratie-export\n";
  r += std::string(40, '=') + "\n\n";
  r += fmt::format("Bedrijf:    {}\n", company_id);
  r += fmt::format("Versie:     Korvanta {}\n", xaf::kSoftwareVersion);
  r += fmt::format("Datum:      {}\n\n", core::format_local(core::now(), "%Y-%m-%d %H:%M"));
  r += "Deze ZIP bevat alle gegevens van dit bedrijf in JSON-formaat,\n";
  // The escapes are the UTF-8 bytes of "één". A hex escape takes in all hex digits that follow, so
  // a text going on with a digit or a letter a to f right after one needs a split literal.
  r += "rechtstreeks gedumpt uit de database. Per tabel \xC3\xA9\xC3\xA9n bestand.\n";
  r += "Dit is de anti-vendor-lock-in export: combineer met de XAF voor\n";
  r += "een complete migratie naar een ander pakket.\n\n";
  r += "Inhoud\n------\n";
  r += "- company.json       Bedrijfsgegevens\n";
  r += "- manifest.json      Metadata + record-counts\n";
  // Same table list as the export loop, so the README and the archive name the same files.
  for (auto t : kFullExportTables) r += fmt::format("- {}.json\n", t);
  r += "\nGevoelige data: settings.json kan SMTP-wachtwoorden of API-keys\n";
  r += "bevatten. Behandel deze ZIP als vertrouwelijk.\n";
  return r;
}

}  // namespace

}  // namespace korvanta::exports

namespace korvanta {
// The specialisations sit in namespace korvanta, where json::schema belongs, and must come before
// the json::to_text calls that use them.
template <>
inline constexpr auto json::schema<exports::CompanyFile> =
    json::record("CompanyFile", json::req(&exports::CompanyFile::id, "id"),
                 json::req(&exports::CompanyFile::name, "name"),
                 json::opt(&exports::CompanyFile::tax_ident, "tax_ident"),
                 json::opt(&exports::CompanyFile::tax_registration_country,
                           "tax_registration_country"),
                 json::opt(&exports::CompanyFile::street, "street"),
                 json::opt(&exports::CompanyFile::city, "city"),
                 json::opt(&exports::CompanyFile::postal_code, "postal_code"),
                 json::opt(&exports::CompanyFile::country, "country"),
                 json::opt(&exports::CompanyFile::created_at, "created_at"));
template <>
inline constexpr auto json::schema<exports::CompanyIdOnly> =
    json::record("CompanyIdOnly", json::req(&exports::CompanyIdOnly::id, "id"));
}  // namespace korvanta

namespace korvanta::exports {

// One pass over the text without parsing it, so the input must be valid JSON with balanced
// brackets (depth is unsigned) and no blanks between tokens, which would be copied. {"a":[1]} puts
// "a": [ at two spaces, 1 at four, ] at two and } at none.
std::string pretty_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  const auto newline = [&] {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    // Inside a string nothing is layout. The escaped flag lasts one character: in \" the quote
    // does not end the string, while in \\" the second backslash clears the flag and the quote
    // does.
    if (in_string) {
      out += c;
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        // An empty object or list stays on its line.
        if (i + 1 < compact.size() && compact[i + 1] == (c == '{' ? '}' : ']')) {
          // Takes the closing sign along, so depth stays as it was and the closing case never sees
          // it.
          out += compact[++i];
          break;
        }
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        // Depth falls before the line break, so that the closing sign lines up with the line that
        // opened it.
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Keeps the table's column order, which becomes the member order of the dumped objects. SQLite's
// json_object refuses BLOB values, so such a column would fail the dump; document bytes go into
// the archive as files instead.
std::vector<std::string> exportable_columns(
    const std::vector<std::pair<std::string, std::string>>& info) {
  std::vector<std::string> out;
  for (const auto& [name, type] : info)
    if (!core::iequals_ascii(type, "BLOB")) out.push_back(name);
  return out;
}

core::Result<FullExport> full_export_zip(db::Executor& lent, std::string_view company_id) {
  // Every read on one connection: a document's bytes are read on the connection that reads its
  // row, so that a build holds no more than one.
  KORVANTA_TRY(pinned, db::storage_result(db::pin(lent)));
  // All reads below go through ex, not lent, which could hand out a second connection.
  db::Executor& ex = *pinned;
  KORVANTA_TRY(facts, storage::company_facts(ex, company_id));
  std::string company;
  if (facts) {
    // A value that is empty text is written as null, like a missing one.
    const auto given = [](const std::optional<std::string>& v) {
      return v && !v->empty() ? v : std::nullopt;
    };
    const storage::CompanyFacts& f = *facts;
    // Filled by position: the order must follow CompanyFile's declaration, since two swapped text
    // members would still compile.
    company = json::to_text(CompanyFile{
        f.id.value_or(""), f.name.value_or(""), given(f.tax_ident),
        given(f.tax_registration_country), given(f.street), given(f.city), given(f.postal_code),
        given(f.country), given(f.created_at)});
  } else {
    company = json::to_text(CompanyIdOnly{std::string(company_id)});
  }

  KORVANTA_TRY(zip, ZipArchive::open());
  KORVANTA_CHECK(zip.add("company.json", pretty_json(company)));

  // Each table row by row into its own file, so that no table is held whole: the file is the
  // JSON array of the rows, "[" and "," and "]" around the objects, without blanks.
  std::vector<std::pair<std::string_view, std::int64_t>> counts;
  for (auto table : kFullExportTables) {
    KORVANTA_TRY(columns, storage::table_columns(ex, table));
    const auto names = exportable_columns(columns);
    KORVANTA_TRY(file, xaf::SpillFile::open());
    // Counts the rows for the manifest and decides the commas: three rows give [a,b,c] and n = 3.
    std::int64_t n = 0;
    file.buffer() += '[';
    // Rows are selected by company_id, so a table without that column is written as [] with count
    // 0.
    if (std::find(names.begin(), names.end(), "company_id") != names.end()) {
      KORVANTA_CHECK(storage::each_table_row(ex, table, names, company_id,
                                             [&](std::string_view object) {
                                               if (n++ > 0) file.buffer() += ',';
                                               file.buffer() += object;
                                               // The returned status ends the read when writing
                                               // fails.
                                               return file.flush_if_full();
                                             }));
    }
    file.buffer() += ']';
    counts.emplace_back(table, n);
    KORVANTA_TRY(written, file.finish());
    KORVANTA_CHECK(zip.add_written(fmt::format("{}.json", table), *written));
  }

  // Documents one row at a time, their bytes handed to the archive in pieces before the next is
  // read.
  ArchiveDocuments documents(ex, company_id, zip);
  KORVANTA_CHECK(storage::each_company_document(ex, company_id, [&](const storage::DocumentView& d) {
    // The id in front keeps documents with equal file names apart: key 7 with "a/b.pdf" becomes
    // documents/7__a_b.pdf. The manifest's attachments_layout describes this pattern, so change
    // both together.
    documents.add(d, d.key ? fmt::format("documents/{}__{}", *d.key, safe_entry_name(d.file_name))
                           : std::string());
  }));

  json::TextWriter manifest;
  manifest.begin_object();
  manifest.key("format");
  manifest.string("korvanta-full-export");
  manifest.key("format_version");
  manifest.i64(kFormatVersion);
  manifest.key("exported_at");
  // UTC here, local time in the README and the archive's name: at UTC+1, an export at 00:30 on 2
  // March has 1 March 23:30 here.
  manifest.string(core::rfc3339_utc(core::now()));
  manifest.key("company_id");
  manifest.string(company_id);
  manifest.key("korvanta_version");
  manifest.string(xaf::kSoftwareVersion);
  manifest.key("row_counts");
  manifest.begin_object();
  for (const auto& [table, n] : counts) {
    manifest.key(table);
    manifest.i64(n);
  }
  manifest.end_object();
  manifest.key("attachments_layout");
  manifest.string("documents/<id>__<filename>");
  manifest.key("attachments_total_bytes");
  manifest.u64(documents.total_bytes());
  // Only an archive that lacks documents names them: each with its id, file name and reason.
  if (!documents.left_out().empty()) {
    manifest.key("documents_left_out");
    manifest.begin_array();
    for (const auto& d : documents.left_out()) {
      manifest.begin_object();
      manifest.key("key");
      // A document without an id has a null key, leaving its file name to identify it.
      if (d.key) manifest.string(*d.key);
      else manifest.null();
      manifest.key("file_name");
      manifest.string(d.file_name);
      manifest.key("reason");
      manifest.string(d.reason);
      manifest.end_object();
    }
    manifest.end_array();
  }
  manifest.end_object();
  KORVANTA_CHECK(zip.add("manifest.json", pretty_json(manifest.text())));
  KORVANTA_CHECK(zip.add("README.txt", readme(company_id)));
  KORVANTA_TRY(archive, zip.finish());
  return FullExport{fmt::format("korvanta-full-{}-{}.zip", company_id,
                                core::format_local(core::now(), "%Y-%m-%d")),
                    std::move(archive)};
}

}  // namespace korvanta::exports
