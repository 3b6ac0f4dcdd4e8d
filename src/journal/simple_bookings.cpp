#include "journal/simple_bookings.h"

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/entry_repository.h"
#include "journal/filing.h"
#include "journal/journal_repository.h"

namespace korvanta::journal {
namespace {

// A journal the server chooses for a booking (the quick booking's sales or purchase journal,
// the memorial journal of an import whose entry names none): added when the company lacks it.
struct OwnJournal {
  std::string_view description;
  JournalType type;
};

// The journal an imported entry goes into when it names none, as the trial-balance proposal
// names it too.
constexpr std::string_view kImportJournal = "MEMO";

// Stores the booking, filed by its date, with the approval gate in its own transaction: a gate
// that cannot decide leaves the booking unstored rather than stored unjudged. The server's own
// journal is added in that same transaction.
core::Result<std::int64_t> store_gated(db::Pool& pool, Transaction tx,
                                       std::optional<std::string_view> requested_by,
                                       std::optional<OwnJournal> own = std::nullopt) {
  auto gate = [&](db::Executor& ex, std::int64_t id) -> core::Status {
    KORVANTA_TRY(result, approval_gate_booking(ex, tx.company_id, id, tx, requested_by));
    (void)result;
    return {};
  };
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
  if (own)
    KORVANTA_CHECK(
        storage::ensure_journal(*scope, tx.company_id, tx.journal_id, own->description, own->type));
  KORVANTA_TRY(id, create_filed_transaction(*scope, tx, {}, gate));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return id;
}

// The text a refused row carries: the booking rules' own texts (a closed period, an unbalanced
// booking) as they are; a database or internal fault only as a generic text, its detail logged.
std::string row_error_text(const core::DomainError& e) {
  if (e.is<core::DomainError::Storage>() || e.is<core::DomainError::Internal>()) {
    core::logger("korvanta::journal")->error("booking not stored: {}", e.text());
    return "booking could not be stored";
  }
  return e.text();
}

}  // namespace

core::Result<QuickBookAnswer> quick_book(db::Pool& pool, std::string_view company,
                                         const QuickBookBody& body,
                                         std::optional<std::string_view> requested_by) {
  KORVANTA_CHECK(require_company(pool, company));
  const bool income = body.kind == "income";
  auto gross = core::Decimal::parse(body.amount_inc_vat);
  if (!gross) return core::fail(core::DomainError::validation("error.quickbook.invalid_amount"));
  if (!(*gross > core::Decimal{0}))
    return core::fail(core::DomainError::validation("error.quickbook.amount_zero"));
  if (body.vat_rate > 30)
    return core::fail(core::DomainError::validation("error.quickbook.vat_rate_too_high"));
  auto date = core::Date::parse(body.date);
  if (!date) return core::fail(core::DomainError::validation("error.quickbook.invalid_date"));
  auto split = split_vat(*gross, body.vat_rate);
  if (!split) return core::fail(core::DomainError::validation("error.quickbook.invalid_amount"));

  const bool kor = core::parse_bool_setting(db::get_setting(pool, company, "kor_enabled", "false"), false);
  std::optional<std::string> vat_account;
  if (!kor && split->vat > core::Decimal{0}) {
    KORVANTA_TRY(found, storage::vat_account_for_rate(pool, company, income, body.date, body.vat_rate));
    vat_account = std::move(found);
  }
  QuickBookInput in{std::string(company), income, *gross, *split, *date, body.description,
                    body.category_account_id, body.payment_account_id, body.relation_id,
                    vat_account};
  const Transaction tx = quick_book_transaction(in);
  const OwnJournal own = income ? OwnJournal{"Verkoop", JournalType::Sales}
                                : OwnJournal{"Inkoop", JournalType::Purchase};
  KORVANTA_TRY(id, store_gated(pool, tx, requested_by, own));
  // The answer tells what was booked: without a VAT line (the KOR, or no VAT account for the
  // rate) the whole gross amount sits on the category account and no VAT was booked.
  const bool vat_line = vat_account && split->vat > core::Decimal{0};
  if (!vat_line)
    return QuickBookAnswer{"created", id, "0.00", gross->to_string(), std::nullopt};
  return QuickBookAnswer{"created", id, split->vat.to_string(), split->net.to_string(),
                         vat_account};
}

core::Result<BatchAnswer> book_batch(db::Pool& pool, std::string_view company,
                                     const BatchBody& body,
                                     std::optional<std::string_view> requested_by) {
  KORVANTA_CHECK(require_company(pool, company));
  BatchAnswer answer;
  answer.total = body.items.size();
  for (std::size_t i = 0; i < body.items.size(); ++i) {
    BatchItem item;
    item.index = i;
    auto tx = batch_row_to_transaction(company, body.items[i]);
    if (!tx) {
      item.status = "failed";
      item.error = tx.error();
    } else if (auto id = store_gated(pool, *tx, requested_by); !id) {
      item.status = "failed";
      item.error = row_error_text(id.error());
    } else {
      ++answer.success;
      item.status = "ok";
      item.id = *id;
      item.date = tx->date.to_string();
    }
    answer.items.push_back(std::move(item));
  }
  answer.failed = answer.total - answer.success;
  return answer;
}

core::Result<ImportAnswer> import_entries(db::Pool& pool, std::string_view company,
                                          const ImportEntriesBody& body,
                                          std::optional<std::string_view> requested_by) {
  KORVANTA_CHECK(require_company(pool, company));
  PreparedImport prepared = prepare_import(company, body.entries);
  if (!prepared.entries.empty()) {
    KORVANTA_TRY(existing, storage::existing_accounts(pool, company, import_accounts(prepared)));
    check_import_accounts(prepared, existing);
  }
  if (!prepared.errors.empty())
    return ImportAnswer{"validation_error", std::nullopt, std::nullopt, std::move(prepared.errors)};

  std::vector<std::int64_t> ids;
  std::vector<ImportError> refused;
  for (const auto& [index, tx] : prepared.entries) {
    const auto own = tx.journal_id == kImportJournal
                         ? std::optional(OwnJournal{"Memoriaal", JournalType::Memorial})
                         : std::nullopt;
    auto id = store_gated(pool, tx, requested_by, own);
    if (!id) {
      refused.push_back({index, std::nullopt, row_error_text(id.error())});
      continue;
    }
    ids.push_back(*id);
  }
  if (!refused.empty())
    return ImportAnswer{"partial_success", std::nullopt, std::move(ids), std::move(refused)};
  const std::uint64_t count = ids.size();
  return ImportAnswer{"created", count, std::move(ids), std::nullopt};
}

}  // namespace korvanta::journal
