#pragma once
// The request record of PUT /api/v1/yearend/:year/checklist/:step_key (the year and the step
// are path parameters), read within the common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::closing {

// Every member is optional; an absent one leaves the step's stored value.
struct ChecklistStepBody {
  std::optional<std::string> company_id;
  std::optional<bool> completed;
  std::optional<bool> marked_na;  // applied before completed
  std::optional<std::string> notes;
};

}  // namespace korvanta::closing

namespace korvanta {

template <>
inline constexpr auto json::schema<closing::ChecklistStepBody> = json::record(
    "ChecklistStepBody", json::opt(&closing::ChecklistStepBody::company_id, "company_id"),
    json::opt(&closing::ChecklistStepBody::completed, "completed"),
    json::opt(&closing::ChecklistStepBody::marked_na, "marked_na"),
    json::opt(&closing::ChecklistStepBody::notes, "notes"));

}  // namespace korvanta
