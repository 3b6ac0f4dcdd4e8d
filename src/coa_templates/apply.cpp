#include "coa_templates/apply.h"

#include <vector>

#include <fmt/format.h>

#include "coa_templates/pack_settings.h"
#include "coa_templates/vat_mapping.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "imports/hard_rules.h"
#include "journal/journal_repository.h"
#include "ledger/ledger_account_repository.h"
#include "vat/ob_repository.h"

namespace korvanta::coa_templates {

namespace {

// Refused before the transaction, in the words the database's own check would use, so that
// the caller gets the same answer whichever of the two catches the value.
core::DomainError unknown_type(std::string_view column, std::string_view id) {
  return db::constraint_error(db::Constraint::Check, "CHECK constraint failed: " +
                                                         std::string(column) + " (" +
                                                         std::string(id) + ")");
}

bool applies(const TemplateAccount& a, const std::optional<std::set<std::string>>& selected) {
  return !selected || selected->contains(a.id);
}

}  // namespace

TemplateSummary template_summary(const Template& pack) {
  return TemplateSummary{pack.id,      pack.name,         pack.description,
                         pack.icon,    pack.country,      pack.tax_year_min,
                         pack.branches, pack.accounts.size(), pack.journals.size()};
}

core::Status validate_pack(const Template& pack) {
  for (const auto& a : pack.accounts)
    if (a.vat_box && !vat::is_ob_key(*a.vat_box))
      return core::fail(core::DomainError::validation(
          fmt::format("Unknown VAT return box '{}'", *a.vat_box)));
  for (const auto& j : pack.journals)
    if (!db::from_text<journal::JournalType>(j.journal_type))
      return core::fail(unknown_type("journals.journal_type", j.id));
  for (const auto& a : pack.accounts)
    if (!db::from_text<ledger::AccountType>(a.account_type))
      return core::fail(unknown_type("ledger_accounts.account_type", a.id));
  return {};
}

core::Result<ApplyResult> apply_template(db::Executor& ex, std::string_view company_id,
                                         const Template& pack,
                                         const std::optional<std::set<std::string>>& selected) {
  KORVANTA_CHECK(validate_pack(pack));
  const std::string company(company_id);

  auto scope = db::write_scope(ex);
  if (!scope) return core::fail(db::to_storage_error(scope.error()));
  db::Executor& tx = **scope;
  // Read in the write transaction, so that no rule can appear between the check and the writes.
  KORVANTA_CHECK(imports::refuse_when_hard_rule_covers(tx, company, {"ledger_account", "journal"},
                                                       {"create"}));

  ApplyResult result;
  for (const auto& j : pack.journals) {
    KORVANTA_TRY(existing, journal::storage::get_journal(tx, company, j.id));
    if (existing) {
      ++result.journals_skipped_existing;
      continue;
    }
    KORVANTA_CHECK(journal::storage::insert_journal(
        tx, journal::Journal{company, j.id, j.description,
                             *db::from_text<journal::JournalType>(j.journal_type)}));
    ++result.journals_created;
  }
  for (const auto& a : pack.accounts) {
    if (!applies(a, selected)) continue;
    // A pack that lists an id twice finds it here the second time.
    KORVANTA_TRY(exists, ledger::storage::account_exists(tx, company, a.id));
    if (exists) {
      ++result.accounts_skipped_existing;
      continue;
    }
    KORVANTA_CHECK(ledger::storage::insert_account(
        tx, ledger::LedgerAccount{company, a.id, a.description.nl,
                                  *db::from_text<ledger::AccountType>(a.account_type), a.category,
                                  a.rgs_code}));
    ++result.accounts_created;
  }
  // The pack's accounts for the settings that name accounts, where the company has no value of
  // its own: the built-in defaults name accounts of another chart, and a writer reading them
  // would book on accounts the company lacks. A setting whose accounts the company does not
  // have after the selection above is left as it is.
  for (const auto& setting : pack_settings(pack)) {
    bool present = true;
    for (const auto& account : setting.accounts) {
      KORVANTA_TRY(exists, ledger::storage::account_exists(tx, company, account));
      present = present && exists;
    }
    if (present)
      KORVANTA_CHECK(db::insert_setting_if_missing(tx, company, setting.key, setting.value));
  }
  // The pack's own VAT return boxes: the built-in mapping names accounts no pack has. Applied
  // again, a pack adds the rows a newer version of it brings for accounts the company has not
  // mapped; an account the company has mapped is its own choice and stays where it is. A filed
  // return keeps the figures it was filed with; the worksheet of its quarter shows the new ones.
  KORVANTA_CHECK(
      vat::storage::add_missing_ob_mapping(tx, company, pack_vat_mapping(pack, selected)));
  if (auto committed = scope->commit(); !committed)
    return core::fail(db::to_storage_error(committed.error()));
  result.default_widgets = pack.default_widgets;
  return result;
}

}  // namespace korvanta::coa_templates
