#include "db/schema_scripts.h"

namespace korvanta::db {
namespace {

#include "db/schema_scripts.inc"

}  // namespace

std::span<const SchemaScript> schema_scripts() { return kScripts; }

}  // namespace korvanta::db
