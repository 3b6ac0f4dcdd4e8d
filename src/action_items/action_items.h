#pragma once
// The to-do list of a company's dashboard: eight read-only checks over its data, each finding
// one item with a severity, an i18n title with its parameters and the page where the work is
// done. Nothing is stored; every request computes the list afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::action_items {

// A title parameter: a whole number or a text.
struct TitleParam {
  std::string name;
  std::optional<std::int64_t> number;
  std::string text;
};

struct ActionItem {
  std::string type;
  std::string severity;  // "urgent", "attention" or "info"
  std::optional<std::int64_t> count;
  std::string title_key;
  std::vector<TitleParam> title_params;
  std::string action_url;
  bool expandable = false;
};

// The items of the company on `today`, in the order of the answer. A read that fails (logged
// naming it) is the error: the list never leaves out a check it could not make.
core::Result<std::vector<ActionItem>> build(db::Pool& ex, std::string_view company_id,
                                            core::Date today);

// The answer: {"items": [...], "total": n}.
std::string answer_json(const std::vector<ActionItem>& items);

}  // namespace korvanta::action_items
