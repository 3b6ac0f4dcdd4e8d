// Golden rows of the request records of this area: their declarations and array forms.

#include "smtp/test_mail_records.h"
#include "testing/record_golden.h"

namespace korvanta::smtp {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"TestEmailBody", ::korvanta::json::describe<smtp::TestEmailBody>, "TestEmailBody 1 | to s opt"},
};

const ArrayRow kGoldenArrays[] = {
    {"TestEmailBody", read_as<smtp::TestEmailBody>, R"([null])", 1, 0, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(SmtpRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::smtp
