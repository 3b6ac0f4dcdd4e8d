#pragma once
// Applying a pack to a company: the journals and ledger accounts of the pack that the company
// lacks are created, those it has are left as they are and counted. The pack is checked whole
// before anything is written, and everything is written in one write transaction: all or
// nothing. An apply goes past the approval gate, so it is refused while a hard rule holds the
// creation of ledger accounts or journals of the company. A company without a VAT return
// mapping of its own gets the pack's (see vat_mapping.h), and the settings the pack gives are
// written where the company has no value of its own (see pack_settings.h), in the same
// transaction.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "coa_templates/records.h"
#include "coa_templates/template_pack.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::coa_templates {

TemplateSummary template_summary(const Template& pack);

// Every account type and journal type of the pack must be one the books know ("Balance",
// "ProfitLoss"; "Opening", "Purchase", "Sales", "Bank", "Cash", "Memorial"); otherwise
// Validation "error.check_constraint|field=account_type&id=<account>" (or journal_type).
core::Status validate_pack(const Template& pack);

// selected: when given, only the pack accounts with these ids (ids the pack lacks are ignored).
core::Result<ApplyResult> apply_template(db::Executor& ex, std::string_view company_id,
                                         const Template& pack,
                                         const std::optional<std::set<std::string>>& selected);

}  // namespace korvanta::coa_templates
