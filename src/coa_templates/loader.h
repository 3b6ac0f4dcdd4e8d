#pragma once
// Where the packs come from: the built-in set and the local pack directory, a directory named
// "templates" beside the database file whose *.json files add packs or replace built-in ones
// (by the id inside the file, never by the file name). Nothing is cached: each call reads the
// directory again, so a pack file added, changed or removed counts at the next request.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "coa_templates/template_pack.h"

namespace korvanta::coa_templates {

// The directory "templates" beside the database file (read from the environment at each call),
// absolute; none when the database path has no parent directory.
std::optional<std::filesystem::path> templates_dir();

// Every pack, sorted by id in byte order. Never fails: a text or file that is no pack is left
// out with a warning, the others load. A missing or unlistable directory gives the built-in
// packs alone.
std::vector<Template> load_templates(const std::optional<std::filesystem::path>& dir);

// The pack whose id equals `id` exactly (case-sensitive), or none.
std::optional<Template> find_template(const std::optional<std::filesystem::path>& dir,
                                      std::string_view id);

}  // namespace korvanta::coa_templates
