#pragma once
// The statements that carry out an approved company change.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::companies::storage {

// A member of an approved update that is set only when the change gives it; a given member
// without a value clears the column.
struct GivenText {
  bool given = false;
  std::optional<std::string> value;
};
struct CompanyChange {
  std::string name;  // empty keeps the name
  GivenText tax_ident, street, city, postal_code;
  std::optional<std::string> tax_registration_country, country;  // none keeps the value
};

core::Status insert_company_as_stored(db::Executor& ex, std::string_view id,
                                      std::string_view name);
core::Status update_company_as_stored(db::Executor& ex, std::string_view id,
                                      const CompanyChange& change);
core::Status set_company_kvk(db::Executor& ex, std::string_view id, std::string_view kvk);

}  // namespace korvanta::companies::storage
