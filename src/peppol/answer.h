#pragma once
// The JSON of an upload's answer: the invoice as read, its lines and its attachments. Every
// member is always written, an absent value as null; decimals as strings with the decimals
// they were read with; dates as "%Y-%m-%d".

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ubl/reader.h"

namespace korvanta::peppol {

// The `extracted` object.
nlohmann::ordered_json invoice_json(const ubl::UblInvoice& invoice);
// One object per line, appended to the array.
void invoice_lines_json(const std::vector<ubl::UblInvoiceLine>& lines, nlohmann::ordered_json& out);
// One object per attachment, appended to the array; the Base64 text as it was read.
void attachments_json(const std::vector<ubl::UblAttachment>& attachments,
                      nlohmann::ordered_json& out);

}  // namespace korvanta::peppol
