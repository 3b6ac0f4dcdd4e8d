/*
 * Spells the side of a bank line as text and hashes the fields that identify a line.
 */
#include "bank/statement.h"

#include "core/encoding.h"

namespace korvanta::bank {

std::string_view side_text(CreditDebit side) {
  return side == CreditDebit::Debit ? "Debit" : "Credit";
}

std::string dedup_hash(std::string_view company_id, std::string_view date,
                       std::string_view amount, std::string_view side,
                       std::string_view description) {
  std::string joined;
  // The 4 is for the separators: five fields need four bars.
  joined.reserve(company_id.size() + date.size() + amount.size() + side.size() +
                 description.size() + 4);
  // Field order and separators are part of the hash, so changing either stops new hashes from
  // matching stored ones. An empty field still keeps its bars.
  joined.append(company_id).append("|").append(date).append("|").append(amount).append("|");
  joined.append(side).append("|").append(description);
  return core::sha256_hex(joined);
}

}  // namespace korvanta::bank
