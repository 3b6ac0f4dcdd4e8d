#pragma once
// The accountant bundle: one ZIP with the year's XAF audit file, the trial balance as CSV, a
// README and, when asked, the documents of the year's posted bookings.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "exports/zip_archive.h"

namespace korvanta::exports {

struct Bundle {
  std::string file_name;  // accountant-bundle-{company}-{year}.zip
  std::shared_ptr<const http::FileBody> archive;
};

core::Result<Bundle> accountant_zip(const db::Pool& pool, std::string_view company_id,
                                    std::int32_t fiscal_year, bool include_attachments);

// The trial balance: "Rekening;Omschrijving;Type;Debet;Credit;Saldo", one line per account with
// posted lines in the year (in account order), and the TOTAAL line; LF line ends.
core::Result<std::string> trial_balance_csv(db::Executor& ex, std::string_view company_id,
                                            std::int32_t fiscal_year);

// A document's file, when its stored path lies inside the company's documents directory (the
// setting document_storage_path): its canonical path and size; an Export error naming the
// reason for a path that leaves the directory, a file that is missing or cannot be read.
struct DocumentFile {
  std::string path;
  std::uint64_t size = 0;
};
core::Result<DocumentFile> confined_document_file(db::Executor& ex,
                                                   std::string_view company_id,
                                                   std::string_view storage_path);

}  // namespace korvanta::exports
