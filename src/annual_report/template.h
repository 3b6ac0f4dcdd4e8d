#pragma once
// The built-in layout of an annual report: 23 sections over six groups, and seven note texts
// of which four are worded for the company's legal form. Constant data; apply-template writes
// it into a company that has no sections yet.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report {

struct DefaultSection {
  std::string parent;
  std::string label;
  bool show_detail = false;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};

struct DefaultText {
  std::string key;
  std::string value;
};

using Template = std::pair<std::vector<DefaultSection>, std::vector<DefaultText>>;

// One of the nine codes exactly: eenmanszaak, vof, maatschap, cv, bv, nv, stichting,
// vereniging, cooperatie.
bool is_known_legal_form(std::string_view legal_form);

// The template of a legal form; for an unknown code its four legal-form texts are empty.
Template default_template(std::string_view legal_form);

struct TemplateApplied {
  std::size_t sections_created = 0;
  std::size_t texts_created = 0;
};

// Writes the template into a company without sections, in one write transaction that counts
// the sections first, so that of two applications at once one is refused. Refusals: Validation
// "Invalid legal_form '{}' (must be one of: ...)", AlreadyExists "AnnualReportTemplate".
core::Result<TemplateApplied> apply_template(db::Executor& ex, std::string_view company,
                                             std::string_view legal_form);

}  // namespace korvanta::annual_report
