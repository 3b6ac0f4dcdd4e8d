#pragma once
// Test support: the fuzz reproducers of first bytes from which libxml2 would guess another
// encoding than UTF-8, each ahead of what the check before parsing would then never see, and a
// NUL byte ahead of the same. Shared by the guard's tests and the readers' tests.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml_scan.h"

namespace korvanta::core::testing {

// Bytes written with their NULs: a string literal would end at the first.
inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

struct FuzzForm {
  std::string what;
  std::string doc;
  std::string_view refusal;  // what the check before parsing answers
  bool utf8;                 // whether the bytes are valid UTF-8
};

// The forms at about `size` bytes: "3C 00 3F 00" ahead of a quote that would hide an attribute
// bomb; a UTF-16LE byte-order mark ahead of a document type of attribute-list defaults; UTF-32
// openings ahead of an attribute bomb; a NUL byte in a value ahead of one.
inline std::vector<FuzzForm> foreign_opening_forms(std::size_t size) {
  std::string attributes;
  for (std::size_t i = 0; attributes.size() < size; ++i)
    attributes += " a" + std::to_string(i) + "=\"v\"";
  std::string defaults;
  for (std::size_t i = 0; defaults.size() < size; ++i)
    defaults += " a" + std::to_string(i) + " CDATA \"v\"";
  const std::string at = ", " + std::to_string(size) + " bytes";
  return {
      {"3C 00 3F 00, an instruction, an attribute bomb" + at,
       bytes({0x3C, 0x00, 0x3F, 0x00}) + "pi '?><r" + attributes + "/>",
       kXmlForeignOpeningRefusal, true},
      {"FF FE 3C 00, a document type of attribute-list defaults" + at,
       bytes({0xFF, 0xFE, 0x3C, 0x00}) + "!DOCTYPE r [<!ATTLIST r" + defaults + ">]><r/>",
       kXmlForeignOpeningRefusal, false},
      {"00 00 FE FF, an attribute bomb" + at,
       bytes({0x00, 0x00, 0xFE, 0xFF}) + "<r" + attributes + "/>", kXmlForeignOpeningRefusal,
       false},
      {"3C 00 00 00, an attribute bomb" + at,
       bytes({0x3C, 0x00, 0x00, 0x00}) + "r" + attributes + "/>", kXmlForeignOpeningRefusal,
       true},
      {"a NUL byte in a value, an attribute bomb" + at,
       "<r x='" + bytes({0x00}) + "'" + attributes + "/>", kXmlNulByteRefusal, true},
  };
}

// The sizes the reproducers are tried at: 128 KB, 512 KB and 2 MB.
inline constexpr std::size_t kFuzzFormSizes[] = {std::size_t{128} << 10, std::size_t{512} << 10,
                                                 std::size_t{2} << 20};

}  // namespace korvanta::core::testing
