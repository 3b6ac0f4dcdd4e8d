#pragma once
// The settings store: a text value per company and key in the settings table. A company's own
// row holds for it (even an empty text); without one, company "default"'s row holds; without
// that, the caller's default.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::db {

// The value that holds for the company. Never fails: a failed read counts as a missing row, so
// a caller cannot tell a missing setting from an unreachable database. Where falling back would
// weaken security, use get_setting_strict.
std::string get_setting(const Pool& pool, std::string_view company_id, std::string_view key,
                        std::string_view fallback);
// The same on a borrowed connection or inside an open transaction.
std::string get_setting(Executor& db, std::string_view company_id, std::string_view key,
                        std::string_view fallback);

// The company's own row only, without company default's: for settings that must never reach
// another company (its mailbox: polled for a company without one of its own, default's mailbox
// would hand its mail to that company's queue). A missing row or a failed read gives fallback.
std::string get_own_setting(const Pool& pool, std::string_view company_id, std::string_view key,
                            std::string_view fallback);

// Several keys at once, in one statement, with the same precedence per key: the answer holds the
// values in the order of `keys`, `fallback` where neither row exists. Like get_setting it never
// fails; a failed read gives the fallback for every key.
std::vector<std::string> get_settings(Executor& db, std::string_view company_id,
                                      std::initializer_list<std::string_view> keys,
                                      std::string_view fallback);
std::vector<std::string> get_settings(const Pool& pool, std::string_view company_id,
                                      std::initializer_list<std::string_view> keys,
                                      std::string_view fallback);

// The same rule of precedence, but a failed read is a Storage error instead of a fallback.
core::Result<std::string> get_setting_strict(const Pool& pool, std::string_view company_id,
                                             std::string_view key, std::string_view fallback);
// The same on a borrowed connection or inside an open transaction.
core::Result<std::string> get_setting_strict(Executor& db, std::string_view company_id,
                                             std::string_view key, std::string_view fallback);

// Stores the company's value (and description) for the key, replacing any row there was.
core::Status set_setting(Executor& db, std::string_view company_id, std::string_view key,
                         std::string_view value,
                         std::optional<std::string_view> description = std::nullopt);
core::Status set_setting(const Pool& pool, std::string_view company_id, std::string_view key,
                         std::string_view value,
                         std::optional<std::string_view> description = std::nullopt);

// Stores the value only when the company has no row for the key; answers whether it did.
core::Result<bool> insert_setting_if_missing(const Pool& pool, std::string_view company_id,
                                             std::string_view key, std::string_view value,
                                             std::optional<std::string_view> description =
                                                 std::nullopt);
// The same inside an open transaction.
core::Result<bool> insert_setting_if_missing(Executor& db, std::string_view company_id,
                                             std::string_view key, std::string_view value,
                                             std::optional<std::string_view> description =
                                                 std::nullopt);

}  // namespace korvanta::db
