#pragma once
// The built-in pack set: the pack files of src/coa_templates/packs, built into the program, in
// byte order of their names. schema.json among them describes the pack format for authors of
// local packs and is no pack.

#include <span>
#include <string_view>

namespace korvanta::coa_templates {

struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

std::span<const EmbeddedFile> builtin_pack_files();

}  // namespace korvanta::coa_templates
