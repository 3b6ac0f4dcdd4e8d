#pragma once
// Provider objects as the Mollie and Stripe stand-ins answer them, for the payment provider tests.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanta::integrations {

inline nlohmann::ordered_json mollie_payment(const std::string& id, const std::string& status,
                                             const std::string& amount,
                                             nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
  nlohmann::ordered_json p = {{"resource", "payment"}, {"id", id}, {"status", status},
                              {"amount", {{"value", amount}, {"currency", "EUR"}}},
                              {"description", "Bestelling " + id},
                              {"createdAt", "2025-03-04T10:00:00+00:00"}};
  if (status == "paid") p["paidAt"] = "2025-03-05T09:00:00+00:00";
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// A Stripe charge in euro cents, created at `created` (seconds since 1970).
inline nlohmann::ordered_json charge(const std::string& id, const std::string& status,
                                     std::int64_t created, std::int64_t amount) {
  return {{"id", id}, {"object", "charge"}, {"status", status}, {"created", created},
          {"amount", amount}, {"currency", "eur"}, {"description", "Order " + id}};
}

// A Stripe refund of a charge, in euro cents.
inline nlohmann::ordered_json stripe_refund(const std::string& id, const std::string& charge_id,
                                            const std::string& status, std::int64_t created,
                                            std::int64_t amount) {
  return {{"id", id}, {"object", "refund"}, {"charge", charge_id}, {"status", status},
          {"created", created}, {"amount", amount}, {"currency", "eur"}};
}

}  // namespace korvanta::integrations
