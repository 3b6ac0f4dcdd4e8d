/*
 * Defines the bodies that the sign-in, second-factor and first-setup routes read and answer, as
 * plain structs with no logic. Each struct is bound to its JSON member names by a json::schema
 * specialisation further down, so a member added to a struct needs an entry there too. Some
 * records also have a record_note, prose for the route reference that describes how the routes
 * behave. A sign-in either ends with SignedIn or goes on through SecondFactorRequired and
 * TotpLoginBody to TotpSignedIn.
 */
#pragma once
// The request and answer records of the sign-in routes.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::auth {

// Requests. Passwords and codes are used exactly as sent (not trimmed).
struct LoginRequest {
  std::string username, password;
};
// The session is named in the body here, unlike in the other second-factor requests. The code is a
// string so that leading zeros survive: "012345" as a number would become 12345.
struct TotpLoginBody {
  std::string session_id, code;
};
struct TotpVerifyBody {
  std::string code;
};
// Takes the password alone; there is no member for a code.
struct TotpDisableBody {
  std::string password;
};
// Enrolment of a user whose second factor is already on must be confirmed with a current code
// of the old secret or the password; a first enrolment sends an empty object.
struct TotpSetupBody {
  // An absent member is nullopt, which differs from an empty string that was sent.
  std::optional<std::string> code, password;
};
struct SetupBody {
  std::string username, password;
  // Stays nullopt when the body leaves it off, so a handler can tell that from a name sent as "".
  std::optional<std::string> display_name;
};

// Answers.
struct UserGroupItem {
  // Names the company of each group, where the groups lists of the summaries below are plain
  // strings.
  std::string id, name, company_id;
};
struct UserSummary {
  std::string id, username, display_name;
  std::vector<std::string> groups, companies;
  std::string locale;
};
// Shares session_id with SecondFactorRequired, so a client must look at status to tell a finished
// sign-in ("ok") from one that still needs a code ("requires_2fa").
struct SignedIn {
  std::string status = "ok";
  std::string session_id;
  UserSummary user;
};
// Has no user member: the user's names, groups and companies come only with TotpSignedIn, after
// the code is accepted.
struct SecondFactorRequired {
  std::string status = "requires_2fa";
  std::string session_id;
  std::string message = "TOTP verification required";
};
// UserSummary without locale. A member added to one of the two does not appear in the other.
struct TotpUserSummary {
  std::string id, username, display_name;
  std::vector<std::string> groups, companies;
};
struct TotpSignedIn {
  std::string status = "ok";
  std::string session_id;
  TotpUserSummary user;
};
// Lays the user out flat, with user_id in place of id and no companies, so it cannot stand in for
// a UserSummary.
struct SessionInfo {
  bool valid = true;
  std::string user_id, username, display_name;
  std::vector<std::string> groups;
  std::string locale;
};
struct StatusAnswer {
  std::string status = "ok";
};
// A handler has to set message; left alone it is an empty string.
struct StatusMessage {
  std::string status = "ok";
  std::string message;
};
// False unless a handler sets it, so a forgotten assignment reads as "no setup needed".
struct NeedsSetupAnswer {
  bool needs_setup = false;
};
struct ModeAnswer {
  std::string mode;
};
// Its status is "created", not the "ok" of the other success answers; a client comparing the text
// must allow for both.
struct SetupAnswer {
  std::string status = "created";
  std::string username;
};
// Carries the new secret in plain text, so keep this answer out of logs. It does not switch the
// second factor on; a code sent to the verify route does.
struct TotpSetupAnswer {
  std::string status = "ok";
  std::string secret, qr_uri, qr_image;
  std::string message = "Scan the QR code with your authenticator app and enter the code to activate 2FA.";
};

}  // namespace korvanta::auth

namespace korvanta {
// clang-format off
template <> inline constexpr auto json::schema<auth::LoginRequest> = json::record("LoginRequest",
    json::req(&auth::LoginRequest::username, "username"),
    json::req(&auth::LoginRequest::password, "password"));
// records_test.cpp compares the description of each request table word for word, so changing a
// name, the order or the presence of a member here means changing the expected text there.
template <> inline constexpr auto json::schema<auth::TotpLoginBody> = json::record("TotpLoginBody",
    json::req(&auth::TotpLoginBody::session_id, "session_id"),
    json::req(&auth::TotpLoginBody::code, "code"));
template <> inline constexpr auto json::schema<auth::TotpVerifyBody> = json::record("TotpVerifyBody",
    json::req(&auth::TotpVerifyBody::code, "code"));
template <> inline constexpr auto json::schema<auth::TotpDisableBody> = json::record("TotpDisableBody",
    json::req(&auth::TotpDisableBody::password, "password"));
// opt_tail lets both members be missing, so `{}` is a valid body. Made required, they would shut
// out a first enrolment, which sends just that.
template <> inline constexpr auto json::schema<auth::TotpSetupBody> = json::record("TotpSetupBody",
    json::opt_tail(&auth::TotpSetupBody::code, "code"),
    json::opt_tail(&auth::TotpSetupBody::password, "password"));
template <> inline constexpr auto json::schema<auth::SetupBody> = json::record("SetupBody",
    json::req(&auth::SetupBody::username, "username"),
    json::req(&auth::SetupBody::password, "password"),
    json::opt_tail(&auth::SetupBody::display_name, "display_name"));

// The answer tables from here on mark each member as required. None of these members is an
// optional, so a value the handler does not set goes out as its default from the struct.
template <> inline constexpr auto json::schema<auth::UserGroupItem> = json::record("UserGroupItem",
    json::req(&auth::UserGroupItem::id, "id"),
    json::req(&auth::UserGroupItem::name, "name"),
    json::req(&auth::UserGroupItem::company_id, "company_id"));
template <> inline constexpr auto json::schema<auth::UserSummary> = json::record("UserSummary",
    json::req(&auth::UserSummary::id, "id"),
    json::req(&auth::UserSummary::username, "username"),
    json::req(&auth::UserSummary::display_name, "display_name"),
    json::req(&auth::UserSummary::groups, "groups"),
    json::req(&auth::UserSummary::companies, "companies"),
    json::req(&auth::UserSummary::locale, "locale"));
// user is a record itself and goes by the UserSummary table. Keep that table above this one: C++
// wants a specialisation declared before the first use that would instantiate the general
// template.
template <> inline constexpr auto json::schema<auth::SignedIn> = json::record("SignedIn",
    json::req(&auth::SignedIn::status, "status"),
    json::req(&auth::SignedIn::session_id, "session_id"),
    json::req(&auth::SignedIn::user, "user"));
template <> inline constexpr auto json::schema<auth::SecondFactorRequired> =
    json::record("SecondFactorRequired",
    json::req(&auth::SecondFactorRequired::status, "status"),
    json::req(&auth::SecondFactorRequired::session_id, "session_id"),
    json::req(&auth::SecondFactorRequired::message, "message"));
template <> inline constexpr auto json::schema<auth::TotpUserSummary> = json::record("TotpUserSummary",
    json::req(&auth::TotpUserSummary::id, "id"),
    json::req(&auth::TotpUserSummary::username, "username"),
    json::req(&auth::TotpUserSummary::display_name, "display_name"),
    json::req(&auth::TotpUserSummary::groups, "groups"),
    json::req(&auth::TotpUserSummary::companies, "companies"));
// Uses the same member names as SignedIn, so a client can read both alike, except for user.locale,
// which is missing here.
template <> inline constexpr auto json::schema<auth::TotpSignedIn> = json::record("TotpSignedIn",
    json::req(&auth::TotpSignedIn::status, "status"),
    json::req(&auth::TotpSignedIn::session_id, "session_id"),
    json::req(&auth::TotpSignedIn::user, "user"));
template <> inline constexpr auto json::schema<auth::SessionInfo> = json::record("SessionInfo",
    json::req(&auth::SessionInfo::valid, "valid"),
    json::req(&auth::SessionInfo::user_id, "user_id"),
    json::req(&auth::SessionInfo::username, "username"),
    json::req(&auth::SessionInfo::display_name, "display_name"),
    json::req(&auth::SessionInfo::groups, "groups"),
    json::req(&auth::SessionInfo::locale, "locale"));
template <> inline constexpr auto json::schema<auth::StatusAnswer> = json::record("StatusAnswer",
    json::req(&auth::StatusAnswer::status, "status"));
template <> inline constexpr auto json::schema<auth::StatusMessage> = json::record("StatusMessage",
    json::req(&auth::StatusMessage::status, "status"),
    json::req(&auth::StatusMessage::message, "message"));
template <> inline constexpr auto json::schema<auth::NeedsSetupAnswer> = json::record("NeedsSetupAnswer",
    json::req(&auth::NeedsSetupAnswer::needs_setup, "needs_setup"));
template <> inline constexpr auto json::schema<auth::ModeAnswer> = json::record("ModeAnswer",
    json::req(&auth::ModeAnswer::mode, "mode"));
template <> inline constexpr auto json::schema<auth::SetupAnswer> = json::record("SetupAnswer",
    json::req(&auth::SetupAnswer::status, "status"),
    json::req(&auth::SetupAnswer::username, "username"));
template <> inline constexpr auto json::schema<auth::TotpSetupAnswer> = json::record("TotpSetupAnswer",
    json::req(&auth::TotpSetupAnswer::status, "status"),
    json::req(&auth::TotpSetupAnswer::secret, "secret"),
    json::req(&auth::TotpSetupAnswer::qr_uri, "qr_uri"),
    json::req(&auth::TotpSetupAnswer::qr_image, "qr_image"),
    json::req(&auth::TotpSetupAnswer::message, "message"));
// clang-format on

// When the members that the readers take as optional are needed, and what a sign-in's answers
// lead to: the route reference prints these beside the records.
template <> inline constexpr std::string_view routes::record_note<auth::TotpSetupBody> =
    "While the caller's second factor is off (a first enrolment, or one not yet switched on "
    "with `POST /api/v1/auth/totp/verify`) the body is `{}` and both members are ignored. While "
    "it is on, a new secret must be confirmed with `code`, a current code of the old secret "
    "(spent once accepted), or `password`, the caller's password: with neither the route answers "
    "401 `error.auth.totp_reauth_required`; when neither is right, 401 "
    "`error.auth.wrong_password` (a password was sent) or `error.auth.invalid_totp`, and the "
    "failure counts toward the account lock.";
// Adjacent literals are joined with nothing between them, so each piece needs its own trailing
// space. The text quotes status values and routes by hand and must be changed together with them.
template <> inline constexpr std::string_view routes::record_note<auth::SecondFactorRequired> =
    "The answer of `POST /api/v1/auth/login` for a user whose second factor is on (status "
    "`requires_2fa`): `session_id` names a session that every other route refuses with a bare "
    "401 until `POST /api/v1/auth/totp/login` accepts a code for it. `SignedIn` is the answer "
    "without a second factor (status `ok`).";
// Neither the six digits nor the 1024-byte limit is part of the record's table, which asks only
// for two strings.
template <> inline constexpr std::string_view routes::record_note<auth::TotpLoginBody> =
    "`session_id` as the sign-in's `SecondFactorRequired` answer gave it, `code` the six digits "
    "the authenticator app shows now. A body of more than 1024 bytes is refused with 413.";
}  // namespace korvanta
