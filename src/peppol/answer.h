#pragma once
// The JSON of an upload's answer: the invoice as read, its lines and its attachments. Every
// member is always written, an absent value as null; decimals as strings with the decimals
// they were read with; dates as "%Y-%m-%d".

#include <vector>

#include "json/writer.h"
#include "ubl/reader.h"

namespace korvanta::peppol {

// The `extracted` object.
void invoice_json(const ubl::UblInvoice& invoice, json::Writer& out);
// One object per line, into the open array.
void invoice_lines_json(const std::vector<ubl::UblInvoiceLine>& lines, json::Writer& out);
// One object per attachment, into the open array; the Base64 text as it was read.
void attachments_json(const std::vector<ubl::UblAttachment>& attachments, json::Writer& out);
void attachment_json(const ubl::UblAttachment& attachment, json::Writer& out);

// A member whose text may be absent: null then.
void text_member(json::Writer& out, std::string_view name, const std::optional<std::string>& v);

}  // namespace korvanta::peppol
