#pragma once
// The settings of a trial-balance import proposal: the `config` part of the multipart request,
// read for that request only.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::journal {

struct ProposalConfig {
  std::int32_t fiscal_year = 0;
  std::optional<std::string> journal_id;           // blank: "MEMO"
  std::optional<std::string> tegen_rek_correctie;  // blank: "99997"
  std::optional<std::string> tegen_rek_vjp;        // blank: "99998"
  std::optional<std::string> date_correctie;       // none or empty: "{year}-01-01"
  std::optional<std::string> date_vjp;             // none or empty: "{year}-12-31"
  std::optional<std::uint64_t> correctie_col_override;
  std::optional<std::uint64_t> vjp_col_override;
  bool include_correctie = true;
  bool include_vjp = true;
  bool operator==(const ProposalConfig&) const = default;
};

}  // namespace korvanta::journal

namespace korvanta {
template <>
inline constexpr auto json::schema<journal::ProposalConfig> = json::record(
    "ProposalConfig", json::req(&journal::ProposalConfig::fiscal_year, "fiscal_year"),
    json::opt_tail(&journal::ProposalConfig::journal_id, "journal_id"),
    json::opt_tail(&journal::ProposalConfig::tegen_rek_correctie, "tegen_rek_correctie"),
    json::opt_tail(&journal::ProposalConfig::tegen_rek_vjp, "tegen_rek_vjp"),
    json::opt_tail(&journal::ProposalConfig::date_correctie, "date_correctie"),
    json::opt_tail(&journal::ProposalConfig::date_vjp, "date_vjp"),
    json::opt_tail(&journal::ProposalConfig::correctie_col_override, "correctie_col_override"),
    json::opt_tail(&journal::ProposalConfig::vjp_col_override, "vjp_col_override"),
    json::def(&journal::ProposalConfig::include_correctie, "include_correctie", true),
    json::def(&journal::ProposalConfig::include_vjp, "include_vjp", true));
}  // namespace korvanta
