// Golden rows of the request records of this area: their declarations and array forms.

#include "mailbox/mailbox_records.h"
#include "testing/record_golden.h"

namespace korvanta::mailbox {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Rows match each record with its whole declaration: the number after the name is the count of
// fields, 7 for FilterBody, and the fields follow in array order. A new, moved or differently
// defaulted field needs a new text here.
const DescriptionRow kGoldenDescriptions[] = {
    {"FilterBody", ::korvanta::json::describe<mailbox::FilterBody>,
     R"(FilterBody 7 | company_id s opt | name s req | enabled bool def true)"
     R"( | sender_pattern s opt | subject_pattern s opt | require_attachment s def "any")"
     R"( | sort_order i64 def 0)"},
    {"PollNowBody", ::korvanta::json::describe<mailbox::PollNowBody>, "PollNowBody 1 | company_id s opt"},
};

// The expected object holds "any" and 0, the declared defaults, although the array ends in "yes"
// and 2; false for enabled is the array's own value.
const ArrayRow kGoldenArrays[] = {
    {"FilterBody", read_as<mailbox::FilterBody>, R"([null,"Facturen",false,null,null,"yes",2])", 5,
     4,
     R"({"company_id":null,"name":"Facturen","enabled":false,"sender_pattern":null,)"
     R"("subject_pattern":null,"require_attachment":"any","sort_order":0})"},
    {"PollNowBody", read_as<mailbox::PollNowBody>, R"([null])", 1, 0, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(MailboxRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::mailbox
