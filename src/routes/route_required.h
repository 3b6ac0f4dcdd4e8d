#pragma once
// Members that a record's reader takes with their default, but that the route itself refuses
// when they are left out or empty: with an i18n key of its own, a Validation error (400) answered
// after the company and key checks, not the reader's text/plain refusal. They are declared beside
// the record, so that the route reference lists them as required with the key they are refused
// with; routes::record_doc checks when it is compiled that each name is a member of the record.
//
//   template <>
//   inline constexpr auto routes::route_required<users::CreateUserBody> =
//       std::array{routes::RouteRequired{"groups", "error.user.groups_required"}};

#include <array>
#include <string_view>

namespace korvanta::routes {

struct RouteRequired {
  std::string_view member;   // its JSON name
  std::string_view refusal;  // the i18n key the route refuses it with
};

template <class T>
inline constexpr auto route_required = std::array<RouteRequired, 0>{};

// What the reference says of a record besides its members' presence: when a member that may be
// left out is needed after all (by the state of the caller's account, say). Declared beside the
// record, like route_required; empty for none.
template <class T>
inline constexpr std::string_view record_note{};

}  // namespace korvanta::routes
