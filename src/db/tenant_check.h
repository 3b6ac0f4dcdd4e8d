#pragma once
// The tenant-integrity report made at every start: tenant tables without their company
// trigger, and rows whose company no longer exists. Both only read and only log.

#include <array>
#include <cstdint>
#include <string_view>

#include "db/pool.h"

namespace korvanta::db {

// Every table whose rows belong to a company through company_id, guarded by a BEFORE INSERT
// trigger "trg_<table>_company_fk". audit_log is left out on purpose: its rows outlive their
// company.
inline constexpr std::array<std::string_view, 53> kTenantTables = {
    "transactions", "transaction_lines", "relations", "ledger_accounts", "journals",
    "fiscal_periods", "fiscal_years", "vat_codes", "booking_templates", "budgets", "documents",
    "annual_report_sections", "annual_report_section_accounts", "annual_report_texts",
    "api_keys", "fixed_assets", "mailbox_messages", "margin_goods", "margin_period_totals",
    "ocr_supplier_rules", "partner_profit_shares", "relation_bank_accounts", "stakeholders",
    "mailbox_filters", "anomaly_dismissals", "year_end_checklist", "mobile_captures",
    "time_entries", "integrations", "integration_events", "integration_runs",
    "relation_external_mappings", "psd2_consents", "analysis_dimensions", "analysis_values",
    "transaction_line_analysis", "saved_reports", "approval_rules", "approval_requests",
    "groups", "group_permissions", "user_groups", "pending_changes", "user_invites",
    "transaction_questions", "transaction_question_threads", "bank_match_rules", "settings",
    "sequences", "user_companies", "vat_return_mappings", "ob_rubriek_mapping", "closed_years"};

// Warns for each tenant table whose company trigger is missing.
void verify_tenant_triggers(const Pool& pool);

// Warns for each tenant table holding rows of a company that no longer exists and answers the
// total of those rows; audit-log rows of removed companies are noted at debug level only.
// Never fails: a table that cannot be counted is left out.
std::int64_t check_tenant_integrity(const Pool& pool);

}  // namespace korvanta::db
