#pragma once
// The documents of an archive (the full export, the accountant bundle): each goes in under its
// entry name, its file or its row's bytes read in pieces, and one that cannot go in is kept with
// the reason and logged, so that the archive names what it lacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "exports/repository.h"
#include "exports/zip_archive.h"

namespace korvanta::exports {

// A document that is not in the archive: what its entry name begins with, its stored file name
// and why.
struct LeftOut {
  std::optional<std::string> key;
  std::string file_name, reason;
};

class ArchiveDocuments {
 public:
  ArchiveDocuments(db::Executor& ex, std::string_view company_id, ZipArchive& zip)
      : ex_(ex), company_id_(company_id), zip_(zip) {}
  // Adds the document under `entry_name`, or keeps it among the left out.
  void add(const storage::DocumentView& doc, const std::string& entry_name);
  // The bytes of the documents that went in.
  std::uint64_t total_bytes() const { return total_; }
  const std::vector<LeftOut>& left_out() const { return left_out_; }

 private:
  core::Result<std::uint64_t> put(const storage::DocumentView& doc, const std::string& name);
  db::Executor& ex_;
  std::string company_id_;
  ZipArchive& zip_;
  std::uint64_t total_ = 0;
  std::vector<LeftOut> left_out_;
};

}  // namespace korvanta::exports
