// The request-body conformance table: one row per case, the body read into a sample record
// and answered either with its refusal (status and text) or, when it reads, with the record
// written back as compact JSON.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "json/samples_test.h"

namespace korvanta::json {
namespace {

using Outcome = std::pair<int, std::string>;

// Reads one body as a T and folds the answer into a status and a text. T appears only inside the
// function, so run<Booking> and run<IdPayload> share one signature, and rows for different records
// fit in the same table.
template <class T>
Outcome run(std::string_view body) {
  // The content type is fixed to an accepted one, so a refusal seen in the table comes from the
  // body itself. ContentTypeGate varies the header instead.
  auto v = read_json_body<T>("application/json", body);
  // The status and text are taken over unchanged, so a row pins the exact wording, path and
  // position of a refusal and not just the fact of one.
  if (!v) return {v.error().status, v.error().text};
  // The 200 is put in here and does not come from the reader. Writing the record back shows what
  // was understood: {"id":"a"} comes back as {"id":"a","company_id":null}, and skipped members are
  // gone.
  return {200, to_text(*v)};
}

// Builds the text of a refusal that the table expects with status 400. It adds only the prefix:
// the row states its status separately, so the two must be kept in step by hand.
std::string syn(std::string_view s) {
  return "Failed to parse the request body as JSON: " + std::string(s);
}
// The counterpart of syn for rows that expect 422, where the text could be followed but did not
// fit the target record. It takes the same tail: an optional path, the reason, then line and
// column.
std::string dat(std::string_view s) {
  return "Failed to deserialize the JSON body into the target type: " + std::string(s);
}

// One case of the table. The members are filled by position in kRows, so changing their order here
// means changing the rows as well.
struct Row {
  // Also the source of the test's name, where characters other than letters and digits become
  // underscores. Two names that differ only in such characters would collide, and GoogleTest wants
  // the names in a suite to be unique.
  const char* name;
  // An instance of run, which is how a row chooses its target record without Row being a template.
  Outcome (*read)(std::string_view);
  // Owns its bytes because several bodies are put together at start-up, from nested,
  // repeated_member or kLinesBody. The reader is handed a view of this string, which stays alive
  // for the whole call.
  std::string body;
  int status;
  // For status 200 this is the record as compact JSON, for other statuses the full refusal text,
  // prefix included. It is compared byte for byte, so member order and number form count.
  std::string text;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The depth counts the arrays only, and the enclosing object adds one level. So nested(126) opens
// 127 levels and reads, while nested(127) opens 128 and is refused. The text before the first
// bracket is 8 characters long, so the 127th bracket stands at column 8 + 127 = 135, the position
// that row expects.
std::string nested(int depth) {
  return R"({"data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// A free object of `keys` members k0, k1, … in which k3 comes again at the end with another
// value, as sent and as read back (the first place, the last value).
std::pair<std::string, std::string> repeated_member(int keys) {
  // Both texts grow side by side. With 5 keys the sent members run k0, k1, k2, k3, k4, k3 and the
  // kept ones k0 to k4, with "again" already standing in the place of k3.
  std::string sent, kept;
  // The count must be at least 4. With 3 keys the loop would not reach k3, yet the sent text still
  // gains it at the end, so the kept text would lack a member that is read.
  for (int i = 0; i < keys; ++i) {
    const std::string name = "\"k" + std::to_string(i) + "\":";
    // The comma goes in front of every member but the first, so neither list ends in one, which
    // the reader would refuse as a trailing comma.
    sent += (i ? "," : "") + name + std::to_string(i);
    // Only the kept text has the later value here. The sent text holds the number 3 at this place,
    // so a reader that kept the first value would give 3 and fail the row.
    kept += (i ? "," : "") + name + (i == 3 ? std::string("\"again\"") : std::to_string(i));
  }
  // Leaves both the record and its params object open. The members written before params are the
  // ones the other Warning rows give too, so that the record as a whole reads.
  const std::string head = R"({"check_name":"c","severity":"info","params":{)";
  // The repeated member begins with its own comma, as it follows the loop's last one. The two
  // closing braces end params and then the record.
  return {head + sent + R"(,"k3":"again"}})", head + kept + "}}"};
}

// Writes the path of a value inside arrays that each hold one element: "data" with 2 gives
// data[0][0]. The first array is data itself, so the 127th, where the nesting budget runs out, is
// data followed by 126 indexes.
std::string repeat_index(std::string path, int times) {
  for (int i = 0; i < times; ++i) path += "[0]";
  return path;
}

const std::string kLinesBody =
    "{\"journal_id\":\"MEMO\",\"description\":\"d\",\"lines\":[\n"
    "{\"line_nr\":1,\"account_id\":\"1000\",\"effective_date\":\"2024-01-31\",\"amount\":\"12.50\","
    "\"debit_credit\":\"Debit\"},\n"
    "{\"line_nr\":2,\"account_id\":\"1600\",\"effective_date\":\"2024-01-31\",\"amount\":\"12.50\","
    "\"debit_credit\":\"Credit\",\"relation_id\":\"R1\",\"base_amount\":\"12.5\"},\n"
    "{\"line_nr\":3,\"account_id\":\"1000\",\"effective_date\":\"2024-01-31\",\"amount\":";

const Row kRows[] = {
    // --- syntax of the body as a whole
    {"empty body", run<Booking>, "", 400, syn("EOF while parsing a value at line 1 column 0")},
    {"whitespace only", run<Booking>, " \n ", 400,
     syn("EOF while parsing a value at line 2 column 1")},
    {"not a value", run<IdPayload>, "x", 400, syn("expected value at line 1 column 1")},
    {"rest of body ignored", run<IdPayload>, R"({"id":"a"} {"x" garbage)", 200,
     R"({"id":"a","company_id":null})"},
    {"body a string", run<IdPayload>, R"("abc")", 422,
     dat(R"(invalid type: string "abc", expected struct IdPayload at line 1 column 5)")},
    {"body null", run<IdPayload>, "null", 422,
     dat("invalid type: null, expected struct IdPayload at line 1 column 4")},
    {"body a number", run<IdPayload>, "12", 422,
     dat("invalid type: integer `12`, expected struct IdPayload at line 1 column 2")},
    {"unclosed object", run<IdPayload>, R"({"id":"a")", 400,
     syn("EOF while parsing an object at line 1 column 9")},
    {"trailing comma in object", run<IdPayload>, R"({"id":"a",})", 400,
     syn("trailing comma at line 1 column 11")},
    {"missing colon", run<IdPayload>, R"({"id" "a"})", 400,
     syn("id: expected `:` at line 1 column 7")},
    {"missing comma", run<IdPayload>, R"({"id":"a" "b":1})", 400,
     syn("expected `,` or `}` at line 1 column 11")},
    {"key not a string", run<IdPayload>, R"({id:"a"})", 400,
     syn("key must be a string at line 1 column 2")},
    {"misspelt literal", run<PollNowBody>, R"({"company_id":nul})", 400,
     syn("company_id: expected ident at line 1 column 18")},
    {"literal cut off", run<PollNowBody>, R"({"company_id":nu)", 400,
     syn("company_id: EOF while parsing a value at line 1 column 16")},

    // --- strings
    {"escapes decoded", run<IdPayload>, R"({"id":"a\"b\\\/\u00e9\ud83d\ude00\n"})", 200,
     "{\"id\":\"a\\\"b\\\\/\xc3\xa9\xf0\x9f\x98\x80\\n\",\"company_id\":null}"},
    {"invalid escape", run<IdPayload>, R"({"id":"\q"})", 400,
     syn("id: invalid escape at line 1 column 9")},
    {"bad hex escape", run<IdPayload>, R"({"id":"\u12G4"})", 400,
     syn("id: invalid escape at line 1 column 12")},
    {"lone trailing surrogate", run<IdPayload>, R"({"id":"\udc00"})", 400,
     syn("id: lone leading surrogate in hex escape at line 1 column 13")},
    {"leading surrogate alone", run<IdPayload>, R"({"id":"\ud800x"})", 400,
     syn("id: unexpected end of hex escape at line 1 column 14")},
    {"surrogate pair broken", run<IdPayload>, R"({"id":"\ud800\u0041"})", 400,
     syn("id: lone leading surrogate in hex escape at line 1 column 19")},
    {"control character", run<IdPayload>, "{\"id\":\"a\tb\"}", 400,
     syn("id: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 9")},
    {"invalid UTF-8", run<IdPayload>, "{\"id\":\"a\xff\"}", 400,
     syn("id: invalid unicode code point at line 1 column 9")},
    {"invalid UTF-8 in a name", run<IdPayload>, "{\"i\xc3\x28\":1}", 400,
     syn("invalid unicode code point at line 1 column 5")},
    {"unterminated string", run<IdPayload>, R"({"id":"abc)", 400,
     syn("id: EOF while parsing a string at line 1 column 10")},

    // --- numbers
    {"leading zero", run<Numbers>, "[01]", 400, syn("[0]: invalid number at line 1 column 3")},
    {"lone minus", run<Numbers>, "[-]", 400, syn("[0]: invalid number at line 1 column 3")},
    {"fraction without digits", run<Numbers>, "[1.]", 400,
     syn("[0]: invalid number at line 1 column 4")},
    {"number out of range", run<Numbers>, "[1,2,3,4,5,1e999,true]", 400,
     syn("[5]: number out of range at line 1 column 16")},
    {"integer limits", run<Numbers>,
     "[255,-2147483648,4294967295,-9223372036854775808,18446744073709551615,1,true]", 200,
     R"({"rate":255,"year":-2147483648,"page":4294967295,"id":-9223372036854775808,)"
     R"("count":18446744073709551615,"factor":1.0,"flag":true})"},
    {"u8 too large", run<Numbers>, "[300,0,0,0,0,0,false]", 422,
     dat("[0]: invalid value: integer `300`, expected u8 at line 1 column 4")},
    {"u8 negative", run<Numbers>, R"({"rate":-1})", 422,
     dat("rate: invalid value: integer `-1`, expected u8 at line 1 column 10")},
    {"u8 given 3.0", run<Numbers>, R"({"rate":3.0})", 422,
     dat("rate: invalid type: floating point `3.0`, expected u8 at line 1 column 11")},
    {"i32 too large", run<Numbers>, R"({"year":2147483648})", 422,
     dat("year: invalid value: integer `2147483648`, expected i32 at line 1 column 18")},
    {"u32 too large", run<Numbers>, R"({"page":4294967296})", 422,
     dat("page: invalid value: integer `4294967296`, expected u32 at line 1 column 18")},
    {"i64 given an exponent", run<Numbers>, R"({"id":1e2})", 422,
     dat("id: invalid type: floating point `100.0`, expected i64 at line 1 column 9")},
    {"integer beyond 64 bits", run<Numbers>, R"({"count":18446744073709551616})", 422,
     dat("count: invalid type: floating point `18446744073709551616.0`, expected usize at line "
         "1 column 29")},
    {"negative usize", run<Numbers>, R"({"count":-1})", 422,
     dat("count: invalid value: integer `-1`, expected usize at line 1 column 11")},
    {"f64 given a string", run<Numbers>, R"({"factor":"1"})", 422,
     dat(R"(factor: invalid type: string "1", expected f64 at line 1 column 13)")},
    {"boolean given a string", run<Numbers>, R"({"flag":"true"})", 422,
     dat(R"(flag: invalid type: string "true", expected a boolean at line 1 column 14)")},
    {"boolean given 1", run<Numbers>, R"({"flag":1})", 422,
     dat("flag: invalid type: integer `1`, expected a boolean at line 1 column 9")},

    // --- members: unknown, duplicate, missing, null
    {"unknown member skipped", run<IdPayload>,
     R"({"x":{"deep":[1,{"y":[true,null,"s"]}]},"id":"a","Company_Id":"c"})", 200,
     R"({"id":"a","company_id":null})"},
    {"unknown member malformed", run<IdPayload>, R"({"x":tru,"id":"a"})", 400,
     syn("x: expected ident at line 1 column 9")},
    {"name differing in case", run<IdPayload>, R"({"ID":"a"})", 422,
     dat("missing field `id` at line 1 column 10")},
    {"duplicate member", run<IdPayload>, R"({"id":"a","id":"a"})", 422,
     dat("duplicate field `id` at line 1 column 14")},
    {"duplicate after null", run<IdPayload>, R"({"company_id":null,"company_id":"x","id":"a"})",
     422, dat("duplicate field `company_id` at line 1 column 31")},
    {"required given null", run<IdPayload>, R"({"id":null})", 422,
     dat("id: invalid type: null, expected a string at line 1 column 10")},
    {"optional given null", run<IdPayload>, R"({"id":"a","company_id":null})", 200,
     R"({"id":"a","company_id":null})"},
    {"first missing in order", run<Journal>, R"({"side":"Debit"})", 422,
     dat("missing field `id` at line 1 column 16")},
    {"wrong kind for text", run<IdPayload>, R"({"id":5})", 422,
     dat("id: invalid type: integer `5`, expected a string at line 1 column 7")},

    // --- array form
    {"array form", run<IdPayload>, R"(["a"])", 200, R"({"id":"a","company_id":null})"},
    {"array form with null", run<IdPayload>, R"(["a","c"])", 200, R"({"id":"a","company_id":"c"})"},
    {"array form empty", run<IdPayload>, "[]", 422,
     dat("invalid length 0, expected struct IdPayload with 2 elements at line 1 column 2")},
    {"array form surplus", run<IdPayload>, R"(["a",null,1])", 400,
     syn("trailing characters at line 1 column 11")},
    {"array form trailing comma", run<IdPayload>, R"(["a",null,])", 400,
     syn("trailing comma at line 1 column 11")},
    {"one-member record needs its element", run<PollNowBody>, "[]", 422,
     dat("invalid length 0, expected struct PollNowBody with 1 element at line 1 column 2")},
    {"company-only body empty object", run<PollNowBody>, "{}", 200, R"({"company_id":null})"},
    {"record without members, array", run<TotpSetupBody>, "[]", 200, "{}"},
    {"record without members, object", run<TotpSetupBody>, R"({"a":1})", 200, "{}"},
    {"array element fault", run<IdPayload>, R"(["a",5])", 422,
     dat("[1]: invalid type: integer `5`, expected a string at line 1 column 6")},
    {"array separator missing", run<IdPayload>, R"(["a" "b"])", 400,
     syn("expected `,` or `]` at line 1 column 6")},
    {"array cut off", run<IdPayload>, R"(["a",)", 400,
     syn("EOF while parsing a value at line 1 column 5")},

    // --- defaults, clearable members, pairs, free JSON
    {"defaults settled", run<Update>, R"({"id":"x"})", 200,
     R"({"id":"x","side":"both","force":false,"tags":[],"range":null})"},
    {"all members given", run<Update>,
     R"({"id":"x","note":null,"memo":"m","side":"s","force":true,"tags":["a"],)"
     R"("range":["a","b"],"extra":{"b":1.5,"a":[null,-2]}})",
     200,
     R"({"id":"x","side":"s","note":null,"force":true,"tags":["a"],"memo":"m",)"
     R"("range":["a","b"],"extra":{"b":1.5,"a":[null,-2]}})"},
    {"array form stops before a clearable", run<Update>, R"(["x"])", 422,
     dat("invalid length 2, expected struct Update with 8 elements at line 1 column 5")},
    {"array form clearable given null", run<Update>, R"(["x","s",null])", 200,
     R"({"id":"x","side":"s","note":null,"force":false,"tags":[],"range":null})"},
    {"defaulted given null", run<Update>, R"({"id":"x","force":null})", 422,
     dat("force: invalid type: null, expected a boolean at line 1 column 22")},
    {"list given a map", run<Update>, R"({"id":"x","tags":{}})", 422,
     dat("tags: invalid type: map, expected a sequence at line 1 column 18")},
    {"list element fault", run<Update>, R"({"id":"x","tags":["a",1]})", 422,
     dat("tags[1]: invalid type: integer `1`, expected a string at line 1 column 23")},
    {"list separator missing", run<Update>, R"({"id":"x","tags":["a" "b"]})", 400,
     syn("tags: expected `,` or `]` at line 1 column 23")},
    {"list trailing comma", run<Update>, R"({"id":"x","tags":["a",]})", 400,
     syn("tags: trailing comma at line 1 column 23")},
    {"list cut off", run<Update>, R"({"id":"x","tags":["a")", 400,
     syn("tags: EOF while parsing a list at line 1 column 21")},
    {"pair element fault", run<Update>, R"({"id":"x","range":["a",1]})", 422,
     dat("range[1]: invalid type: integer `1`, expected a string at line 1 column 24")},
    {"pair too short", run<Update>, R"({"id":"x","range":["a"]})", 422,
     dat("range: invalid length 1, expected a tuple of size 2 at line 1 column 23")},
    {"pair too long", run<Update>, R"({"id":"x","range":["a","b","c"]})", 400,
     syn("range: trailing characters at line 1 column 28")},
    {"free JSON fault at its inner place", run<Warning>,
     R"({"check_name":"c","severity":"info","params":{"a":1,"b":{"c":[1,2,tru]}}})", 400,
     syn("params.b.c[2]: expected ident at line 1 column 70")},
    {"free JSON fault between members", run<Warning>,
     R"({"check_name":"c","severity":"info","params":{"a":1,}})", 400,
     syn("params.?: trailing comma at line 1 column 53")},
    // A key given twice keeps its first place and its last value, in a small object and in one
    // large enough to be looked up through its index.
    {"free JSON key twice, small object", run<Warning>, repeated_member(5).first, 200,
     repeated_member(5).second},
    {"free JSON key twice, large object", run<Warning>, repeated_member(40).first, 200,
     repeated_member(40).second},
    {"free JSON null is none", run<Update>, R"({"id":"x","extra":null})", 200,
     R"({"id":"x","side":"both","force":false,"tags":[],"range":null})"},

    // --- nesting budget
    {"127 levels open", run<Deep>, nested(126), 200,
     "{\"data\":" + std::string(126, '[') + std::string(126, ']') + "}"},
    {"128 levels open", run<Deep>, nested(127), 400,
     syn(repeat_index("data", 126) + ": recursion limit exceeded at line 1 column 135")},
    {"unknown member nests deeper", run<IdPayload>,
     R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + R"(,"id":"a"})", 200,
     R"({"id":"a","company_id":null})"},

    // --- decimals and dates, inner paths and lines
    {"booking read", run<Booking>,
     kLinesBody + "\"1\",\"debit_credit\":\"Debit\"}],\"company_id\":\"acme\"}", 200,
     R"({"journal_id":"MEMO","description":"d","lines":[)"
     R"({"line_nr":1,"account_id":"1000","doc_ref":null,"effective_date":"2024-01-31",)"
     R"("amount":"12.50","debit_credit":"Debit","relation_id":null},)"
     R"({"line_nr":2,"account_id":"1600","doc_ref":null,"effective_date":"2024-01-31",)"
     R"("amount":"12.50","debit_credit":"Credit","relation_id":"R1","base_amount":"12.5"},)"
     R"({"line_nr":3,"account_id":"1000","doc_ref":null,"effective_date":"2024-01-31",)"
     R"("amount":"1","debit_credit":"Debit","relation_id":null}],"company_id":"acme"})"},
    {"decimal given a number", run<Booking>, kLinesBody + "12.5,\"debit_credit\":\"Debit\"}]}",
     422,
     dat("lines[2].amount: invalid type: floating point `12.5`, expected a Decimal type "
         "representing a fixed-point number at line 4 column 76")},
    {"decimal with a comma", run<Booking>, kLinesBody + "\"12,50\"}]}", 422,
     dat(R"(lines[2].amount: invalid value: string "12,50", expected a Decimal type )"
         "representing a fixed-point number at line 4 column 79")},
    {"line lacking its amount", run<Booking>,
     std::string(kLinesBody, 0, kLinesBody.rfind(",\"amount\":")) + ",\"debit_credit\":\"Debit\"}]}",
     422, dat("lines[2]: missing field `amount` at line 4 column 86")},
    {"fault between two members", run<Booking>, kLinesBody + "\"1\" \"debit_credit\":1}]}", 400,
     syn("lines[2].?: expected `,` or `}` at line 4 column 77")},
    {"date out of range", run<Line>,
     R"({"line_nr":1,"account_id":"1","effective_date":"2024-02-30","amount":"1","debit_credit":"Debit"})",
     422, dat("effective_date: input is out of range at line 1 column 59")},
    {"date given a number", run<Line>, R"([1,"1",null,20240101])", 422,
     dat("[3]: invalid type: integer `20240101`, expected a formatted date string at line 1 "
         "column 20")},

    // --- enumerations
    {"enumeration by name", run<Journal>, R"(["M","Memorial","Credit"])", 200,
     R"({"id":"M","journal_type":"Memorial","side":"Credit"})"},
    {"enumeration given a number", run<Journal>, R"({"id":"M","journal_type":1})", 400,
     syn("journal_type: expected value at line 1 column 26")},
    {"enumeration given null", run<Journal>, R"({"id":"M","journal_type":null})", 400,
     syn("journal_type: expected value at line 1 column 26")},
    {"enumeration unknown name", run<Journal>, R"({"id":"M","journal_type":"memorial"})", 422,
     dat("journal_type: unknown variant `memorial`, expected one of `Opening`, `Purchase`, "
         "`Sales`, `Bank`, `Cash`, `Memorial` at line 1 column 35")},
    {"enumeration of two names", run<Journal>, R"({"id":"M","journal_type":"Sales","side":"debit"})",
     422, dat("side: unknown variant `debit`, expected `Debit` or `Credit` at line 1 column 47")},
    {"enumeration not trimmed", run<Journal>, R"(["M","Sales","Credit "])", 422,
     dat("[2]: unknown variant `Credit `, expected `Debit` or `Credit` at line 1 column 22")},
    {"enumeration object form", run<Journal>, R"({"id":"M","journal_type":{"Bank":null}})", 200,
     R"({"id":"M","journal_type":"Bank","side":null})"},
    {"enumeration object holding a number", run<Journal>, R"({"id":"M","journal_type":{"Bank":0}})",
     422, dat("journal_type: invalid type: integer `0`, expected unit at line 1 column 34")},
    {"enumeration object with two members", run<Journal>,
     R"({"id":"M","journal_type":{"Bank":null,"Cash":null}})", 400,
     syn("journal_type: expected value at line 1 column 38")},
    {"optional enumeration null", run<Journal>, R"(["M","Sales",null])", 200,
     R"({"id":"M","journal_type":"Sales","side":null})"},

    // --- tagged unions
    {"union tag anywhere", run<Rule>, R"({"name":"r","trigger":{"journal_id":"MEMO","type":"journal","x":[1]}})",
     200, R"({"name":"r","trigger":{"type":"journal","journal_id":"MEMO"}})"},
    {"union array form", run<Rule>, R"(["r",["amount_over","1e3","debit"]])", 200,
     R"({"name":"r","trigger":{"type":"amount_over","amount":"1000","side":"debit"}})"},
    {"union member of wrong kind", run<Rule>,
     R"({"name":"r","trigger":{"type":"amount_over","amount":5000,"side":"debit"}})", 422,
     dat("trigger: invalid type: integer `5000`, expected a Decimal type representing a "
         "fixed-point number at line 1 column 57")},
    {"union unknown variant", run<Rule>, R"({"name":"r","trigger":{"type":"Journal"}})", 422,
     dat("trigger.type: unknown variant `Journal`, expected `journal` or `amount_over` at line 1 "
         "column 39")},
    {"union tag not a string", run<Rule>, R"({"name":"r","trigger":{"type":1}})", 422,
     dat("trigger.type: invalid type: integer `1`, expected variant identifier at line 1 column "
         "31")},
    {"union tag twice", run<Rule>, R"({"name":"r","trigger":{"type":"journal","type":"journal"}})",
     422, dat("trigger: duplicate field `type` at line 1 column 46")},
    {"union without tag", run<Rule>, R"({"name":"r","trigger":{"journal_id":"M"}})", 422,
     dat("trigger: missing field `type` at line 1 column 40")},
    {"union variant member missing", run<Rule>,
     R"({"name":"r","trigger":{"type":"amount_over","amount":"5000"}})", 422,
     dat("trigger: missing field `side` at line 1 column 60")},
    {"union variant member twice", run<Rule>,
     R"({"name":"r","trigger":{"type":"journal","journal_id":"A","journal_id":"B"}})", 422,
     dat("trigger: duplicate field `journal_id` at line 1 column 70")},
    {"union syntax fault in a member", run<Rule>,
     R"({"name":"r","trigger":{"type":"journal","journal_id":tru}})", 400,
     syn("trigger.journal_id: expected ident at line 1 column 57")},
    {"union array too short", run<Rule>, R"({"name":"r","trigger":["amount_over","5000"]})", 422,
     dat("trigger: invalid length 1, expected struct variant RuleTrigger::AmountOver with 2 "
         "elements at line 1 column 44")},
    {"union array too long", run<Rule>, R"({"name":"r","trigger":["journal","MEMO","BANK"]})", 422,
     dat("trigger: invalid length 2, expected 1 element in sequence at line 1 column 47")},
    {"union array empty", run<Rule>, R"({"name":"r","trigger":[]})", 422,
     dat("trigger: missing field `type` at line 1 column 24")},
    {"union array tag unknown", run<Rule>, R"({"name":"r","trigger":["x"]})", 422,
     dat("trigger[0]: unknown variant `x`, expected `journal` or `amount_over` at line 1 column "
         "26")},
    {"union given a string", run<Rule>, R"({"name":"r","trigger":"journal"})", 422,
     dat(R"(trigger: invalid type: string "journal", expected internally tagged enum RuleTrigger )"
         "at line 1 column 31")},
};

// Holds no state of its own, so rows do not depend on each other or on their order. A new entry in
// kRows becomes a test without further registration.
class BodyTable : public ::testing::TestWithParam<Row> {};

TEST_P(BodyTable, AnswersAsExpected) {
  const Row& row = GetParam();
  // The view handed over points into the stored row, which outlives the call, and the answer owns
  // its text.
  auto [status, text] = row.read(row.body);
  // Status and text are both checked without stopping at the first mismatch, so a row that fails
  // on its status still shows the text that came with it.
  EXPECT_EQ(status, row.status);
  EXPECT_EQ(text, row.text);
}

// Expands the table into one test per row. The last argument makes the test names, which
// GoogleTest limits to ASCII letters, digits and underscores, so that a single row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, BodyTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string n;
                           // Turns "u8 given 3.0" into u8_given_3_0. The cast is needed because
                           // isalnum is undefined for negative values, which a plain char can
                           // hold.
                           for (char c : std::string(info.param.name))
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// Looks at the record's typed members directly, which the table sees only through the text written
// back.
TEST(BodyReader, DecimalsKeepTheirScaleAndScientificNotationReads) {
  // Completes the third line with an amount in scientific notation and closes all that kLinesBody
  // left open. The company_id is left out here, which the record allows.
  auto v = read_prefix<Booking>(kLinesBody + "\"1.5e3\",\"debit_credit\":\"Credit\"}]}");
  // Ends the test on a refusal, since the checks below dereference the record. The error of
  // read_prefix gives its text through a call, while that of read_json_body has status and text as
  // plain members.
  ASSERT_TRUE(v) << v.error().text();
  // Compared as text, because the trailing zero is the point: 12.50 must not come back as 12.5.
  EXPECT_EQ(v->lines[0].amount.to_string(), "12.50");
  // 1.5e3 is 1.5 times 1000, hence 1500, compared here as a number and not in its written form.
  EXPECT_EQ(v->lines[2].amount, core::Decimal(1500));
  // Only the second line of kLinesBody gives a base_amount, so index 1 is the one that may be
  // dereferenced here.
  EXPECT_EQ(v->lines[1].base_amount->to_string(), "12.5");
  EXPECT_EQ(v->lines[2].effective_date, *core::Date::from_ymd(2024, 1, 31));
  EXPECT_EQ(v->lines[1].debit_credit, DebitCredit::Credit);
}

// A missing member, an explicit null and a value must stay distinct. The table shows the same on
// writing: an absent note is left out, while a cleared one is written as null. An ordinary
// optional member such as range is written as null when absent.
TEST(BodyReader, ClearableMembersKeepThreeStates) {
  auto absent = read_prefix<Update>(R"({"id":"x"})");
  auto cleared = read_prefix<Update>(R"({"id":"x","note":null})");
  auto set = read_prefix<Update>(R"({"id":"x","note":"n"})");
  // One fatal check covers all three reads, as each result is dereferenced below.
  ASSERT_TRUE(absent && cleared && set);
  EXPECT_FALSE(absent->note.given());
  EXPECT_TRUE(cleared->note.is_cleared());
  EXPECT_TRUE(set->note.is_set());
  // Comes after the is_set check, as there is a value to take only in that state.
  EXPECT_EQ(set->note.value(), "n");
}

// The keys are sent as z, then a, so a container that sorts its keys would put a first and fail
// the check.
TEST(BodyReader, FreeJsonKeepsMemberOrder) {
  auto v = read_prefix<Warning>(R"({"check_name":"c","severity":"warning","params":{"z":1,"a":2}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->params.begin().key(), "z");
  // The lower-case name in the body is the spelling that matches. EnumFromValue shows that
  // "Warning" with a capital is refused.
  EXPECT_EQ(v->severity, Severity::Warning);
}

// Sets read_whole apart from the request-body reader, which ignores what follows the first value,
// as the row "rest of body ignored" shows.
TEST(BodyReader, StoredTextMustEndAfterItsRecord) {
  // Blanks and line breaks on either side of the record do not count as trailing text.
  EXPECT_TRUE(read_whole<IdPayload>(" {\"id\":\"a\"} \n"));
  auto v = read_whole<IdPayload>(R"({"id":"a"} x)");
  ASSERT_FALSE(v);
  // The record takes columns 1 to 10 and the space column 11, so the x is met at column 12. The
  // text has no prefix such as syn adds, as that belongs to the request-body reader.
  EXPECT_EQ(v.error().text(), "trailing characters at line 1 column 12");
}

// Covers which media types let a body through to be read: the subtype must be json or end in
// +json, letter case does not matter, and a parameter needs both a name and a value.
TEST(BodyReader, ContentTypeGate) {
  struct Case {
    // An empty optional stands for a request without the header, which differs from a header that
    // is present but empty. Both are in the list and both are refused.
    std::optional<std::string_view> type;
    bool accepted;
  };
  // Neighbouring entries mark the borders. application/vnd.api+json passes by its suffix, while
  // application/json+xml fails since its suffix is xml. text/json fails on the main type, and a
  // charset parameter without a value fails although the type before it is fine.
  const Case cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"APPLICATION/JSON", true},
      {"application/vnd.api+json", true},
      {"application/problem+json", true},
      {std::nullopt, false},
      {"text/json", false},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/json+xml", false},
      {"application", false},
      {"application/json\x01", false},
      {"application/json garbage", false},
      {"application/json;charset=UTF-8", true},
      {"application/json ; charset=\"utf-8\"", true},
      {"application/json; charset", false},
      {"application/json; charset=", false},
      {"application/json; =utf-8", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The body is the same readable one for every case, so only the header can decide the outcome.
    auto v = read_json_body<IdPayload>(c.type, R"({"id":"a"})");
    // Prints the header value on failure, as the loop gives the cases no test names of their own.
    EXPECT_EQ(v.has_value(), c.accepted) << (c.type ? *c.type : "(none)");
    if (!c.accepted) {
      // Needed although the line above has compared the outcome: that check does not stop the
      // test, and asking for the error of a result that holds a value would be undefined.
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().status, 415);
      // One wording serves a missing header, a foreign type and a malformed parameter alike, so
      // the text does not tell which of them it was.
      EXPECT_EQ(v.error().text, "Expected request with `Content-Type: application/json`");
    }
  }
}

// Tests the limit from both sides: a body of exactly kBodyLimit bytes is read, and one byte more
// is refused.
TEST(BodyReader, SizeLimit) {
  std::string body = R"({"id":"a"})";
  // Pads with spaces after the record, so the size changes while the value to be read stays the
  // same.
  body.resize(kBodyLimit, ' ');
  EXPECT_TRUE(read_json_body<IdPayload>("application/json", body));
  // The single added byte is the only difference from the accepted body, so the refusal can come
  // only from the length.
  body += ' ';
  auto v = read_json_body<IdPayload>("application/json", body);
  ASSERT_FALSE(v);
  // Distinct from the 400 and 422 of the table, so a caller can tell an oversized body from a
  // faulty one.
  EXPECT_EQ(v.error().status, 413);
  EXPECT_EQ(v.error().text, "Failed to buffer the request body: length limit exceeded");
}

// The results are checked for truth only. A missing content type counts as false even with a
// readable body, and so does a body cut off after its opening brace, even though the target record
// has no members to fill.
TEST(BodyReader, OptionalFormTakesAnyBody) {
  EXPECT_TRUE(read_optional_json_body<TotpSetupBody>("application/json", "{}"));
  EXPECT_FALSE(read_optional_json_body<TotpSetupBody>(std::nullopt, "{}"));
  EXPECT_FALSE(read_optional_json_body<TotpSetupBody>("application/json", "{"));
}

// Here the enumeration comes from a JSON value that is already parsed, so the errors have neither
// path nor line and column.
TEST(EnumFromValue, StoredValues) {
  using J = nlohmann::ordered_json;
  EXPECT_EQ(enum_from_value<DebitCredit>(J("Credit")).value(), DebitCredit::Credit);
  // The object form names the variant by its single key, with null as the content, just as the
  // table accepts {"Bank":null}.
  EXPECT_EQ(enum_from_value<DebitCredit>(J::parse(R"({"Debit":null})")).value(),
            DebitCredit::Debit);
  // An empty object has no key to name a variant, so it is refused for its shape before names are
  // compared.
  EXPECT_EQ(enum_from_value<DebitCredit>(J::object()).error(),
            "invalid value: map, expected map with a single key");
  // The wording differs from the body reader's, which answers a number in this place with
  // "expected value" and status 400.
  EXPECT_EQ(enum_from_value<DebitCredit>(J(2)).error(),
            "invalid type: integer `2`, expected string or map");
  // The key is a valid name, but its content must be null. The reason reads the same as in the
  // table's {"Bank":0} row, without the path and position.
  EXPECT_EQ(enum_from_value<DebitCredit>(J::parse(R"({"Debit":0})")).error(),
            "invalid type: integer `0`, expected unit");
  // Names are matched with their exact case, and the error lists the accepted spellings. With
  // three names the list begins "expected one of", while the two of DebitCredit are joined by "or"
  // in the table.
  EXPECT_EQ(enum_from_value<Severity>(J("Warning")).error(),
            "unknown variant `Warning`, expected one of `info`, `warning`, `critical`");
}

}  // namespace
}  // namespace korvanta::json
