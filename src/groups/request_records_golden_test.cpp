// Golden rows of the request records of this area: their declarations and array forms.

#include "groups/group_records.h"
#include "testing/record_golden.h"

namespace korvanta::groups {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each row pairs a record's describe function with the exact text expected of it. The number after
// the record name equals the fields that follow. Their order is also the order of the array form
// below: id comes first in UpdatePayload but company_id in CreatePayload, so moving a field
// changes its rows in both tables.
const DescriptionRow kGoldenDescriptions[] = {
    {"groups_CreatePayload", ::korvanta::json::describe<groups::CreatePayload>,
     "CreatePayload 4 | company_id s tail | name s req | description s tail"
     " | permissions [s] def []"},
    {"groups_UpdatePayload", ::korvanta::json::describe<groups::UpdatePayload>,
     "UpdatePayload 4 | id s req | company_id s tail | name s tail | description s tail"},
    {"groups_IdPayload", ::korvanta::json::describe<groups::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
    {"SetPermissionsPayload", ::korvanta::json::describe<groups::SetPermissionsPayload>,
     "SetPermissionsPayload 3 | company_id s tail | group_id s req | permissions [s] req"},
    {"UserGroupPayload", ::korvanta::json::describe<groups::UserGroupPayload>,
     "UserGroupPayload 3 | company_id s tail | group_id s req | user_id s req"},
};

// Array values go by position: in the first row null is company_id, "Boekhouders" the name, the
// next null the description and the list the permissions. The expected objects show tail fields as
// null and permissions as its default [], even where the array holds a value such as "acme".
const ArrayRow kGoldenArrays[] = {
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

KORVANTA_GOLDEN_FAMILY(GroupsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::groups
