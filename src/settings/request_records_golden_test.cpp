// Golden rows of the request records of this area: their declarations and array forms.

#include "settings/settings_records.h"
#include "settings/test_mail_records.h"
#include "testing/record_golden.h"

namespace korvanta::settings {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"SaveSettingBody", ::korvanta::json::describe<SaveSettingBody>,
     "SaveSettingBody 4 | company_id s opt | key s req | value s req | description s opt"},
    {"TestEmailBody", ::korvanta::json::describe<TestEmailBody>, "TestEmailBody 1 | to s opt"},
};

const ArrayRow kGoldenArrays[] = {
    {"SaveSettingBody", read_as<SaveSettingBody>, R"([null,"k","v",null])", 4, 3, ""},
    {"TestEmailBody", read_as<TestEmailBody>, R"([null])", 1, 0, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(SettingsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::settings
