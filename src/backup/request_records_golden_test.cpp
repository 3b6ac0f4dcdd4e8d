// Golden rows of the request records of this area: their declarations and array forms.

#include "backup/request_records.h"
#include "testing/record_golden.h"

namespace korvanta::backup {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text repeats a schema of request_records.h field by field: the count (2 and 3), then each
// name with its mark, req for json::req, tail for json::opt_tail, def with the fallback for
// json::def. Adding, reordering or re-marking a field there means changing its row here, since
// both the order and the marks are compared.
const DescriptionRow kGoldenDescriptions[] = {
    {"BackupFileBody", ::korvanta::json::describe<backup::BackupFileBody>,
     "BackupFileBody 2 | filename s req | password s tail"},
    {"RestoreAsScenarioBody", ::korvanta::json::describe<backup::RestoreAsScenarioBody>,
     R"(RestoreAsScenarioBody 3 | filename s req | password s tail)"
     R"( | source_company_id s def "default")"},
};

const ArrayRow kGoldenArrays[] = {
    {"BackupFileBody", read_as<backup::BackupFileBody>, R"(["b.db","pw"])", 1, 0,
     R"({"filename":"b.db","password":null})"},
    {"RestoreAsScenarioBody", read_as<backup::RestoreAsScenarioBody>, R"(["b.db",null,"acme"])", 1, 0,
     R"({"filename":"b.db","password":null,"source_company_id":"default"})"},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(BackupRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::backup
