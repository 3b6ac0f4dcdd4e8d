#include "integrations/webshops/orders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/date.h"
#include "db/storage_text.h"
#include "integrations/booking_accounts.h"
#include "integrations/provider_amount.h"

namespace korvanta::integrations::webshops {

namespace {

constexpr std::int64_t kOverlapSeconds = 60;

SuggestedLine line(std::string account, core::Decimal debit, core::Decimal credit,
                   std::string description) {
  return {std::move(account), debit, credit, std::move(description), std::nullopt, std::nullopt,
          std::nullopt};
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_paid_status(std::string_view status) {
  std::string folded(status);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded == "paid" || folded == "processing" || folded == "completed" ||
         folded == "fulfilled";
}

void add_to_part(std::vector<TaxPart>& parts, const core::Decimal& rate, const core::Decimal& net,
                 const core::Decimal& tax) {
  auto at = std::find_if(parts.begin(), parts.end(), [&](const TaxPart& p) { return p.rate == rate; });
  if (at == parts.end()) {
    at = std::find_if(parts.begin(), parts.end(), [&](const TaxPart& p) { return p.rate < rate; });
    at = parts.insert(at, TaxPart{rate, core::Decimal{0}, core::Decimal{0}});
  }
  at->net += net;
  at->tax += tax;
}

namespace {

// The revenue account of a rate: configured, else the company's box mapping, else the default.
core::Result<std::optional<std::string>> revenue_account(db::Executor& ex,
                                                         std::string_view company_id,
                                                         const WebshopBookingConfig& config,
                                                         const core::Decimal& rate) {
  const OptText* configured = nullptr;
  std::string_view box;
  if (rate == core::Decimal{21}) {
    configured = &config.revenue_21_account_id;
    box = "r1a_revenue";
  } else if (rate == core::Decimal{9}) {
    configured = &config.revenue_9_account_id;
    box = "r1b_revenue";
  } else if (rate.is_zero()) {
    configured = &config.revenue_0_account_id;
    box = "r1e_revenue";
  }
  if (configured && *configured) return **configured;
  if (!box.empty()) {
    KORVANTA_TRY(mapped, box_revenue_account(ex, company_id, box));
    if (mapped) return mapped;
  }
  return config.default_revenue_account_id;
}

// The lines of the parts: per rate the revenue and the VAT credited (debited for a refund).
// A rate without a revenue account is that issue, without lines; a rate without a VAT code keeps
// its revenue and names its VAT in `vat_not_booked`. A failed read of the company's accounts or
// codes is a Storage error, never another account.
struct PartLines {
  bool made = false;                   // false: the revenue_missing issue, no lines
  std::optional<std::size_t> largest;  // the largest revenue line, if any
};

std::expected<PartLines, IntegrationError> add_part_lines(
    db::Executor& ex, std::string_view company_id, const WebshopBookingConfig& config,
    const std::vector<TaxPart>& parts, const std::string& number, bool refund,
    SuggestedBooking& s) {
  auto read_failed = [](const core::DomainError& e) {
    return std::unexpected(IntegrationError::storage(e));
  };
  const core::Decimal zero{0};
  PartLines out;
  // A part below zero (a discount given as a negative fee) books on the other side.
  auto booked = [&](std::string account, const core::Decimal& amount, std::string text) {
    const bool debit = refund != (amount < zero);
    const core::Decimal size = amount < zero ? zero - amount : amount;
    s.lines.push_back(debit ? line(std::move(account), size, zero, std::move(text))
                            : line(std::move(account), zero, size, std::move(text)));
  };
  for (const auto& part : parts) {
    const std::string rate = rate_text(part.rate);
    auto revenue = revenue_account(ex, company_id, config, part.rate);
    if (!revenue) return read_failed(revenue.error());
    if (!*revenue) {
      s.lines.clear();
      s.issues = {"integrations.draft.issue.revenue_missing:" + rate};
      return PartLines{};
    }
    if (part.net != zero) {
      const auto& largest = out.largest;
      if (part.net > zero &&
          (!largest || part.net > s.lines[*largest].credit + s.lines[*largest].debit))
        out.largest = s.lines.size();
      booked(**revenue, part.net, "Omzet " + rate + "% order " + number);
    }
    if (part.tax == zero) continue;
    auto vat = sales_vat_code(ex, company_id, std::nullopt, part.rate);
    if (!vat) return read_failed(vat.error());
    if (!*vat) {
      if (s.issues.empty()) s.issues = {"integrations.draft.issue.vat_code_missing:" + rate};
      if (!s.vat_not_booked) s.vat_not_booked.emplace();
      s.vat_not_booked->push_back({part.rate, part.tax});
      continue;
    }
    booked((*vat)->payable_account_id, part.tax, "BTW " + rate + "% order " + number);
  }
  out.made = true;
  return out;
}

// The shop's own rounding, within a cent per line, goes on the largest revenue line; anything
// more means the parts were not read whole (a fee or discount the answer does not show), which
// someone must look at before it is booked.
void settle_difference(const WebshopOrder& order, std::optional<std::size_t> largest,
                       SuggestedBooking& s) {
  const core::Decimal zero{0};
  core::Decimal credited{0};
  for (const auto& part : order.parts) credited += part.net + part.tax;
  const core::Decimal difference = order.total - credited;
  if (difference.is_zero()) return;
  const core::Decimal tolerance =
      *core::Decimal::from_scaled(static_cast<std::int64_t>(std::max<std::size_t>(order.line_count, 1)), 2);
  const core::Decimal size = difference < zero ? zero - difference : difference;
  if (size <= tolerance && largest && s.lines[*largest].credit + difference > zero) {
    s.lines[*largest].credit += difference;
    return;
  }
  s.issues.push_back(std::string(kOrderTotalMismatch) + ":" + difference.to_string());
}

}  // namespace

std::expected<SuggestedBooking, IntegrationError> build_order_suggestion(
    db::Executor& ex, std::string_view company_id, const WebshopOrder& order,
    const WebshopBookingConfig& config) {
  SuggestedBooking s;
  // The date part of the timestamp; a text whose tenth byte cuts a character is kept whole.
  const std::string& created = order.created_at;
  s.date = created.size() <= 10 || is_continuation(created[10]) ? created : created.substr(0, 10);
  s.description = "Webshop order " + order.number + " \u2014 " +
                  order.customer.value_or("Onbekende klant");
  if (!config.bank_webshop_account_id) {
    s.issues = {"integrations.draft.issue.bank_webshop_missing"};
    return s;
  }
  const core::Decimal zero{0};
  if (!order.parts.empty()) {
    // VAT per rate, so that every rate lands in its own box of the return.
    s.lines.push_back(line(*config.bank_webshop_account_id, order.total, zero, "Order " + order.number));
    auto parts = add_part_lines(ex, company_id, config, order.parts, order.number, false, s);
    if (!parts) return std::unexpected(parts.error());
    if (parts->made) settle_difference(order, parts->largest, s);
    return s;
  }
  // Without a breakdown: an order that charged no tax is revenue at 0 %, on that rate's account
  // where one is configured.
  const bool taxed = order.tax > zero;
  const OptText& revenue_account_id = !taxed && order.tax.is_zero() && config.revenue_0_account_id
                                          ? config.revenue_0_account_id
                                          : config.default_revenue_account_id;
  if (!revenue_account_id) {
    s.issues = {"integrations.draft.issue.revenue_missing"};
    return s;
  }
  // Amounts come from the shop: a difference that does not fit leaves the revenue at the total,
  // and the draft then does not balance and cannot be confirmed as it stands.
  const core::Decimal revenue = order.total.checked_sub(order.tax).value_or(order.total);
  s.lines.push_back(line(*config.bank_webshop_account_id, order.total, zero, "Order " + order.number));
  s.lines.push_back(line(*revenue_account_id, zero, revenue, "Omzet order " + order.number));
  if (!taxed) return s;
  if (!config.vat_account_id) {
    // The lines it can make stay; the VAT it has no account for is shown, its rate unknown.
    s.issues = {"integrations.draft.issue.vat_account_missing"};
    s.vat_not_booked = std::vector<VatNotBooked>{{std::nullopt, order.tax}};
    return s;
  }
  s.lines.push_back(line(*config.vat_account_id, zero, order.tax, "BTW order " + order.number));
  return s;
}

std::expected<SuggestedBooking, IntegrationError> build_refund_suggestion(
    db::Executor& ex, std::string_view company_id, const std::vector<TaxPart>& refunded,
    std::string date, const std::string& number, const WebshopBookingConfig& config) {
  SuggestedBooking s;
  s.date = std::move(date);
  s.description = "Terugbetaling webshop order " + number;
  if (!config.bank_webshop_account_id) {
    s.issues = {"integrations.draft.issue.bank_webshop_missing"};
    return s;
  }
  core::Decimal total{0};
  for (const auto& part : refunded) total += part.net + part.tax;
  auto parts = add_part_lines(ex, company_id, config, refunded, number, true, s);
  if (!parts) return std::unexpected(parts.error());
  if (!parts->made) return s;
  for (auto& l : s.lines) l.description = "Terugbetaling: " + l.description;
  s.lines.push_back(line(*config.bank_webshop_account_id, core::Decimal{0}, total, s.description));
  return s;
}

SuggestedBooking reverse_suggestion(const SuggestedBooking& sale, std::string date,
                                   std::string description) {
  SuggestedBooking out;
  out.date = std::move(date);
  out.description = std::move(description);
  out.lines = sale.lines;
  for (auto& l : out.lines) std::swap(l.debit, l.credit);
  return out;
}

core::Decimal decimal_text(const nlohmann::ordered_json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return core::Decimal{0};
  auto d = core::Decimal::parse(it->get_ref<const std::string&>());
  return d ? *d : core::Decimal{0};
}

core::Decimal order_amount(const nlohmann::ordered_json& object, const char* name,
                           WebshopOrder& order) {
  auto it = object.find(name);
  if (it != object.end() && it->is_string())
    if (auto d = exact_decimal(it->get_ref<const std::string&>())) return *d;
  if (!order.unread_amount) order.unread_amount = name;
  return core::Decimal{0};
}

std::optional<std::string> cursor_time(std::optional<std::string_view> cursor) {
  if (!cursor || !cursor->starts_with(kCursorPrefix)) return std::nullopt;
  auto time = cursor->substr(kCursorPrefix.size());
  if (!parse_utc_seconds(time)) return std::nullopt;
  return std::string(time);
}

std::optional<std::int64_t> parse_utc_seconds(std::string_view timestamp) {
  std::string text(timestamp);
  // Shops that send GMT times leave the offset out.
  if (text.size() >= 19 && text.find_first_of("Zz+-", 19) == std::string::npos) text += "Z";
  auto t = core::parse_rfc3339(text);
  if (!t) return std::nullopt;
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count());
}

namespace {

// The cursor of a latest modification, or none when its time cannot be read back: a shop's time
// with an offset, or the minute of overlap, can leave the years 0000 to 9999.
std::optional<std::string> cursor_of(std::int64_t latest) {
  const std::int64_t from = latest - kOverlapSeconds;
  std::string time = core::to_utc(core::Instant{std::chrono::seconds(from)}).to_string();
  if (time.size() != 19) return std::nullopt;  // a year of more than four digits or a sign
  time[10] = 'T';
  time += 'Z';
  if (parse_utc_seconds(time) != from) return std::nullopt;
  return std::string(kCursorPrefix) + time;
}

}  // namespace

void ChangeCursor::see(std::string_view timestamp) {
  auto seconds = parse_utc_seconds(timestamp);
  if (seconds && (!latest_ || *seconds > *latest_) && cursor_of(*seconds)) latest_ = seconds;
}

std::optional<std::string> ChangeCursor::result(std::optional<std::string_view> previous) const {
  if (!latest_) {
    if (cursor_time(previous)) return std::string(*previous);
    return std::nullopt;
  }
  return cursor_of(*latest_);
}

}  // namespace korvanta::integrations::webshops
