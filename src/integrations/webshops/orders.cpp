#include "integrations/webshops/orders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/date.h"
#include "db/storage_text.h"
#include "integrations/booking_accounts.h"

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

}  // namespace

std::expected<SuggestedBooking, IntegrationError> build_order_suggestion(
    db::Executor& ex, std::string_view company_id, const WebshopOrder& order,
    const WebshopBookingConfig& config) {
  auto read_failed = [](const core::DomainError& e) {
    return std::unexpected(IntegrationError::storage(db::storage_text(e)));
  };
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
    for (const auto& part : order.parts) {
      const std::string rate = rate_text(part.rate);
      auto read = revenue_account(ex, company_id, config, part.rate);
      if (!read) return read_failed(read.error());
      const std::optional<std::string>& revenue = *read;
      if (!revenue) {
        s.lines.clear();
        s.issues = {"integrations.draft.issue.revenue_missing:" + rate};
        return s;
      }
      if (part.net != zero)
        s.lines.push_back(line(*revenue, zero, part.net,
                               "Omzet " + rate + "% order " + order.number));
      if (part.tax == zero) continue;
      auto code = sales_vat_code(ex, company_id, std::nullopt, part.rate);
      if (!code) return read_failed(code.error());
      const std::optional<SalesVat>& vat = *code;
      if (!vat) {
        s.lines.clear();
        s.issues = {"integrations.draft.issue.vat_code_missing:" + rate};
        return s;
      }
      s.lines.push_back(line(vat->payable_account_id, zero, part.tax,
                             "BTW " + rate + "% order " + order.number));
    }
    return s;
  }
  if (!config.default_revenue_account_id) {
    s.issues = {"integrations.draft.issue.revenue_missing"};
    return s;
  }
  const bool taxed = order.tax > zero;
  if (taxed && !config.vat_account_id) {
    s.issues = {"integrations.draft.issue.vat_account_missing"};
    return s;
  }
  // Amounts come from the shop: a difference that does not fit leaves the revenue at the total,
  // and the draft then does not balance and cannot be confirmed as it stands.
  const core::Decimal revenue = order.total.checked_sub(order.tax).value_or(order.total);
  s.lines.push_back(line(*config.bank_webshop_account_id, order.total, zero, "Order " + order.number));
  s.lines.push_back(
      line(*config.default_revenue_account_id, zero, revenue, "Omzet order " + order.number));
  if (taxed) s.lines.push_back(line(*config.vat_account_id, zero, order.tax, "BTW order " + order.number));
  return s;
}

SuggestedBooking reverse_suggestion(const SuggestedBooking& sale, std::string date,
                                   std::string description) {
  SuggestedBooking out{std::move(date), std::move(description), sale.lines, {}};
  for (auto& l : out.lines) std::swap(l.debit, l.credit);
  return out;
}

core::Decimal decimal_text(const nlohmann::ordered_json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return core::Decimal{0};
  auto d = core::Decimal::parse(it->get_ref<const std::string&>());
  return d ? *d : core::Decimal{0};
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
