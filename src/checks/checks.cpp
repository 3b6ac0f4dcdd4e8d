#include "checks/checks.h"

#include <exception>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "checks/booking_checks.h"
#include "core/log.h"
#include "core/text.h"
#include "db/settings_store.h"

namespace korvanta::checks {

const WarningParams::Value* WarningParams::find(std::string_view name) const {
  for (const auto& [n, v] : members_)
    if (n == name) return &v;
  return nullptr;
}

bool parse_flag(std::string_view text, bool fallback) {
  std::string t = core::ascii_lower(core::trim(text));
  if (t == "1" || t == "on" || t == "yes" || t == "true") return true;
  if (t == "0" || t == "no" || t == "off" || t == "false") return false;
  return fallback;
}

CheckFlags load_flags(db::Executor& ex, std::string_view company_id) {
  // One statement for the five flags; all are read even when the master switch is off.
  auto v = db::get_settings(ex, company_id,
                            {"checks_enabled", "checks_duplicate_invoice_enabled",
                             "checks_private_account_enabled",
                             "checks_vat_rate_consistency_enabled", "checks_outlier_amount_enabled"},
                            "true");
  CheckFlags f;
  f.enabled = parse_flag(v[0], true);
  f.duplicate_invoice = parse_flag(v[1], true);
  f.private_account = parse_flag(v[2], true);
  f.vat_rate_consistency = parse_flag(v[3], true);
  f.outlier_amount = parse_flag(v[4], true);
  return f;
}

std::vector<std::unique_ptr<Check>> enabled_checks(const CheckFlags& flags) {
  std::vector<std::unique_ptr<Check>> out;
  if (!flags.enabled) return out;
  if (flags.duplicate_invoice) out.push_back(std::make_unique<DuplicateInvoiceCheck>());
  if (flags.private_account) out.push_back(std::make_unique<PrivateAccountCheck>());
  if (flags.vat_rate_consistency) out.push_back(std::make_unique<VatRateConsistencyCheck>());
  if (flags.outlier_amount) out.push_back(std::make_unique<OutlierAmountCheck>());
  return out;
}

std::string_view side_text(Side side) { return side == Side::Debit ? "Debit" : "Credit"; }

std::vector<Warning> run_all(std::span<const std::unique_ptr<Check>> checks,
                             const CheckContext& ctx) {
  std::vector<Warning> all;
  for (const auto& check : checks) {
    // The booking is stored already; nothing a check does may fail its answer.
    try {
      auto found = check->run(ctx);
      all.insert(all.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    } catch (const std::exception& e) {
      core::logger("korvanta::checks")
          ->warn("Booking check {} skipped for transaction {}: {}", check->name(),
                 ctx.transaction.id, e.what());
    }
  }
  return all;
}

}  // namespace korvanta::checks

namespace korvanta::json {

void Kind<checks::WarningParams>::write(Writer& w, const checks::WarningParams& p) {
  w.begin_object();
  for (const auto& [name, value] : p.members()) {
    w.key(name);
    if (auto* s = std::get_if<std::string>(&value)) {
      w.string(*s);
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
      w.i64(*i);
    } else {
      w.begin_array();
      for (std::int64_t id : std::get<std::vector<std::int64_t>>(value)) w.i64(id);
      w.end_array();
    }
  }
  w.end_object();
}

bool Kind<checks::WarningParams>::read(Reader& r, checks::WarningParams& p) {
  nlohmann::ordered_json v;
  if (!r.read_free(v)) return false;
  if (!v.is_object()) return r.fail_data("invalid type: expected a JSON object");
  checks::WarningParams out;
  for (const auto& [name, value] : v.items()) {
    if (value.is_string()) {
      out.add(name, value.get<std::string>());
    } else if (value.is_number_integer()) {
      out.add(name, value.get<std::int64_t>());
    } else if (value.is_array()) {
      std::vector<std::int64_t> ids;
      for (const auto& e : value) {
        if (!e.is_number_integer()) return r.fail_data("invalid type: expected an integer");
        ids.push_back(e.get<std::int64_t>());
      }
      out.add(name, std::move(ids));
    } else {
      return r.fail_data("invalid type: expected a string, an integer or a list of integers");
    }
  }
  p = std::move(out);
  return true;
}

}  // namespace korvanta::json
