#pragma once
// The bulk annual-report archive: one annual-report PDF per listed company and a summary of
// what became of each, as one ZIP archive built in memory. The reports are made one after the
// other, and each PDF is let go of once it is in the archive.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "workbench/records.h"

namespace korvanta::state {
struct AppState;
}

namespace korvanta::workbench {

inline constexpr std::size_t kBulkLimit = 50;

// The archive's bytes. The caller has checked the list and the caller's rights in every listed
// company; a company that cannot be reported is a summary item, never the answer.
core::Result<std::string> annual_report_archive(const state::AppState& state,
                                                const BulkJaarrekeningBody& body);

// The file name as an entry name: each of " * / : < > ? \ | becomes "_", so that no name makes
// a folder or trips an unpacking program.
std::string archive_entry_name(std::string_view file_name);

}  // namespace korvanta::workbench
