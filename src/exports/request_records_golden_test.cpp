// Golden rows of the request records of this area: their declarations and array forms.

#include "exports/export_records.h"
#include "testing/record_golden.h"

namespace korvanta::exports {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"EmailBundleBody", ::korvanta::json::describe<exports::EmailBundleBody>,
     "EmailBundleBody 5 | company_id s opt | year i32 req | to s opt | message s opt"
     " | include_attachments bool def true"},
};

const ArrayRow kGoldenArrays[] = {
    {"EmailBundleBody", read_as<exports::EmailBundleBody>, R"([null,2024,null,null,false])", 4, 3,
     R"({"company_id":null,"year":2024,"to":null,"message":null,"include_attachments":true})"},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(ExportsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::exports
