/*
 * Feeds hand-written form bodies to the multipart reader and compares what comes back with literal
 * text. One helper walks a body in small pieces and flattens its fields and error into a single
 * string, so a table row states a complete outcome. Another test puts a body source that counts
 * its reads behind a request, which shows when the body is fetched and how the limit becomes an
 * error text. The last one drives read_form with handlers that go on, stop or refuse.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvanta::http {
namespace {

// What a reader made of a whole body: "name|file|type=data" per field, or "!" and the error
// (after the fields read before it).
std::string mp_walk(std::string_view body, std::size_t chunk = 3) {
  // The reader keeps only a view of the body, so the caller's string must outlive this walk.
  MultipartReader reader("XyZ", body);
  std::string out;
  while (true) {
    auto field = reader.next_field();
    if (!field) return out + "!" + field.error();
    // The result has two layers: a failed expected is an error, while an empty optional inside a
    // good one is the regular end of the form.
    if (!*field) return out;
    const FormField& f = **field;
    out += f.name + "|" + f.file_name.value_or("-") + "|" + f.content_type.value_or("-") + "=";
    while (true) {
      // With the default chunk of 3, "hello" arrives as "hel", "lo" and then an empty piece, so
      // data positions are tested across several calls.
      auto piece = reader.read_chunk(chunk);
      if (!piece) return out + "!" + piece.error();
      if (piece->empty()) break;
      // The reader raises a size of 0 to 1, so chunk must be at least 1 for this to hold on a
      // field with data.
      EXPECT_LE(piece->size(), chunk);
      out += *piece;
    }
    out += ";";
  }
}

// The field before a cut is still delivered: in "cut after a delimiter" the end of the body counts
// as ending the delimiter line, so "a" reads as 1, and only the next call finds the line break
// missing. In the longer-word case "\r\n--XyZW" fails on the W and "\n--XyZ" on its missing
// carriage return, so both stay data.
TEST(MultipartReader, ReadsWellFormedAndRefusesMalformedBodies) {
  const std::string cd = "Content-Disposition: form-data; ";
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  } cases[] = {
      {"two fields, a file with its type", "--XyZ\r\n" + cd + "name=\"note\"\r\n\r\nhello\r\n--XyZ\r\n" + cd +
           "name=\"file\"; filename=\"a b.csv\"\r\nContent-Type: text/csv; charset=utf-8\r\n\r\nx;y\r\n1;2\r\n--XyZ--\r\n",
       "note|-|-=hello;file|a b.csv|text/csv; charset=utf-8=x;y\r\n1;2;"},
      {"preamble and epilogue are ignored, blanks after the boundary allowed",
       "preamble\r\n--XyZ  \r\n" + cd + "name=a\r\n\r\n1\r\n--XyZ--trailing words",
       "a|-|-=1;"},
      {"data holding the boundary as part of a longer word, and bare line ends",
       "--XyZ\r\n" + cd + "name=\"a\"\r\n\r\n\r\n--XyZW\n--XyZ\r\n--XyZ--", "a|-|-=\r\n--XyZW\n--XyZ;"},
      {"an empty field and a part without headers", "--XyZ\r\n" + cd + "name=\"e\"\r\n\r\n\r\n--XyZ\r\n\r\nraw\r\n--XyZ--",
       "e|-|-=;|-|-=raw;"},
      {"names and file names as sent; escapes of quote and backslash only",
       "--XyZ\r\ncontent-disposition: form-data; NAME=\"f%20\\\"q\\\"\"; filename=\"C:\\dir\\\\x.csv\"\r\n\r\nd\r\n--XyZ--",
       "f%20\"q\"|C:\\dir\\x.csv|-=d;"},
      {"separators inside quoted values", "--XyZ\r\n" + cd + "name=\"a;b=c\"; filename=\"x; y.csv\"\r\n\r\nd\r\n--XyZ--",
       "a;b=c|x; y.csv|-=d;"},
      {"a form without fields", "--XyZ--\r\n", ""},
      {"no boundary at all", "just text", "!Error parsing `multipart/form-data` request"},
      {"the empty body", "", "!Error parsing `multipart/form-data` request"},
      {"no closing boundary", "--XyZ\r\n" + cd + "name=a\r\n\r\nunfinished", "!Error parsing `multipart/form-data` request"},
      {"cut after a delimiter", "--XyZ\r\n" + cd + "name=a\r\n\r\n1\r\n--XyZ",
       "a|-|-=1;!Error parsing `multipart/form-data` request"},
      {"headers without their empty line", "--XyZ\r\n" + cd + "name=a\r\n--XyZ--",
       "!Error parsing `multipart/form-data` request"},
      {"a header line without a colon", "--XyZ\r\nnot a header\r\n\r\n1\r\n--XyZ--", "!Error parsing `multipart/form-data` request"},
      {"an unterminated quoted name", "--XyZ\r\n" + cd + "name=\"a\r\n\r\n1\r\n--XyZ--",
       "!Error parsing `multipart/form-data` request"},
      {"a parameter without a value", "--XyZ\r\n" + cd + "name\r\n\r\n1\r\n--XyZ--",
       "!Error parsing `multipart/form-data` request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mp_walk(c.body), c.expected);
  }
}

TEST(MultipartReader, AnErrorStaysAndUnreadDataIsSkipped) {
  MultipartReader reader("XyZ", "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n"
                                "0123456789\r\n--XyZ\r\n\r\nlast");
  auto first = reader.next_field();
  ASSERT_TRUE(first && *first);
  // Only data_pos_ moves here. The next field is found from pos_, which was set when this one
  // opened, so "456789" needs no reading.
  EXPECT_EQ(*reader.read_chunk(4), "0123");
  // The rest of the field is passed over; the second part then lacks its close delimiter.
  auto second = reader.next_field();
  EXPECT_FALSE(second);
  EXPECT_EQ(reader.next_field().error(), "Error parsing `multipart/form-data` request");
  // The stored error is checked before the data range; an empty piece here would look like the
  // normal end of a field.
  EXPECT_FALSE(reader.read_chunk());
}

// Type and parameter names match in any case, and the blank before the first semicolon is trimmed.
// A quoted value may hold blanks and a colon, but not end in a blank; an empty value is refused
// like a missing one.
TEST(MultipartReader, TakesTheBoundaryOnlyFromAFormDataContentType) {
  struct Case {
    std::optional<std::string_view> type;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data ; charset=utf-8; BOUNDARY=\"a b:c?\"", "a b:c?"},
      {"multipart/form-data;boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
       "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
      {std::nullopt, std::nullopt},
      {"application/json", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"ends in a blank \"", std::nullopt},
      {"multipart/form-data; boundary=bad{char}", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type.value_or("(none)")));
    EXPECT_EQ(form_data_boundary(c.type), c.boundary);
  }
}

// Stands in for the connection: it refuses a body longer than the limit, leaving the output
// untouched, and counts how often it is asked.
class LimitedSource : public BodySource {
 public:
  explicit LimitedSource(std::string body) : body_(std::move(body)) {}
  std::expected<void, BodyError> read(std::size_t limit, std::string& out) override {
    // Counted before the limit check, so a refused read shows up too.
    ++reads;
    if (body_.size() > limit) return std::unexpected(BodyError::TooLarge);
    out = body_;
    return {};
  }
  int reads = 0;

 private:
  std::string body_;
};

TEST(MultipartReader, OpensARequestWithoutReadingItsBodyAndKeepsItsLimit) {
  const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" +
                           std::string(100, 'x') + "\r\n--b--\r\n";
  Request refused("POST", "/u", {{"Content-Type", "text/csv"}});
  auto no_form = MultipartReader::open(refused);
  ASSERT_FALSE(no_form);
  EXPECT_EQ(no_form.error().status(), 400);
  EXPECT_EQ(no_form.error().body(), kInvalidBoundaryText);

  // The two sides of the limit: a body exactly as long as the limit is accepted, one byte over it
  // is refused.
  for (std::size_t limit : {body.size(), body.size() - 1}) {
    Request req("POST", "/u", {{"content-type", "multipart/form-data; boundary=b"}});
    auto source = std::make_shared<LimitedSource>(body);
    req.set_body_source(source);
    req.set_body_limit(limit);
    auto form = MultipartReader::open(req);
    ASSERT_TRUE(form);
    // Opening looks at the content type alone; the read happens in the first next_field, whether
    // it succeeds or not.
    EXPECT_EQ(source->reads, 0);
    auto field = form->next_field();
    EXPECT_EQ(source->reads, 1);
    if (limit == body.size()) {
      ASSERT_TRUE(field && *field);
      EXPECT_EQ((*field)->name, "file");
      // A request for 1000 bytes is clipped to the 100 left in the field, without the line break
      // that belongs to the delimiter.
      EXPECT_EQ(form->read_chunk(1000)->size(), 100u);
    } else {
      ASSERT_FALSE(field);
      EXPECT_EQ(field.error(), "request body exceeds the limit of " + std::to_string(limit) + " bytes");
    }
  }
}

// The upload reader hands each field whole, in order; a Stop leaves the rest unread (here a
// broken tail), a fault of the body comes back through the caller's fault, and the handler's
// own refusal stands as it is.
TEST(ReadForm, HandsFieldsWholeAndStopsWhereAsked) {
  // Field b has empty data, and c has no delimiter after it. As next_field looks for that
  // delimiter before it returns a field, c never reaches the handler, even when nothing stops the
  // reading.
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n0123456789"
                           "\r\n--XyZ\r\nContent-Disposition: form-data; name=b; filename=x.csv"
                           "\r\n\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=c\r\n\r\nno end";
  auto fault = [](std::string text) { return core::DomainError::validation("multipart: " + text); };
  struct Case {
    const char* stop_at;  // the field whose handler stops ("" : none; "!" refuses at b)
    std::string seen;
    std::string error;  // "" : read without error
  } cases[] = {
      {"a", "a=0123456789;", ""},
      {"b", "a=0123456789;b(x.csv)=;", ""},
      {"", "a=0123456789;b(x.csv)=;", "multipart: Error parsing `multipart/form-data` request"},
      {"!", "a=0123456789;", "refused"},
  };
  for (const auto& c : cases) {
    // Position and error stay in a reader, so each case needs its own.
    MultipartReader reader("XyZ", body);
    std::string seen;
    auto done = read_form(
        reader,
        [&](FormPart& part) -> core::Result<FormStep> {
          // Refuses before anything is added to seen, which is why b is absent from that case's
          // expected text.
          if (std::string_view(c.stop_at) == "!" && part.field.name == "b")
            return core::fail(core::DomainError::validation("refused"));
          seen += part.field.name;
          if (part.field.file_name) seen += "(" + *part.field.file_name + ")";
          seen += "=" + std::string(part.data) + ";";
          return part.field.name == c.stop_at ? FormStep::Stop : FormStep::Next;
        },
        fault);
    EXPECT_EQ(seen, c.seen) << c.stop_at;
    // An error of another kind leaves this null and reads as "", the same as success; the
    // has_value check below tells the two apart.
    const auto* refusal = done ? nullptr : done.error().get_if<core::DomainError::Validation>();
    EXPECT_EQ(refusal ? refusal->text : "", c.error) << c.stop_at;
    EXPECT_EQ(done.has_value(), c.error.empty()) << c.stop_at;
  }
}

}  // namespace
}  // namespace korvanta::http
