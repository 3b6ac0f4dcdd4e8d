/*
 * Nets a company's profit-and-loss lines of one fiscal period, lays them out as fixed-width Dutch
 * text and mails the result. deliver_monthly_pl drives the steps in order: monthly_recipient,
 * monthly_pl_figures, monthly_pl_text, then the send; a failing step ends the run. Amounts stay
 * Decimal until the text is written, where format_amount_nl cuts them to two decimals. Column
 * widths count code points, so accented descriptions stay aligned.
 */
#include "email/monthly_pl.h"

#include <map>

#include <fmt/format.h>

#include "core/text.h"
#include "db/settings_store.h"
#include "email/repository.h"
#include "perf/perf.h"
#include "smtp/send_email.h"

namespace korvanta::email {

namespace {

// The columns add up to 2 + 8 + 2 + 40 + 2, which puts the euro sign in the 55th; total_line
// reaches the same column with 2 + 50 + 2, so the widths of both must change together.
std::string pl_line(const PlLine& line) {
  return fmt::format("  {}  {}  € {}\n", pad_right(line.account_id, 8),
                     pad_right(shorten_description(line.description), 40),
                     pad_left(format_amount_nl(line.amount), 12));
}

std::string total_line(std::string_view label, const core::Decimal& total) {
  return fmt::format("  {}  € {}\n", pad_right(label, 50), pad_left(format_amount_nl(total), 12));
}

}  // namespace

std::string format_amount_nl(const core::Decimal& value) {
  // "1234567,89" or "-1234,50": group the whole part only.
  const std::string plain = perf::format_decimal_comma(value);
  const bool negative = plain.starts_with('-');
  // The sign comes off before grouping because it would count as a digit: "-123,00" would turn
  // into "-.123,00".
  const std::string_view digits = std::string_view(plain).substr(negative ? 1 : 0);
  const std::size_t comma = digits.find(',');
  const std::string_view whole = digits.substr(0, comma);
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A dot goes in where the number of digits still to come is a multiple of three: for 1234567
    // before index 1 (6 left) and index 4 (3 left), giving 1.234.567.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
    out += whole[i];
  }
  // Relies on plain holding a comma: with comma at npos this substr would throw std::out_of_range.
  out += digits.substr(comma);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    // One round takes a lead byte and then its continuation bytes (10xxxxxx), so a character is
    // not split: for "éa" and count 1 the prefix is two bytes long.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::string shorten_description(std::string_view text) {
  if (core::utf8_length(text) <= 40) return std::string(text);
  return std::string(utf8_prefix(text, 39)) + "…";
}

std::string pad_right(std::string_view text, std::size_t width) {
  const std::size_t n = core::utf8_length(text);
  // The comparison guards the subtraction: width - n is unsigned and would wrap to a huge count
  // for a text longer than width.
  return std::string(text) + std::string(n < width ? width - n : 0, ' ');
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t n = core::utf8_length(text);
  return std::string(n < width ? width - n : 0, ' ') + std::string(text);
}

// Prints the totals and the result as pl holds them and sums nothing again. Each amount is cut on
// its own, so two lines of 1.006 print as 1,00 each above a total of 2,01.
std::pair<std::string, std::string> monthly_pl_text(const MonthlyPl& pl,
                                                    std::string_view company_name) {
  const std::string_view month = dutch_month_name(pl.month);
  std::string subject = fmt::format("Winst & Verlies {} {} — {}", month, pl.year, company_name);
  std::string body = "Beste,\n\n";
  body += fmt::format("Hierbij de Winst & Verliesrekening voor {} {}.\n\n", month, pl.year);
  body += "OPBRENGSTEN\n-----------\n";
  for (const auto& line : pl.revenue_lines) body += pl_line(line);
  body += total_line("Totaal opbrengsten", pl.total_revenue);
  body += "\nKOSTEN\n------\n";
  for (const auto& line : pl.cost_lines) body += pl_line(line);
  body += total_line("Totaal kosten", pl.total_costs);
  body += "\n";
  // Only the verdict is padded, after "RESULTAAT ": the euro sign stands two columns left of
  // those of the lines above.
  body += fmt::format("RESULTAAT {}  € {}\n",
                      pad_right(pl.result.is_negative() ? "(verlies)" : "(winst)", 40),
                      pad_left(format_amount_nl(pl.result), 12));
  body += "\n\nAutomatisch verzonden door Korvanta.\n";
  return {std::move(subject), std::move(body)};
}

core::Result<MonthlyPl> monthly_pl_figures(db::Executor& ex, std::string_view company_id,
                                           std::int32_t year, unsigned month) {
  if (month < 1 || month > 12)
    return core::fail(core::DomainError::validation(fmt::format("error.invalid_month|month={}", month)));
  struct Account {
    std::string description;
    core::Decimal debit, credit;
  };
  // Ordered by the ids' bytes, which is the order of the statement's lines.
  std::map<std::string, Account, std::less<>> accounts;
  // The callback can only answer a bool, so a failed addition is carried out of it here and
  // returned once the read has ended.
  std::optional<core::DomainError> overflow;
  KORVANTA_CHECK(storage::each_month_pl_line(
      ex, company_id, year, month, [&](const storage::MonthPlLine& line) {
        auto it = accounts.find(line.account_id);
        if (it == accounts.end())
          it = accounts.emplace(line.account_id, Account{line.description, {}, {}}).first;
        const core::Decimal amount = perf::parse_decimal_or_zero(line.amount);
        const std::string_view side = line.debit_credit;
        core::Status added;
        if (side == "Debit") added = perf::add_to(it->second.debit, amount);
        else if (side == "Credit") added = perf::add_to(it->second.credit, amount);
        if (!added) {
          overflow = std::move(added.error());
          return false;
        }
        return true;
      }));
  if (overflow) return core::fail(std::move(*overflow));

  MonthlyPl pl;
  pl.company_id = std::string(company_id);
  pl.year = year;
  pl.month = static_cast<std::uint8_t>(month);
  for (auto& [id, acc] : accounts) {
    // Credit minus debit decides the section, whatever the account is normally used for: credit
    // 100 and debit 30 give revenue 70, credit 10 and debit 30 give a cost of 20. An account that
    // nets to zero gets no line.
    KORVANTA_TRY(net, perf::difference(acc.credit, acc.debit));
    if (net.is_zero()) continue;
    if (net.is_negative()) {
      KORVANTA_CHECK(perf::add_to(pl.total_costs, net.abs()));
      pl.cost_lines.push_back({id, std::move(acc.description), net.abs()});
    } else {
      KORVANTA_CHECK(perf::add_to(pl.total_revenue, net));
      pl.revenue_lines.push_back({id, std::move(acc.description), net});
    }
  }
  // Costs were added up as positive amounts, hence the subtraction: revenue 5000.00 and costs
  // 5250.75 give -250.75, a loss.
  KORVANTA_TRY(result, perf::difference(pl.total_revenue, pl.total_costs));
  pl.result = result;
  return pl;
}

std::optional<std::string> monthly_recipient(const db::Pool& pool, std::string_view company_id,
                                             std::optional<std::string_view> to) {
  // Tested before `to`, so the pseudo-company gets no recipient even when an address is passed in.
  if (is_pseudo_company_system(company_id)) return std::nullopt;
  if (to && !to->empty()) return std::string(*to);
  // The company's own address, else the one saved for every company under default.
  std::string configured = db::get_setting(pool, company_id, "accountant_email", "");
  if (configured.empty()) return std::nullopt;
  return configured;
}

core::Result<std::string> deliver_monthly_pl(
    db::Pool& pool, const master_key::Key& key, std::string_view company_id,
    std::int32_t year, unsigned month, std::optional<std::string_view> to) {
  // The recipient is settled before the figures are read, so a company without an address fails
  // early, and that error wins over an invalid month.
  auto recipient = monthly_recipient(pool, company_id, to);
  if (!recipient) return core::fail(core::DomainError::internal(std::string(kNoAccountantEmail)));
  const std::string company_name = db::get_setting(pool, company_id, "company_name", company_id);
  KORVANTA_TRY(figures, monthly_pl_figures(pool, company_id, year, month));
  auto [subject, body] = monthly_pl_text(figures, company_name);
  KORVANTA_CHECK(smtp::send_email(pool, key, *recipient, subject, body));
  return *recipient;
}

}  // namespace korvanta::email
