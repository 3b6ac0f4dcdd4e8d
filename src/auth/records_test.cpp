#include "auth/records.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace korvanta::auth {
namespace {

// Each request record as its table declares it: members in order, kinds and presence.
TEST(AuthRecords, RequestRecordsMatchTheirTables) {
  const std::pair<std::string, std::string> rows[] = {
      {json::describe<LoginRequest>(),
       "struct LoginRequest with 2 elements\n  username: a string, required\n"
       "  password: a string, required"},
      {json::describe<TotpLoginBody>(),
       "struct TotpLoginBody with 2 elements\n  session_id: a string, required\n"
       "  code: a string, required"},
      {json::describe<TotpVerifyBody>(),
       "struct TotpVerifyBody with 1 element\n  code: a string, required"},
      {json::describe<TotpDisableBody>(),
       "struct TotpDisableBody with 1 element\n  password: a string, required"},
      // Both optional: a first enrolment sends {}; re-enrolment confirms with one of them.
      {json::describe<TotpSetupBody>(),
       "struct TotpSetupBody with 2 elements\n  code: optional a string, optional, may be left "
       "off\n  password: optional a string, optional, may be left off"},
      {json::describe<SetupBody>(),
       "struct SetupBody with 3 elements\n  username: a string, required\n"
       "  password: a string, required\n"
       "  display_name: optional a string, optional, may be left off"},
  };
  for (const auto& [described, table] : rows) EXPECT_EQ(described, table);
}

}  // namespace
}  // namespace korvanta::auth
