#pragma once
// The annual report (jaarrekening) as an A4 PDF: the data document of a company and fiscal year
// laid out in its fixed chapters. Every member of the document is read leniently (a missing or
// malformed one reads as empty text, zero, false or an empty list), so rendering itself never
// fails; only building the document can.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/date.h"
#include "core/error.h"
#include "pdf/layout.h"

namespace korvanta::pdf {

struct AnnualReportPdf {
  std::string bytes;
  std::string file_name;  // jaarrekening-{fiscal year}-{company id}.pdf
};

// The first and last day of the fiscal year, as the company's periods have them: the balance
// and the schedules are drawn up on them.
struct YearDays {
  core::Date first;
  core::Date last;
};

// Renders a data document given as JSON text; `generated_on` is the cover's date ("%d-%m-%Y").
core::Result<AnnualReportPdf> render_report_document(std::string_view document_json,
                                                     std::string_view company_id,
                                                     std::int32_t fiscal_year,
                                                     const YearDays& days,
                                                     std::string_view generated_on);

// The rows of one headline group with its total row, and the notes of its shown sections. A
// calculated section gets no row: its formula is not evaluated, so it holds no figure.
void write_group(PdfLayout& layout, const nlohmann::json& group, std::string_view total_label);
void write_section_tree(PdfLayout& layout, const nlohmann::json& group);

// The Content-Disposition value of an inline file: the name loses every double quote, and a
// name holding a control byte is not named at all.
std::string inline_disposition(std::string_view file_name);

}  // namespace korvanta::pdf
