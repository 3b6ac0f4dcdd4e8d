// Golden rows of the request records of this area: their declarations and array forms.

#include "oauth/records.h"
#include "testing/record_golden.h"

namespace korvanta::oauth {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"SaveProviderBody", ::korvanta::json::describe<oauth::SaveProviderBody>,
     "SaveProviderBody 9 | id s req | name s req | enabled bool req | issuer_url s req"
     " | client_id s req | client_secret s req | scopes s opt | auto_create_users bool opt"
     " | default_role s opt"},
};

const ArrayRow kGoldenArrays[] = {
    {"SaveProviderBody", read_as<oauth::SaveProviderBody>,
     R"(["sso","SSO",true,"https://id.example","c","s",null,null,null])", 9, 8, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(OauthRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::oauth
