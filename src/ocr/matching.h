#pragma once
// Which of the company's relations a receipt comes from: the parser's supplier guess and the
// words of the receipt's first lines compared with the relations' names by Jaro-Winkler
// similarity over code points; and the normal form of supplier names that rules are kept in.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace korvanta::ocr {

struct SupplierMatch {
  std::string relation_id;
  std::string relation_name;
  double score = 0;
};

// What the comparisons read of a relation.
struct RelationName {
  std::string id;
  std::string name;
};

// Jaro-Winkler similarity of two UTF-8 texts, compared by code point.
double jaro_winkler(std::string_view a, std::string_view b);
// Lower-cased, with only letters and digits kept.
std::string reduce(std::string_view text);

double relation_name_score(std::string_view reduced_supplier, std::string_view relation_name);
std::optional<SupplierMatch> match_relation_by_name(std::string_view supplier,
                                                    std::span<const RelationName> relations);
std::optional<SupplierMatch> match_relation_in_text(std::string_view text,
                                                    std::span<const RelationName> relations);

// ASCII letters lower-cased, digits and other letters kept, everything else a word break;
// the words joined by single spaces ("Drukkerij Het Anker B.V." gives "drukkerij het anker b v").
std::string normalize_supplier(std::string_view text);

}  // namespace korvanta::ocr

namespace korvanta::ocr::parser {

// The reduced words of the first 20 lines that are longer than 2 bytes and hold a letter.
std::vector<std::string> receipt_words(std::string_view text);
// The reduced whole name, then each reduced word of it longer than 2 bytes.
std::vector<std::string> name_words(std::string_view name);

}  // namespace korvanta::ocr::parser

namespace korvanta {
template <>
inline constexpr auto json::schema<ocr::SupplierMatch> = json::record(
    "SupplierMatch", json::req(&ocr::SupplierMatch::relation_id, "relation_id"),
    json::req(&ocr::SupplierMatch::relation_name, "relation_name"),
    json::req(&ocr::SupplierMatch::score, "score"));
}  // namespace korvanta
