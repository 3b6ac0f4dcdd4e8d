/*
 * Hands out the pack array compiled in from the .inc file, as a span.
 */
#include "coa_templates/builtin_packs.h"

namespace korvanta::coa_templates {

namespace {
#include "coa_templates/builtin_packs.inc"
}  // namespace

std::span<const EmbeddedFile> builtin_pack_files() { return kBuiltinPacks; }

}  // namespace korvanta::coa_templates
