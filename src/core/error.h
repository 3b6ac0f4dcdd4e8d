#pragma once
// The shared domain error: what repositories and services return instead of their result.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <expected>

#include "core/decimal.h"

namespace korvanta::core {

// The general error wrapped by DomainError::Internal: a message and a chain of causes,
// outermost first.
struct GeneralError {
  std::string message;
  std::vector<std::string> causes;

  std::string text(bool alternate = false) const;  // alternate appends ": cause" for each cause
  std::string debug() const;
};

class DomainError {
 public:
  struct NotFound { std::string entity, id; };
  struct AlreadyExists { std::string entity, id; };
  struct Validation { std::string text; };
  struct PeriodClosed { std::int32_t year; std::uint8_t period; };
  struct NotBalanced { Decimal debit, credit; };
  struct AuthFailed { std::string text; };
  struct AccessDenied { std::string text; };
  struct RateLimited { std::string text; };
  // code: SQLite's extended result code when the database refused the statement, else 0.
  struct Storage { std::string text; int code = 0; };
  struct Import { std::string text; };
  struct Export { std::string text; };
  struct Internal { GeneralError error; };

  using Variant = std::variant<NotFound, AlreadyExists, Validation, PeriodClosed, NotBalanced,
                               AuthFailed, AccessDenied, RateLimited, Storage, Import, Export,
                               Internal>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  DomainError(V&& v) : v_(std::forward<V>(v)) {}  // NOLINT: any variant converts

  static DomainError not_found(std::string entity, std::string id) {
    return NotFound{std::move(entity), std::move(id)};
  }
  static DomainError already_exists(std::string entity, std::string id) {
    return AlreadyExists{std::move(entity), std::move(id)};
  }
  static DomainError validation(std::string text) { return Validation{std::move(text)}; }
  static DomainError period_closed(std::int32_t year, std::uint8_t period) {
    return PeriodClosed{year, period};
  }
  static DomainError not_balanced(Decimal debit, Decimal credit) {
    return NotBalanced{debit, credit};
  }
  static DomainError auth_failed(std::string text) { return AuthFailed{std::move(text)}; }
  static DomainError access_denied(std::string text) { return AccessDenied{std::move(text)}; }
  static DomainError rate_limited(std::string text) { return RateLimited{std::move(text)}; }
  static DomainError storage(std::string text, int code = 0) {
    return Storage{std::move(text), code};
  }
  static DomainError import_error(std::string text) { return Import{std::move(text)}; }
  static DomainError export_error(std::string text) { return Export{std::move(text)}; }
  static DomainError internal(std::string message, std::vector<std::string> causes = {}) {
    return Internal{GeneralError{std::move(message), std::move(causes)}};
  }

  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  // The variant's name: "NotFound", "Validation", ...
  std::string_view kind_name() const;
  template <class V>
  const V* get_if() const { return std::get_if<V>(&v_); }
  template <class V>
  bool is() const { return std::holds_alternative<V>(v_); }

  // The display text ("Not found: account with id '1000'"); alternate adds Internal's causes.
  std::string text(bool alternate = false) const;
  // The debug form ("NotFound { entity: \"account\", id: \"1000\" }"); pretty puts each field
  // on its own line, indented by four blanks.
  std::string debug(bool pretty = false) const;

 private:
  Variant v_;
};

// A result that is dropped without a look is a failure that may be answered as done, so the
// compiler warns on every drop; one that truly does not matter is written out with (void) and a
// line that says why. Otherwise it is std::expected, and converts to and from it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, DomainError> {
 public:
  using Base = std::expected<T, DomainError>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}       // NOLINT: as std::expected converts
  Result(Base&& other) : Base(std::move(other)) {}  // NOLINT: as std::expected converts
};
using Status = Result<void>;

inline std::unexpected<DomainError> fail(DomainError e) { return std::unexpected(std::move(e)); }

DomainError validation_error(std::string_view text);

// Text debug value: double quotes with backslash escapes for '"', '\\' and control characters.
std::string debug_quote(std::string_view text);

}  // namespace korvanta::core

// Unwraps a Result into `var`, or returns its error from the enclosing function.
#define KORVANTA_TRY(var, expr)                                                 \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_.error())); \
  auto var = std::move(*var##_result_)

// Returns the error of a Status-like result from the enclosing function.
#define KORVANTA_CHECK(expr)                                             \
  do {                                                                   \
    auto korvanta_check_result_ = (expr);                                \
    if (!korvanta_check_result_)                                         \
      return std::unexpected(std::move(korvanta_check_result_.error())); \
  } while (0)
