// Golden rows of the request records of this area: their declarations and array forms.

#include "anomalies/anomaly_records.h"
#include "testing/record_golden.h"

namespace korvanta::anomalies {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"anomalies_DismissBody", ::korvanta::json::describe<anomalies::DismissBody>,
     "DismissBody 3 | company_id s opt | transaction_id i64 req | anomaly_type s req"},
};

const ArrayRow kGoldenArrays[] = {
    {"anomalies_DismissBody", read_as<anomalies::DismissBody>, R"([null,7,"outlier"])", 3, 2, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(AnomaliesRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::anomalies
