// Golden rows of the user, API-key, single-sign-on, company and group request records.

#include "users/user_records.h"
#include "companies/company_records.h"
#include "demo/records.h"
#include "groups/group_records.h"
#include "oauth/records.h"
#include "queries/request_catalogue_test.h"

namespace korvanta::queries::golden {
namespace {

using namespace users;
using namespace companies;
using namespace demo;

// Each row pairs a lookup name and a describe function with the exact text expected: record name,
// field count, then each field in order as name, type and mode. [s] is a list of strings, and a
// def mode carries its default. Among the modes, opt takes null but still claims its place in a
// positional array, while tail and def fields may be left off at the end. So CreateApiKeyBody,
// whose user_id is opt, needs three elements, and InviteClientBody, whose group_ids is tail, needs
// three of its four. Adding, reordering or retyping a field changes this text.
const DescriptionRow kDescriptions[] = {
    {"CreateUserBody", json::describe<CreateUserBody>,
     "CreateUserBody 5 | username s req | password s req | display_name s req"
     " | companies [s] tail | groups [s] def []"},
    {"CreateApiKeyBody", json::describe<CreateApiKeyBody>,
     "CreateApiKeyBody 3 | name s req | company_id s req | user_id s opt"},
    {"ChangePasswordBody", json::describe<ChangePasswordBody>,
     "ChangePasswordBody 2 | user_id s req | new_password s req"},
    {"SetCompaniesBody", json::describe<SetCompaniesBody>,
     "SetCompaniesBody 2 | user_id s req | companies [s] req"},
    {"ResetPasswordTokenBody", json::describe<ResetPasswordTokenBody>,
     "ResetPasswordTokenBody 2 | token s req | new_password s req"},
    {"AcceptInviteBody", json::describe<AcceptInviteBody>,
     "AcceptInviteBody 2 | token s req | password s req"},
    {"ForgotPasswordBody", json::describe<ForgotPasswordBody>,
     "ForgotPasswordBody 1 | email s req"},
    {"ChangeOwnPasswordBody", json::describe<ChangeOwnPasswordBody>,
     "ChangeOwnPasswordBody 2 | current_password s req | new_password s req"},
    {"ChangeLocaleBody", json::describe<ChangeLocaleBody>, "ChangeLocaleBody 1 | locale s req"},
    {"UpdateUserBody", json::describe<UpdateUserBody>,
     "UpdateUserBody 4 | id s req | display_name s opt | active bool opt | email s opt"},
    {"SetUserGroupsBody", json::describe<SetUserGroupsBody>,
     R"(SetUserGroupsBody 3 | user_id s req | company_id s def "default" | groups [s] req)"},
    {"AdminResetPasswordBody", json::describe<AdminResetPasswordBody>,
     "AdminResetPasswordBody 1 | user_id s req"},
    {"InviteClientBody", json::describe<InviteClientBody>,
     "InviteClientBody 4 | company_id s req | email s req | display_name s req"
     " | group_ids [s] tail"},
    {"SaveProviderBody", json::describe<oauth::SaveProviderBody>,
     "SaveProviderBody 9 | id s req | name s req | enabled bool req | issuer_url s req"
     " | client_id s req | client_secret s req | scopes s opt | auto_create_users bool opt"
     " | default_role s opt"},
    {"CreateCompanyBody", json::describe<CreateCompanyBody>,
     "CreateCompanyBody 2 | id s req | name s req"},
    {"UpdateCompanyBody", json::describe<UpdateCompanyBody>,
     "UpdateCompanyBody 8 | name s opt | tax_ident s opt | tax_registration_country s opt"
     " | street s opt | city s opt | postal_code s opt | country s opt | kvk_number s opt"},
    {"WorkflowBody", json::describe<WorkflowBody>, "WorkflowBody 2 | status s req | note s opt"},
    {"SeedBody", json::describe<SeedBody>,
     "SeedBody 2 | company_id s opt | wipe_existing bool def false"},
    {"groups_CreatePayload", json::describe<groups::CreatePayload>,
     "CreatePayload 4 | company_id s tail | name s req | description s tail"
     " | permissions [s] def []"},
    {"groups_UpdatePayload", json::describe<groups::UpdatePayload>,
     "UpdatePayload 4 | id s req | company_id s tail | name s tail | description s tail"},
    {"groups_IdPayload", json::describe<groups::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
    {"SetPermissionsPayload", json::describe<groups::SetPermissionsPayload>,
     "SetPermissionsPayload 3 | company_id s tail | group_id s req | permissions [s] req"},
    {"UserGroupPayload", json::describe<groups::UserGroupPayload>,
     "UserGroupPayload 3 | company_id s tail | group_id s req | user_id s req"},
};

// Rows stand in the same order and under the same names as the descriptions. The first number
// counts the elements up to and including the last req or opt field, and the second is that
// field's index. The JSON is the record made from only that many leading elements, and is empty
// when no field trails. For SeedBody [null,true] the count is 1, so true is cut off and
// wipe_existing falls back to false. A closing 1, as for UserGroupPayload, is the index of the
// first req field when a tail field stands before it.
const ArrayRow kArrays[] = {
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
    {"SaveProviderBody", read_as<oauth::SaveProviderBody>,
     R"(["sso","SSO",true,"https://id.example","c","s",null,null,null])", 9, 8, ""},
    {"CreateCompanyBody", read_as<CreateCompanyBody>, R"(["acme","Acme BV"])", 2, 1, ""},
    {"UpdateCompanyBody", read_as<UpdateCompanyBody>,
     R"(["Acme",null,null,null,null,null,null,"123"])", 8, 7, ""},
    {"WorkflowBody", read_as<WorkflowBody>, R"(["intake",null])", 2, 1, ""},
    {"SeedBody", read_as<SeedBody>, R"([null,true])", 1, 0,
     R"({"company_id":null,"wipe_existing":false})"},
    {"groups_CreatePayload", read_as<groups::CreatePayload>,
     R"([null,"Boekhouders",null,["booking.create"]])", 2, 1,
     R"({"company_id":null,"name":"Boekhouders","description":null,"permissions":[]})", 1},
    {"groups_UpdatePayload", read_as<groups::UpdatePayload>, R"(["g1","acme","n","d"])", 1, 0,
     R"({"id":"g1","company_id":null,"name":null,"description":null})"},
    {"groups_IdPayload", read_as<groups::IdPayload>, R"(["g1","acme"])", 1, 0,
     R"({"id":"g1","company_id":null})"},
    {"SetPermissionsPayload", read_as<groups::SetPermissionsPayload>, R"([null,"g1",[]])", 3, 2, "",
     1},
    {"UserGroupPayload", read_as<groups::UserGroupPayload>, R"([null,"g1","u1"])", 3, 2, "", 1},
};

}  // namespace
}  // namespace korvanta::queries::golden

// Hands both tables to the shared golden checks under the family name Users. The tables are const
// and sit in an unnamed namespace, so they are private to this translation unit and the sibling
// catalogue files can use the same two table names; the family name is what tells them apart. A
// new user, company, demo or group record needs a row in both tables, since a description alone
// pins the field list but not how a shortened array is filled.
KORVANTA_GOLDEN_FAMILY(Users, kDescriptions, kArrays)
