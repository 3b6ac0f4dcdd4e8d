#pragma once
// What the area's route tables share: their declarations (each table is kept in a file of its
// own so that none of them is heavy to compile), the two permissions most of their rows ask, and
// the company a query names.

#include <optional>
#include <string>

#include "annual_report/routes.h"
#include "http/router.h"
#include "routes/route.h"
#include "state/app_state.h"

namespace korvanta::annual_report {

inline constexpr routes::Permission kReads =
    routes::no_key("every member of the company reads its annual report");
inline constexpr routes::Permission kManage = routes::key("ledger.manage");

// The company of a query; none is company default.
inline std::string query_company(const std::optional<std::string>& company_id) {
  return company_id.value_or("default");
}

}  // namespace korvanta::annual_report
