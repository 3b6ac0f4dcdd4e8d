/*
 * Picks id, status and reference out of a provider's list items and keeps each item's whole text
 * beside them, passing over items that have no usable id.
 */
#include "integrations/item_collect.h"

#include <nlohmann/json.hpp>

#include "json/record.h"

namespace korvanta::integrations {

namespace {

// The member `name` when it is a JSON string, else none.
const std::string* text_member(const nlohmann::ordered_json& item, const char* name) {
  if (!item.is_object()) return nullptr;
  auto it = item.find(name);
  if (it == item.end() || !it->is_string()) return nullptr;
  // Points into the item, so it holds only as long as the item is alive and unchanged.
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::vector<ItemStatus> collect_item_statuses(std::vector<nlohmann::ordered_json> items) {
  std::vector<ItemStatus> out;
  out.reserve(items.size());
  for (auto& item : items) {
    const std::string* id = text_member(item, "id");
    if (!id) continue;
    const std::string* status = text_member(item, "status");
    // A status of another type counts as absent: {"id":"a1","status":5} is kept as a1 with
    // "unknown", whereas a numeric id drops the item above.
    out.push_back({*id, status ? *status : "unknown", json::compact_text(item)});
  }
  return out;
}

std::vector<ItemReference> collect_item_references(std::vector<nlohmann::ordered_json> items) {
  std::vector<ItemReference> out;
  out.reserve(items.size());
  for (auto& item : items) {
    const std::string* id = text_member(item, "id");
    if (!id) continue;
    const std::string* status = text_member(item, "status");
    const std::string* reference = text_member(item, "reference");
    out.push_back({*id, status ? *status : "unknown", reference ? *reference : std::string(),
                   json::compact_text(item)});
  }
  return out;
}

}  // namespace korvanta::integrations
