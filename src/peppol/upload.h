#pragma once
// An incoming e-invoice turned into a proposal for a purchase booking: the invoice as read, the
// supplier among the company's relations (or the data for a new one) and a draft booking on the
// configured accounts. Nothing is stored: the user books the proposal through the ordinary
// routes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "peppol/repository.h"
#include "ubl/reader.h"

namespace korvanta::peppol {

// The largest document accepted, and the room the form around it may take besides.
inline constexpr std::size_t kUploadLimit = 25 * 1024 * 1024;
inline constexpr std::size_t kFormRoom = 64 * 1024;

// The bytes of an uploaded document as UTF-8 text: a declared ISO-8859-1 (Latin-1) or
// windows-1252 encoding is honoured; anything else is read as UTF-8, each broken sequence
// becoming U+FFFD. Valid UTF-8 is answered as it is; a converted text is kept in `storage`.
std::string_view decode_document(std::string_view bytes, std::string& storage);

// The relation found for the supplier: its stored id and name.
using RelationMatch = storage::RelationRow;

// What the draft books on, and what stops it being booked as proposed.
struct DraftAccounts {
  std::string expense, vat_input, creditor, journal;
  std::vector<std::string> issues;  // i18n keys with their parameter after a ":"
};

// The settings and the journal for the company's drafts. The input VAT goes on the setting
// `default_vat_input_account` where the company has that account, else on the claim account of
// the company's purchase code of the invoice's rate; where neither is found the line keeps the
// setting's account and the draft the issue "peppol.draft.issue.vat_input_account_missing:<id>".
core::Result<DraftAccounts> draft_accounts(db::Executor& ex, std::string_view company_id,
                                           const ubl::UblInvoice& invoice);

// The supplier among the company's relations: by VAT number, else by name without case.
// A failing query counts as no match.
std::optional<RelationMatch> match_supplier(db::Executor& ex, std::string_view company_id,
                                            const ubl::UblInvoice& invoice);

// The whole answer of an upload, as JSON text. The draft has one expense line per invoice line,
// one per allowance or charge of the whole invoice, the input VAT and the creditor; where these
// do not balance its issues name the difference. The invoice is taken: each attachment is
// released once written, so that a large upload is not held twice over.
std::string proposal_json(const std::optional<std::string>& filename, ubl::UblInvoice invoice,
                          const std::optional<RelationMatch>& match, const DraftAccounts& accounts,
                          std::string_view raw_xml);

}  // namespace korvanta::peppol
