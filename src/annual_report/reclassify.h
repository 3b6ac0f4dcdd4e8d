#pragma once
// The RGS label table (the reference chart's code prefixes and the Dutch section labels they
// belong to) and the section label lookup of the automatic assignment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::reclassify {

// The longest table prefix the code begins with (bytes, case-sensitive; the code as given) and
// its label; on equal length the earlier row. None when no row matches.
std::optional<std::pair<std::string_view, std::string_view>> rgs_label_for_code(
    std::string_view code);

// Lower-cased label (full Unicode lower-casing, not trimmed) to section id, from rows of
// (id, label); a later row with the same lower-cased label replaces the earlier one.
using SectionIds = std::unordered_map<std::string, std::int64_t>;
core::Result<SectionIds> collect_section_ids(const db::Rows& rows);

}  // namespace korvanta::reclassify
