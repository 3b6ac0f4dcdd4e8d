#pragma once
#include <string>
#include <string_view>

namespace korvanta::core {

// A random (version 4) UUID in canonical lower-case text, from the CSPRNG.
std::string new_uuid_v4();
bool is_uuid(std::string_view text);  // canonical 8-4-4-4-12 hex form, either case

}  // namespace korvanta::core
