#include "integrations/payments/refunds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "db/temp_folder.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations::refunds {

namespace {

constexpr std::string_view kRefundsMark = "|refunds:";

IntegrationError storage(const db::DbError& e) { return IntegrationError::storage(e); }

IntegrationError texts_fault(std::string_view what) {
  return IntegrationError::storage(std::string("refund texts: ") + std::string(what) + ": " +
                                   std::strerror(errno));
}

// A judged row as it waits in the texts file for its page to be stored: its texts, each a flag
// and, when present, its length and bytes. A refund's row has no bank line and no sale.
void put_text(std::string& out, const std::optional<std::string>& text) {
  out.push_back(text ? '\1' : '\0');
  if (!text) return;
  const std::uint64_t size = text->size();
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out += *text;
}

bool take_text(std::string_view& in, std::optional<std::string>& text) {
  if (in.empty()) return false;
  const bool present = in.front() == '\1';
  in.remove_prefix(1);
  if (!present) return true;
  std::uint64_t size = 0;
  if (in.size() < sizeof size) return false;
  std::memcpy(&size, in.data(), sizeof size);
  in.remove_prefix(sizeof size);
  if (in.size() < size) return false;
  text = std::string(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

std::string judged_text(const EventRow& row) {
  std::string out;
  for (const auto* text : {&row.confidence, &row.reasons, &row.suggestion, &row.invoice,
                           &row.relation, &row.status})
    put_text(out, *text);
  return out;
}

std::expected<EventRow, IntegrationError> judged_row(const Refund& refund, std::string_view in,
                                                     std::string payload) {
  EventRow row{refund.id, "refund." + refund.status, std::move(payload), {}, {}, {}, {}, {}, {},
               {}};
  for (auto* text : {&row.confidence, &row.reasons, &row.suggestion, &row.invoice, &row.relation,
                     &row.status})
    if (!take_text(in, *text))
      return std::unexpected(IntegrationError::storage("refund texts: the row of " + refund.id +
                                                       " does not read back"));
  return row;
}

// The refunds judged in this run, per payment: refund id -> amount. They are not stored yet when
// the next refund of the same payment is judged.
using RefundTally = std::map<std::string, std::map<std::string, core::Decimal>>;

// What the other refunds of the payment paid back: those stored done by earlier runs and those
// drafted in this run, each once, the refund itself left out.
std::expected<core::Decimal, IntegrationError> refunded_before(const SyncContext& ctx,
                                                               const RefundSource& source,
                                                               const Refund& refund,
                                                               const RefundTally& tally) {
  std::map<std::string, core::Decimal> others;
  if (auto it = tally.find(refund.payment_id); it != tally.end()) others = it->second;
  // The CASE keeps json_extract off a payload that is no JSON.
  auto stored = ctx.pool.fetch_all(
      "SELECT external_id, payload_json FROM integration_events WHERE integration_id = ?1 AND "
      "company_id = ?2 AND provider = ?3 AND event_type = ?4 AND external_id <> ?5 AND CASE WHEN "
      "json_valid(payload_json) THEN json_extract(payload_json, ?6) END = ?7",
      {ctx.integration_id, ctx.company_id, source.provider, "refund." + refund.status, refund.id,
       source.payment_path, refund.payment_id});
  if (!stored) return std::unexpected(storage(stored.error()));
  for (const auto& row : *stored) {
    auto id = row.text("external_id");
    auto payload = row.text("payload_json");
    if (!id) return std::unexpected(storage(id.error()));
    if (!payload) return std::unexpected(storage(payload.error()));
    // A copy that does not read is no object: its amount does not read either.
    auto amount = source.amount_of(read_stored_answer(*payload).value_or(
        nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded)));
    if (!amount) return std::unexpected(amount.error());
    others.emplace(*id, *amount);
  }
  others.erase(refund.id);
  core::Decimal total{0};
  for (const auto& [id, amount] : others) {
    auto sum = total.checked_add(amount);
    if (!sum) return std::unexpected(IntegrationError::provider(
        "refunds of " + refund.payment_id + " do not add up within the decimal range"));
    total = *sum;
  }
  return total;
}

// The event of one refund, or none while its payment is not stored (it is read again at the next
// run). A refund that is done is drafted unless its payment's refunds were drafted in one draft
// before refunds were read on their own (event "payment.refunded"): it then carries the reason
// "match.reason.refund_drafted_with_payment" naming that draft. Refund drafts carry no
// confidence, so no automatic confirmation books them. A refund that takes the refunds of its
// payment (those stored done by earlier runs and those judged before it in this run, `tally`)
// past what the payment paid carries kRefundExceedsPayment with the part of it that is over, and
// is refused at confirmation like any issue; a drafted refund is added to `tally`.
std::expected<std::optional<EventRow>, IntegrationError> refund_row(
    const SyncContext& ctx, const RefundSource& source, const Refund& refund,
    const MollieBookingConfig& booking, RefundTally& tally) {
  // The text is put in where the row is stored.
  EventRow row{refund.id, "refund." + refund.status, {}, {}, {}, {}, {}, {}, {}, {}};
  if (!source.done(refund.status)) return std::optional(std::move(row));

  // Drafted before in the payment's one refund draft (any integration of the company: the ids
  // are the provider's own): booking it again would pay it back twice.
  auto aggregate = ctx.pool.fetch_optional(
      "SELECT id FROM integration_events WHERE company_id = ?1 AND provider = ?2 AND "
      "external_id = ?3 AND event_type = 'payment.refunded' LIMIT 1",
      {ctx.company_id, source.provider, refund.payment_id});
  if (!aggregate) return std::unexpected(storage(aggregate.error()));
  if (*aggregate) {
    auto id = (*aggregate)->opt_text("id");
    if (!id) return std::unexpected(storage(id.error()));
    row.reasons = reasons_json({{"match.reason.refund_drafted_with_payment", *id}});
    return std::optional(std::move(row));
  }

  std::string placeholders;
  for (std::size_t i = 0; i < source.paid_events.size(); ++i)
    placeholders += (i ? ", ?" : "?") + std::to_string(i + 4);
  std::vector<db::Param> params{ctx.integration_id, ctx.company_id, refund.payment_id};
  for (auto type : source.paid_events) params.emplace_back(type);
  auto paid = ctx.pool.fetch_optional(
      "SELECT payload_json, matched_invoice_id, matched_relation_id, match_reasons_json FROM "
      "integration_events WHERE integration_id = ?1 AND company_id = ?2 "
      "AND external_id = ?3 AND event_type IN (" + placeholders + ") ORDER BY processed_at LIMIT 1",
      std::span<const db::Param>(params));
  if (!paid) return std::unexpected(storage(paid.error()));
  if (!*paid) return std::optional<EventRow>();
  auto payload = (*paid)->opt_text("payload_json");
  auto invoice = (*paid)->opt_text("matched_invoice_id");
  auto relation = (*paid)->opt_text("matched_relation_id");
  auto reasons = (*paid)->opt_text("match_reasons_json");
  if (!payload) return std::unexpected(storage(payload.error()));
  if (!invoice) return std::unexpected(storage(invoice.error()));
  if (!relation) return std::unexpected(storage(relation.error()));
  if (!reasons) return std::unexpected(storage(reasons.error()));
  if (!*payload) return std::optional<EventRow>();

  MatchResult match = MatchResult::no_match();
  match.matched_invoice_id = std::move(*invoice);
  match.matched_relation_id = std::move(*relation);
  auto sold = source.sale(refund.payment_id, **payload);
  if (!sold) return std::unexpected(sold.error());
  auto built = matching::build_refund_suggestion(ctx.pool, ctx.company_id, *sold, match, booking,
                                                 refund.amount);
  if (!built) return std::unexpected(built.error());
  SuggestedBooking s = std::move(*built);
  // More paid back than was paid (a wrong or forged answer): the draft says by how much, and
  // no confirmation books it until it is put right.
  auto before = refunded_before(ctx, source, refund, tally);
  if (!before) return std::unexpected(before.error());
  if (auto issue = refund_exceeds_issue(*before, refund.amount, sold->gross))
    s.issues.push_back(std::move(*issue));
  tally[refund.payment_id][refund.id] = refund.amount;
  // Paid back on its own day, so its VAT correction lands in the quarter it was made in.
  s.date = date_part(refund.created);
  row.reasons = std::move(*reasons);
  if (!row.reasons) row.reasons = reasons_json(match.reasons);
  row.suggestion = suggestion_to_json(s);
  row.invoice = match.matched_invoice_id;
  row.relation = match.matched_relation_id;
  row.status = "pending_review";
  return std::optional(std::move(row));
}

}  // namespace

std::expected<RefundTexts, IntegrationError> RefundTexts::open() {
  const int fd = db::open_unnamed_temp_file();
  if (fd < 0) return std::unexpected(texts_fault("open"));
  return RefundTexts(fd);
}

RefundTexts::RefundTexts(RefundTexts&& other) noexcept : fd_(other.fd_), end_(other.end_) {
  other.fd_ = -1;
}

RefundTexts::~RefundTexts() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<RefundTexts::At, IntegrationError> RefundTexts::add(std::string_view text) {
  const At at{end_, text.size()};
  while (!text.empty()) {
    const ssize_t n = ::pwrite(fd_, text.data(), text.size(), static_cast<off_t>(end_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(texts_fault("write"));
    text.remove_prefix(static_cast<std::size_t>(n));
    end_ += static_cast<std::uint64_t>(n);
  }
  return at;
}

std::expected<std::string, IntegrationError> RefundTexts::read(At at) const {
  std::string text(at.size, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(fd_, text.data() + done, text.size() - done,
                              static_cast<off_t>(at.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file is shorter than what was written to it
      return std::unexpected(texts_fault("read"));
    }
    done += static_cast<std::size_t>(n);
  }
  return text;
}

Cursors split_cursor(std::optional<std::string_view> stored) {
  Cursors out;
  if (!stored || stored->empty()) return out;
  auto mark = stored->find(kRefundsMark);
  if (mark == std::string_view::npos) {
    out.payments = std::string(*stored);
    return out;
  }
  if (mark > 0) out.payments = std::string(stored->substr(0, mark));
  auto rest = stored->substr(mark + kRefundsMark.size());
  if (!rest.empty()) out.refunds = std::string(rest);
  return out;
}

std::optional<std::string> join_cursor(const std::optional<std::string>& payments,
                                       const std::optional<std::string>& refunds) {
  if (!refunds) return payments;
  return payments.value_or("") + std::string(kRefundsMark) + *refunds;
}

std::expected<std::optional<std::string>, IntegrationError> judge_and_store(
    const SyncContext& ctx, const RefundSource& source, const MollieBookingConfig& booking,
    const std::vector<std::vector<Refund>>& pages, RefundTexts& texts, SyncResult& result) {
  // The pages' places, oldest refund first.
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (std::size_t i = 0; i < pages[p].size(); ++i) order.emplace_back(p, i);
  if (source.newest_first) std::reverse(order.begin(), order.end());

  std::map<std::string, core::Decimal> listed;
  RefundTally tally;
  // The judged refunds of each page, their rows kept with their texts until the page is stored.
  std::vector<std::vector<std::pair<const Refund*, RefundTexts::At>>> rows(pages.size());
  std::optional<std::string> oldest_waiting, newest;
  for (const auto& [p, i] : order) {
    const Refund& refund = pages[p][i];
    // Listed again as the pages shifted between two requests: the same refund, once. With
    // another amount the provider contradicts itself, and no judgement would hold.
    auto [seen, first] = listed.emplace(refund.id, refund.amount);
    if (!first) {
      if (seen->second == refund.amount) continue;
      return std::unexpected(IntegrationError::provider_object(
          refund.id, "repeated_id",
          std::string(source.provider) + " refund " + refund.id + " is listed with the amounts " +
              seen->second.to_string() + " and " + refund.amount.to_string()));
    }
    auto row = refund_row(ctx, source, refund, booking, tally);
    if (!row) return std::unexpected(row.error());
    if (refund.cursor) {
      if (!oldest_waiting && (!*row || !source.final(refund.status))) oldest_waiting = refund.cursor;
      newest = refund.cursor;
    }
    if (*row) {
      auto at = texts.add(judged_text(**row));
      if (!at) return std::unexpected(at.error());
      rows[p].emplace_back(&refund, *at);
    }
  }
  for (auto& judged : rows) {
    std::vector<EventRow> page;
    page.reserve(judged.size());
    for (const auto& [refund, at] : judged) {
      auto text = texts.read(refund->text);
      if (!text) return std::unexpected(text.error());
      auto kept = texts.read(at);
      if (!kept) return std::unexpected(kept.error());
      auto row = judged_row(*refund, *kept, std::move(*text));
      if (!row) return std::unexpected(row.error());
      page.push_back(std::move(*row));
    }
    std::vector<std::pair<const Refund*, RefundTexts::At>>().swap(judged);
    if (auto ok = insert_page(ctx, source.provider, page, result); !ok)
      return std::unexpected(ok.error());
  }
  return oldest_waiting ? oldest_waiting : newest;
}

}  // namespace korvanta::integrations::refunds
