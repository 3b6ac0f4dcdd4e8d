// Golden rows of the request records of this area: their declarations and array forms.

#include "integrations/integration_records.h"
#include "testing/record_golden.h"

namespace korvanta::integrations {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each row pairs a label with a record's describe function and the text it must give: the type
// name, the number of members, then one entry per member with its name, its type and a marker such
// as req, opt, tail, clear or def with a value. CreatePayload, for example, has 8 members. In
// IntegrationUpdate only sync_journal_id is marked clear; it is the member that the update route
// tests with both is_cleared and is_set.
const DescriptionRow kGoldenDescriptions[] = {
    {"UpdateBody", ::korvanta::json::describe<integrations::UpdateBody>,
     "UpdateBody 3 | suggestion {SuggestedBooking} tail | matched_invoice_id s tail"
     " | matched_relation_id s tail"},
    {"integrations_CreatePayload", ::korvanta::json::describe<integrations::CreatePayload>,
     "CreatePayload 8 | company_id s tail | provider s req | name s req | sandbox bool def false"
     " | credentials json req | config json def {} | sync_journal_id s tail"
     " | sync_interval_minutes i64 def 15"},
    {"IntegrationUpdate", ::korvanta::json::describe<integrations::IntegrationUpdate>,
     "IntegrationUpdate 7 | name s opt | enabled bool opt | sandbox bool opt"
     " | credentials json opt | config json opt | sync_journal_id s clear"
     " | sync_interval_minutes i64 opt"},
    {"StartConsentBody", ::korvanta::json::describe<integrations::StartConsentBody>,
     "StartConsentBody 4 | company_id s opt | id s req | bank_id s req | market s tail"},
    {"ConfirmBody", ::korvanta::json::describe<integrations::ConfirmBody>, "ConfirmBody 1 | journal_id s tail"},
};

// The arrays are positional, so the order of members matters here. The expected text is not always
// the whole array written back: for CreatePayload the array ends in BANK and 60, while the text
// has a null sync_journal_id and 15 minutes, the default named in its description above.
const ArrayRow kGoldenArrays[] = {
    {"UpdateBody", read_as<integrations::UpdateBody>,
     R"([{"date":"2024-03-01","description":"d","lines":[["1100","10.00","0","d",null,null]],)"
     R"("issues":[]},"F1","R1"])",
     0, 0, R"({"suggestion":null,"matched_invoice_id":null,"matched_relation_id":null})"},
    {"SuggestedBooking", read_as<integrations::SuggestedBooking>,
     R"(["2024-03-01","d",[],[],[["21","17.36"]]])", 4, 3, ""},
    {"SuggestedLine", read_as<integrations::SuggestedLine>,
     R"(["1100","10.00","0","d",null,null,null])", 6, 5, ""},
    {"integrations_CreatePayload", read_as<integrations::CreatePayload>,
     R"([null,"mollie","Mollie",true,{"key":"k"},{"a":1},"BANK",60])", 5, 4,
     R"({"company_id":null,"provider":"mollie","name":"Mollie","sandbox":true,)"
     R"("credentials":{"key":"k"},"config":{},"sync_journal_id":null,)"
     R"("sync_interval_minutes":15})",
     1},
    {"IntegrationUpdate", read_as<integrations::IntegrationUpdate>,
     R"([null,null,null,null,null,null,null])", 7, 6, ""},
    {"StartConsentBody", read_as<integrations::StartConsentBody>, R"([null,"i1","ING","NL"])", 3, 2,
     R"({"company_id":null,"id":"i1","bank_id":"ING","market":null})"},
    {"ConfirmBody", read_as<integrations::ConfirmBody>, R"(["BANK"])", 0, 0,
     R"({"journal_id":null})"},
};

}  // namespace

// Both tables must be defined above this line, since the macro takes them by name.
KORVANTA_GOLDEN_FAMILY(IntegrationsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::integrations
