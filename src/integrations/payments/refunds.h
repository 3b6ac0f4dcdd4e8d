#pragma once
// Refunds of the payment providers, read from their own lists: one event per refund and status
// under the refund's own id; a refund that is done gets a draft dated its own day that reverses
// the sale of its payment for the refund's share.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/config_records.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/provider.h"

namespace korvanta::integrations::refunds {

// The provider's one stored cursor holds both lists' cursors: the payments' as it always stood,
// then "|refunds:" and the refunds' once refunds have been read.
struct Cursors {
  std::optional<std::string> payments, refunds;
};
Cursors split_cursor(std::optional<std::string_view> stored);
std::optional<std::string> join_cursor(const std::optional<std::string>& payments,
                                       const std::optional<std::string>& refunds);

// The texts of a run's refunds, written to an unnamed temporary file as their pages are read and
// read back a page at a time where they are stored: what is stored is the very text that was
// judged, and a long history is not held in memory until its last page is in.
class RefundTexts {
 public:
  // Where a text stands in the file.
  struct At {
    std::uint64_t offset = 0, size = 0;
  };
  // A new empty file in the server's temporary folder; Storage "refund texts: …" when none can be made.
  static std::expected<RefundTexts, IntegrationError> open();
  RefundTexts(RefundTexts&& other) noexcept;
  RefundTexts& operator=(RefundTexts&&) = delete;
  ~RefundTexts();

  std::expected<At, IntegrationError> add(std::string_view text);
  std::expected<std::string, IntegrationError> read(At at) const;

 private:
  explicit RefundTexts(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t end_ = 0;
};

// A refund as a provider's list gives it: what judging it needs, and where its text is kept.
struct Refund {
  std::string id;
  std::string payment_id;  // the payment (Mollie) or charge (Stripe) it pays back
  std::string status;
  RefundTexts::At text;
  std::string created;  // RFC 3339; its date is the draft's
  core::Decimal amount;
  // Where the refunds' cursor stands when the next run reads from this refund on; none where
  // the refund cannot say.
  std::optional<std::string> cursor;
};

// The payment a refund pays back (its id, then the payment object stored with its event); the
// match is the one its draft was made with (matching it again would find its own booking). An
// amount in it past the one bound on amounts is a Provider error.
using SaleReader = std::function<std::expected<PaymentForBooking, IntegrationError>(
    const std::string& payment_id, const std::string& payment_payload)>;

struct RefundSource {
  std::string_view provider;
  // The event types under which a paid payment is stored ("payment.paid" …).
  std::vector<std::string_view> paid_events;
  // Whether a status is the refund's end: done, or failed for good.
  std::function<bool(std::string_view)> done, final;
  // The JSON path of a refund object's payment id ("$.paymentId"), and its amount as the sync
  // reads it: the refunds of one payment stored before are summed with it. One that does not
  // read stops the sync.
  std::string_view payment_path;
  std::function<std::expected<core::Decimal, IntegrationError>(const nlohmann::ordered_json& refund)>
      amount_of;
  SaleReader sale;
  // Whether the provider lists its refunds newest first (Stripe) rather than oldest first.
  bool newest_first = false;
};

// Judges the refunds of a run and stores them: `pages` as the provider listed them, each page as
// it came, their texts in `texts`, where each judged row waits for its page to be stored too. Every refund of the run is judged before the first page is stored, oldest first
// whatever the paging, so that of two refunds that together pay back more than their payment the
// later one says so: each is held against its payment's refunds stored done by earlier runs and
// those judged before it in the run. Then the pages are stored, each in its own transaction, its
// refunds oldest first. A refund listed twice with one amount counts once; with two amounts the
// sync stops with a Provider error naming it (reason "repeated_id") before anything is stored.
// Answers the refunds' next cursor: that of the oldest refund not yet at its end or whose payment
// is not stored yet, else the newest one's; none when no refund has one.
std::expected<std::optional<std::string>, IntegrationError> judge_and_store(
    const SyncContext& ctx, const RefundSource& source, const MollieBookingConfig& booking,
    const std::vector<std::vector<Refund>>& pages, RefundTexts& texts, SyncResult& result);

}  // namespace korvanta::integrations::refunds
