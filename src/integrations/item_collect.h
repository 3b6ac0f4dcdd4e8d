#pragma once
// Turns the items of a provider's list page into (id, status, text) triples or
// (id, status, reference, text) quadruples, keeping their order.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace korvanta::integrations {

struct ItemStatus {
  std::string id;
  std::string status;  // "unknown" when the item has no text status
  std::string text;    // the item's compact JSON text
  bool operator==(const ItemStatus&) const = default;
};

struct ItemReference {
  std::string id;
  std::string status;
  std::string reference;  // empty when the item has no text reference
  std::string text;
  bool operator==(const ItemReference&) const = default;
};

// Items without a text `id` are left out; the items are consumed.
std::vector<ItemStatus> collect_item_statuses(std::vector<nlohmann::ordered_json> items);
std::vector<ItemReference> collect_item_references(std::vector<nlohmann::ordered_json> items);

}  // namespace korvanta::integrations
