/*
 * Writes a company's annual-report configuration out as JSON and reads such a document back into a
 * company. The export sets the header members, lets read_config_tables fill the lists and
 * serialises the whole. The import walks the raw JSON list by list through lenient readers and
 * stores the elements in one write scope, committed at the very end. The order of the lists
 * matters: sections come before the mappings that point at them and stakeholders before their
 * profit shares, because the first of each pair builds the table that translates the document's
 * ids into stored ones.
 */
#include "annual_report/config_document.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "account_rules/repository.h"
#include "annual_report/config_repository.h"
#include "annual_report/data_repository.h"
#include "annual_report/repository.h"
#include "core/date.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "json/json.h"

namespace korvanta::annual_report {

using Json = nlohmann::ordered_json;

// The version is left at the record's default. A failed read returns its error before any text is
// made, so the caller gets a complete document or none.
core::Result<std::string> export_config(db::Executor& ex, std::string_view company,
                                        bool include_global_rules) {
  ConfigDocument doc;
  doc.exported_at = core::rfc3339_utc(core::now());
  doc.source_company_id = std::string(company);
  doc.include_global_rules = include_global_rules;
  KORVANTA_CHECK(storage::read_config_tables(ex, company, include_global_rules, doc));
  return json::to_text(doc);
}

namespace {

// Lenient element reading: a member counts only when it has the JSON kind asked for.
std::optional<std::string> text(const Json& el, const char* name) {
  if (!el.is_object()) return std::nullopt;
  auto it = el.find(name);
  // A JSON null counts as absent too, so a null that the export wrote for a nullable column comes
  // back as no value.
  if (it == el.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<std::int64_t> integer(const Json& el, const char* name) {
  if (!el.is_object()) return std::nullopt;
  auto it = el.find(name);
  if (it == el.end()) return std::nullopt;
  // Tested first because is_number_integer is true for unsigned numbers as well. 2024 passes;
  // 9223372036854775808, one past the int64 maximum, counts as absent instead of wrapping.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // Fractional numbers end here: 3.0 is a floating-point value in the parsed JSON and is not taken
  // for 3.
  return std::nullopt;
}
std::optional<bool> boolean(const Json& el, const char* name) {
  if (!el.is_object()) return std::nullopt;
  auto it = el.find(name);
  if (it == el.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}
// The fallback replaces a missing, null or non-text member but not an empty string: a null "role"
// becomes "partner", while "" stays "".
std::string text_or(const Json& el, const char* name, std::string fallback) {
  return text(el, name).value_or(std::move(fallback));
}

// The result is a reference, so the fallback is a static that outlives the call; otherwise it
// points into `data`, which must live as long as the caller loops over it.
const Json& array_of(const Json& data, const char* name) {
  static const Json empty = Json::array();
  if (!data.is_object()) return empty;
  auto it = data.find(name);
  if (it == data.end() || !it->is_array()) return empty;
  return *it;
}

}  // namespace

// An empty text counts as given at both steps and does not fall through to the next one.
std::string import_target(const std::optional<std::string>& company_id, const Json& data) {
  if (company_id) return *company_id;
  if (auto source = text(data, "source_company_id")) return *source;
  return "default";
}

core::Status import_config(db::Executor& ex, std::string_view company, std::string_view mode,
                           const Json& data) {
  // An error return further down leaves before the commit, so a failure halfway also undoes the
  // clearing of a replace.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));

  // Has to come before the lookups below: after a replace the old sections and stakeholders are no
  // longer found, so the document's own are inserted.
  if (mode == "replace") KORVANTA_CHECK(storage::clear_configuration(*tx, company));

  // From the document's local_id to the stored id. If local 7 is stored as 42, a mapping with
  // section_local_id 7 lands in section 42.
  std::unordered_map<std::int64_t, std::int64_t> section_ids;
  for (const auto& el : array_of(data, "sections")) {
    const std::int64_t local = integer(el, "local_id").value_or(0);
    const std::string parent = text_or(el, "parent", "");
    const std::string label = text_or(el, "label", "");
    KORVANTA_TRY(existing, storage::section_by_label(*tx, company, parent, label));
    // A section with this parent and label is reused as it stands: the document's order, flags and
    // formula are not applied, but its id is recorded so that mappings still find it.
    if (existing) {
      section_ids[local] = *existing;
      continue;
    }
    KORVANTA_TRY(id,
                 storage::insert_section(*tx, company,
                                         {.parent = parent,
                                          .sort_order = integer(el, "sort_order").value_or(0),
                                          .label = label,
                                          .show_detail = boolean(el, "show_detail").value_or(true),
                                          .calculated = boolean(el, "calculated").value_or(false),
                                          .calculated_formula = text(el, "calculated_formula")}));
    section_ids[local] = id;
  }

  // Accounts the company maps already: only those can sit in another section, so only for them
  // is the other mapping looked for (the table has no index on the account).
  std::unordered_set<std::string> mapped;
  if (!array_of(data, "section_accounts").empty()) {
    KORVANTA_TRY(accounts, storage::mapped_accounts(*tx, company));
    for (auto& account : accounts) mapped.insert(std::move(account));
  }
  for (const auto& el : array_of(data, "section_accounts")) {
    std::optional<std::int64_t> section;
    // The local id goes first. Parent and label serve when it is absent or not among the
    // document's sections, as in a document that holds mappings for sections the company already
    // has.
    if (auto local = integer(el, "section_local_id"); local && section_ids.contains(*local)) {
      section = section_ids[*local];
    } else {
      auto parent = text(el, "section_parent");
      auto label = text(el, "section_label");
      if (parent && label) {
        KORVANTA_TRY(found, storage::section_by_label(*tx, company, *parent, *label));
        section = found;
      }
    }
    const std::string account = text_or(el, "account_id", "");
    // Skipped before `mapped` is touched, so an unusable element does not make a later mapping of
    // the same account look like a repeat.
    if (!section || account.empty()) continue;
    // The insert is refused when the account was stored already or came earlier in this document.
    // With account 4000 listed under section 1 and then section 2, the second pass removes it from
    // sections other than 2, so the last mapping wins.
    if (!mapped.insert(account).second)
      KORVANTA_CHECK(storage::remove_from_other_sections(*tx, company, account, *section));
    KORVANTA_CHECK(storage::upsert_section_account(*tx, company, *section, account,
                                                   text(el, "sub_label"),
                                                   integer(el, "sort_order").value_or(0)));
  }

  for (const auto& el : array_of(data, "texts")) {
    const std::string key = text_or(el, "key", "");
    if (key.empty()) continue;
    KORVANTA_CHECK(storage::upsert_text(*tx, company, key, text_or(el, "value", "")));
  }

  // From the document's stakeholder id to the stored one, for reused and new stakeholders alike;
  // the profit shares are translated through it.
  std::unordered_map<std::string, std::string> stakeholder_ids;
  for (const auto& el : array_of(data, "stakeholders")) {
    const std::string id = text_or(el, "id", "");
    if (id.empty()) continue;
    const std::string name = text_or(el, "name", "");
    KORVANTA_TRY(existing, storage::stakeholder_by_name(*tx, company, name));
    if (existing) {
      stakeholder_ids[id] = *existing;
      continue;
    }
    // The document's id is not reused, since the company it was exported from may still hold it.
    std::string fresh = core::new_uuid_v4();
    KORVANTA_CHECK(
        storage::insert_stakeholder(*tx, company,
                                    {.id = fresh,
                                     .company_id = std::string(company),
                                     .name = name,
                                     .role = text_or(el, "role", "partner"),
                                     .share_pct = text_or(el, "share_pct", "100.00"),
                                     .capital_account_id = text(el, "capital_account_id"),
                                     .current_account_id = text(el, "current_account_id"),
                                     .interest_rate_pct = text_or(el, "interest_rate_pct", "0"),
                                     .sort_order = integer(el, "sort_order").value_or(0)}));
    stakeholder_ids[id] = std::move(fresh);
  }

  for (const auto& el : array_of(data, "profit_shares")) {
    const std::string doc_id = text_or(el, "stakeholder_id", "");
    if (doc_id.empty()) continue;
    // Going through unsigned keeps the low 32 bits: 4294969320, which is 2^32 + 2024, becomes
    // 2024. A missing year reads as 0 and is passed over.
    const auto year = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(integer(el, "fiscal_year").value_or(0))));
    if (year == 0) continue;
    auto mapped = stakeholder_ids.find(doc_id);
    // An id that the document's stakeholders do not list is tried as a stored id, so a document
    // can bring shares for stakeholders the company already has.
    const std::string stakeholder = mapped != stakeholder_ids.end() ? mapped->second : doc_id;
    // The foreign key alone admits another company's stakeholder: a share must name one of the
    // company it is stored for.
    KORVANTA_TRY(own, storage::is_own_stakeholder(*tx, company, stakeholder));
    // Unlike the skips above, this ends the whole import, and it is reported in the form of a
    // foreign key refusal by the database.
    if (!own)
      return core::fail(db::constraint_error(
          db::Constraint::ForeignKey,
          "FOREIGN KEY constraint failed: profit share stakeholder of another company"));
    const std::string share = text_or(el, "share_pct", "0");
    const std::string interest = text_or(el, "fixed_interest_amount", "0");
    KORVANTA_CHECK(storage::upsert_profit_share(*tx, company,
                                                {.stakeholder_id = stakeholder,
                                                 .fiscal_year = year,
                                                 .share_pct = share,
                                                 .fixed_interest_amount = interest,
                                                 .notes = text(el, "notes")}));
  }

  for (const auto& el : array_of(data, "fixed_assets")) {
    const std::string id = text_or(el, "id", "");
    if (id.empty()) continue;
    const std::string description = text_or(el, "description", "");
    const std::string purchase_date = text_or(el, "purchase_date", "");
    // The id is kept where it is free or the company's own. An id that another company holds
    // would be dropped by the insert (and a replace would leave the company without the
    // asset): such an asset is matched by description and purchase date, else stored under a
    // new id.
    KORVANTA_TRY(holder, storage::asset_holder(*tx, id));
    std::string row_id = id;
    if (holder && *holder != company) {
      KORVANTA_TRY(match, storage::asset_by_purchase(*tx, company, description, purchase_date));
      if (match) continue;
      row_id = core::new_uuid_v4();
    }
    KORVANTA_CHECK(storage::insert_fixed_asset(
        *tx,
        {.id = row_id,
         .company_id = std::string(company),
         .description = description,
         .category = text(el, "category"),
         .purchase_date = purchase_date,
         .purchase_price = text_or(el, "purchase_price", "0"),
         .depreciation_method = text_or(el, "depreciation_method", "linear"),
         .depreciation_years = integer(el, "depreciation_years").value_or(5),
         .asset_account_id = text(el, "asset_account_id"),
         .accumulated_depreciation_account_id = text(el, "accumulated_depreciation_account_id"),
         .expense_account_id = text(el, "expense_account_id"),
         .disposed_date = text(el, "disposed_date"),
         .residual_value = text_or(el, "residual_value", "0"),
         .notes = text(el, "notes")},
        /*keep_existing=*/true));
  }

  for (const auto& el : array_of(data, "suggestion_rules")) {
    const std::string scope = text_or(el, "scope", "company");
    // A company rule is stored for the import's target, whatever company the document came from; a
    // rule of another scope gets no company.
    account_rules::SuggestionRuleDto rule{
        .id = std::nullopt,
        .scope = scope,
        .company_id = scope == "company" ? std::optional<std::string>(company) : std::nullopt,
        .prefix = text_or(el, "prefix", ""),
        .account_type = text_or(el, "account_type", "any"),
        .section_label = text_or(el, "section_label", ""),
        .priority = integer(el, "priority").value_or(0),
        .notes = text(el, "notes")};
    if (rule.prefix.empty() || rule.section_label.empty()) continue;
    // Global rules survive the clearing of a replace, so they are looked up in either mode to
    // avoid a second copy.
    if (scope == "global") {
      KORVANTA_TRY(known, account_rules::storage::global_suggestion_exists(
                              *tx, rule.prefix, rule.account_type, rule.section_label));
      if (known) continue;
    }
    KORVANTA_CHECK(account_rules::storage::insert_suggestion(*tx, rule));
  }

  for (const auto& el : array_of(data, "exclusion_rules")) {
    const std::string scope = text_or(el, "scope", "company");
    account_rules::ExclusionRuleDto rule{
        .id = std::nullopt,
        .scope = scope,
        .company_id = scope == "company" ? std::optional<std::string>(company) : std::nullopt,
        .match_type = text_or(el, "match_type", "prefix"),
        .pattern = text_or(el, "pattern", ""),
        .target_scope = text_or(el, "target_scope", "pl_all"),
        .notes = text(el, "notes")};
    if (rule.pattern.empty()) continue;
    // Here match type and pattern decide: a global rule that differs just in target_scope or notes
    // counts as known and is not added.
    if (scope == "global") {
      KORVANTA_TRY(known, account_rules::storage::global_exclusion_exists(*tx, rule.match_type,
                                                                          rule.pattern));
      if (known) continue;
    }
    KORVANTA_CHECK(account_rules::storage::insert_exclusion(*tx, rule));
  }
  // Reached only when no step failed; an error of the commit itself becomes the import's result.
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::annual_report
