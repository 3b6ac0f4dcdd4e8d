// Golden rows of the request records of this area: their declarations and array forms.

#include "users/user_records.h"
#include "testing/record_golden.h"

namespace korvanta::users {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each row sets a record's name and its describe function beside the expected text: the name, the
// number of fields, then the fields in declared order with type and mode. For UpdateUserBody that
// is 4, for id, display_name, active and email. Order counts as much as names, because the array
// forms below give values by position; adding, moving or retyping a field, or changing its
// default, means changing its row here too.
const DescriptionRow kGoldenDescriptions[] = {
    {"CreateUserBody", ::korvanta::json::describe<CreateUserBody>,
     "CreateUserBody 5 | username s req | password s req | display_name s req"
     " | companies [s] tail | groups [s] def []"},
    {"CreateApiKeyBody", ::korvanta::json::describe<CreateApiKeyBody>,
     "CreateApiKeyBody 3 | name s req | company_id s req | user_id s opt"},
    {"ChangePasswordBody", ::korvanta::json::describe<ChangePasswordBody>,
     "ChangePasswordBody 2 | user_id s req | new_password s req"},
    {"SetCompaniesBody", ::korvanta::json::describe<SetCompaniesBody>,
     "SetCompaniesBody 2 | user_id s req | companies [s] req"},
    {"ResetPasswordTokenBody", ::korvanta::json::describe<ResetPasswordTokenBody>,
     "ResetPasswordTokenBody 2 | token s req | new_password s req"},
    {"AcceptInviteBody", ::korvanta::json::describe<AcceptInviteBody>,
     "AcceptInviteBody 2 | token s req | password s req"},
    {"ForgotPasswordBody", ::korvanta::json::describe<ForgotPasswordBody>,
     "ForgotPasswordBody 1 | email s req"},
    {"ChangeOwnPasswordBody", ::korvanta::json::describe<ChangeOwnPasswordBody>,
     "ChangeOwnPasswordBody 2 | current_password s req | new_password s req"},
    {"ChangeLocaleBody", ::korvanta::json::describe<ChangeLocaleBody>, "ChangeLocaleBody 1 | locale s req"},
    {"UpdateUserBody", ::korvanta::json::describe<UpdateUserBody>,
     "UpdateUserBody 4 | id s req | display_name s opt | active bool opt | email s opt"},
    {"SetUserGroupsBody", ::korvanta::json::describe<SetUserGroupsBody>,
     R"(SetUserGroupsBody 3 | user_id s req | company_id s def "default" | groups [s] req)"},
    {"AdminResetPasswordBody", ::korvanta::json::describe<AdminResetPasswordBody>,
     "AdminResetPasswordBody 1 | user_id s req"},
    {"InviteClientBody", ::korvanta::json::describe<InviteClientBody>,
     "InviteClientBody 4 | company_id s req | email s req | display_name s req"
     " | group_ids [s] tail"},
};

// Values stand in the order of the declared fields, and null holds the place of an optional one:
// ["u1",null,true,null] sets only active for UpdateUserBody. The first number equals the count of
// fields before the first tail field, or of all fields where there is none. CreateUserBody thus
// has 3 for an array of five values, and its expected JSON shows companies as null and groups as
// [], not the "acme" and "g1" of the array: a tail field and a defaulted one differ when left out.
const ArrayRow kGoldenArrays[] = {
    {"CreateUserBody", read_as<CreateUserBody>, R"(["piet","geheim","Piet",["acme"],["g1"]])", 3, 2,
     R"({"username":"piet","password":"geheim","display_name":"Piet","companies":null,)"
     R"("groups":[]})"},
    {"CreateApiKeyBody", read_as<CreateApiKeyBody>, R"(["ci","acme",null])", 3, 2, ""},
    {"ChangePasswordBody", read_as<ChangePasswordBody>, R"(["u1","nieuw"])", 2, 1, ""},
    {"SetCompaniesBody", read_as<SetCompaniesBody>, R"(["u1",["acme"]])", 2, 1, ""},
    {"ResetPasswordTokenBody", read_as<ResetPasswordTokenBody>, R"(["t","nieuw"])", 2, 1, ""},
    {"AcceptInviteBody", read_as<AcceptInviteBody>, R"(["t","geheim"])", 2, 1, ""},
    {"ForgotPasswordBody", read_as<ForgotPasswordBody>, R"(["a@example.nl"])", 1, 0, ""},
    {"ChangeOwnPasswordBody", read_as<ChangeOwnPasswordBody>, R"(["oud","nieuw"])", 2, 1, ""},
    {"ChangeLocaleBody", read_as<ChangeLocaleBody>, R"(["nl-NL"])", 1, 0, ""},
    {"UpdateUserBody", read_as<UpdateUserBody>, R"(["u1",null,true,null])", 4, 3, ""},
    {"SetUserGroupsBody", read_as<SetUserGroupsBody>, R"(["u1","acme",["g1"]])", 3, 2, ""},
    {"AdminResetPasswordBody", read_as<AdminResetPasswordBody>, R"(["u1"])", 1, 0, ""},
    {"InviteClientBody", read_as<InviteClientBody>, R"(["acme","k@example.nl","Klant",["g1"]])", 3,
     2, R"({"company_id":"acme","email":"k@example.nl","display_name":"Klant","group_ids":null})"},
};

}  // namespace

// Both tables list the same records in the same order, so a new request record needs a row in
// each. The line stands outside the unnamed namespace but in the same file, where the tables can
// still be named.
KORVANTA_GOLDEN_FAMILY(UsersRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::users
