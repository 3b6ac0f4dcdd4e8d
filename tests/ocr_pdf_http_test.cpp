// Receipts that arrive as PDF, over real HTTP: the text layer read by the PDF text reader, the
// scanned pages' images sent to the OCR service, and the budget of decoded content, text, memory
// and time that every PDF is read within, refusing what it cannot measure.
#include "ocr/fixture.h"

namespace korvanta {
namespace {

using namespace ocr_http;
using nlohmann::json;

TEST_F(Ocr, PdfsAreReadFromTheirTextOrTheirImages) {
  const std::string forty(40, 'W'), thirty_nine(39, 'W');
  standin_.answer(200, R"({"text":"from the service"})",
                  R"({"results":[{"text":"page one"},{"text":"  "},{"x":1},{"text":"page three"}]})");
  auto text = extract_ok(form({{"f.pdf", text_pdf({forty}, 6)}}));
  EXPECT_EQ(text["source"], "pdf");
  EXPECT_TRUE(standin_.requests().empty());

  // 39 bytes are no text layer; with no JPEG image the service reads the PDF as it is.
  auto short_text = extract_ok(form({{"f.pdf", text_pdf({thirty_nine}, 6)}}));
  EXPECT_EQ(text["raw_text"].get<std::string>().find(forty) != std::string::npos, true);
  EXPECT_EQ(short_text["source"], "pelvo");
  EXPECT_EQ(standin_.requests().back()["path"], "/v1/ocr?profile=mobile");

  const std::string jpeg = kJpeg + " jpeg ";
  auto scanned = extract_ok(form({{"scan.pdf", image_pdf({jpeg + "1", jpeg + "2", jpeg + "3"},
                                                         "/DCTDecode")}}));
  EXPECT_EQ(scanned["source"], "pdf-images");
  EXPECT_EQ(scanned["raw_text"],
            "page one\n\n--- page break ---\n\n  \n\n--- page break ---\n\npage three");
  auto batch = standin_.requests().back();
  EXPECT_EQ(batch["path"], "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(batch["parts"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch["parts"][i]["name"], "image");
    EXPECT_EQ(batch["parts"][i]["filename"], "page-" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(batch["parts"][i]["head"], "ffd8ffe0");
  }

  // Blank texts only, or images of another filter: the single call reads the PDF instead.
  standin_.answer(200, R"({"text":"single"})", R"({"items":[{"text":" "}]})");
  const std::size_t before = standin_.requests().size();
  EXPECT_EQ(extract_ok(form({{"s.pdf", image_pdf({jpeg + "1"}, "[/DCTDecode]")}}))["source"],
            "pelvo");
  EXPECT_EQ(standin_.requests().size(), before + 2);
  EXPECT_EQ(extract_ok(form({{"s.pdf", image_pdf({"xx"}, "/FlateDecode")}}))["source"], "pelvo");
  EXPECT_EQ(standin_.requests().size(), before + 3);

  // Without its text reader the server does not take a PDF for one without text.
  ocr::engine::pdf_reader_program() = files_.path() / "absent";
  auto no_reader = extract(form({{"f.pdf", text_pdf({forty}, 6)}}));
  ocr::engine::pdf_reader_program() = testing::binary_dir() / ocr::engine::kPdfReaderName;
  EXPECT_EQ(no_reader.status, 500);
  EXPECT_EQ(error_of(no_reader)["error_key"], "error.internal");
  EXPECT_EQ(standin_.requests().size(), before + 3);
}

// The program reads no PDF: a scanned PDF the service cannot read is refused with a text that
// says so, whichever of the program's engines is chosen.
TEST_F(Ocr, AScannedPdfNeedsTheService) {
  set("pelvo_service_url", "http://127.0.0.1:1");
  const std::string scanned = image_pdf({"xx"}, "/FlateDecode");
  for (const char* engine : {"tesseract", "auto"}) {
    SCOPED_TRACE(engine);
    set("ocr_engine", engine);
    auto r = extract(form({{"scan.pdf", scanned}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"error.ocr.pdf_needs_service",)"
                      R"("error_key":"error.ocr.pdf_needs_service","error_params":{}})");
  }
}

// The text layer is read within a budget of decoded content, text and time; each form below
// would cost seconds to minutes and hundreds of MiB without it.
TEST_F(Ocr, APdfIsReadWithinItsBudget) {
  const std::string lines = repeated("(Totaal 12,10 Brood 10,00 BTW 2,10) ' ", 1 << 20);
  std::string paths;
  for (int i = 0; i < 20'000; ++i)
    paths += std::to_string(i % 600) + " " + std::to_string(i % 800) + " m " +
             std::to_string(i * 7 % 600) + " " + std::to_string(i * 3 % 800) + " l S\n";
  const std::string long_map =
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <20> <" +
      repeated("0041", 32 * 4) + "> endbfchar";  // 32 UTF-16 units, as many as are read
  const std::string page_text = "BT /F1 6 Tf 10 790 Td 7 TL " +
                                repeated("(Totaal 12,10 Brood 10,00 BTW 2,10 Kassa 4) ' ", 110 * 47) +
                                " ET";
  struct Case {
    const char* what;
    std::string pdf;
  } cases[] = {
      {"content inflating to 64 MiB", shared_content_pdf(1, "BT /F1 8 Tf 10 10 Td 9 TL " +
                                                               repeated(lines, 64 << 20) + " ET")},
      {"one content shown by 2000 pages",
       shared_content_pdf(2000, "BT /F1 8 Tf 10 10 Td 9 TL " + lines.substr(0, 16 << 10) + " ET")},
      {"pages of 20 000 path operators", shared_content_pdf(60, paths)},
      {"a form painted 200 000 times",
       shared_content_pdf(1, repeated("/Fm0 Do ", 200'000 * 8),
                          "BT /F1 8 Tf 10 10 Td " + lines.substr(0, 1024) + " ET")},
      {"a form that paints itself", shared_content_pdf(1, "/Fm0 Do", "/Fm0 Do")},
      // Half a MiB of content, and seconds and hundreds of MiB of work for the extractor.
      {"a map giving one code 32 characters",
       shared_content_pdf(1, "BT /F1 8 Tf 10 790 Td 0 TL " + repeated("(     ) ' ", 520'000) +
                                 " ET",
                          "", long_map)},
      {"more than 2 MiB of text", shared_content_pdf(1000, page_text)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.pdf.size(), std::size_t{25} << 20);
    auto r = extract(form({{"bon.pdf", c.pdf}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r)["error_key"], "error.ocr.pdf_too_large") << r.body;
    EXPECT_EQ(error_of(r)["error_params"],
              json::parse(R"({"max_text_mb":"2","max_content_mb":"8","max_seconds":"5"})"));
  }
  EXPECT_TRUE(standin_.requests().empty());

  // Each page's content counts once: five pages of about 1.3 MiB are within the 8 MiB. They
  // show no text, so the service reads the PDF.
  auto within = extract(form({{"bon.pdf", shared_content_pdf(5, paths + paths + paths)}}));
  EXPECT_EQ(within.status, 200) << within.body;
  EXPECT_EQ(error_of(within)["source"], "pelvo") << within.body;

  // Within the budget a PDF of many pages reads as any other.
  auto fine = extract_ok(form({{"bon.pdf", shared_content_pdf(20, page_text)}}));
  EXPECT_EQ(fine["source"], "pdf");
  EXPECT_TRUE(fine["raw_text"].get<std::string>().find("Totaal 12,10") != std::string::npos);
  // The clock counts too.
  const auto saved = ocr::engine::pdf_budget();
  ocr::engine::pdf_budget().time = std::chrono::milliseconds(0);
  auto late = extract(form({{"bon.pdf", text_pdf({std::string(40, 'W')})}}));
  ocr::engine::pdf_budget() = saved;
  EXPECT_EQ(error_of(late)["error_key"], "error.ocr.pdf_too_large");
}

// Run-length data: the literal text, then `runs` runs of 128 copies of the byte.
std::string run_length(const std::string& text, char c, std::size_t runs) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 128) {
    const std::string piece = text.substr(at, 128);
    out += static_cast<char>(piece.size() - 1) + piece;
  }
  for (std::size_t i = 0; i < runs; ++i) out += std::string("\x81") + c;
  return out + "\x80";
}

// One page whose content stream has the dictionary entries given, and what else follows it.
std::string one_page_pdf(const std::string& page_extra, const std::string& content_dict,
                         const std::string& content, const std::vector<std::string>& more = {},
                         const std::string& resources_extra = "") {
  std::vector<std::string> objects{
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Resources<</Font<</F1 4 0 R>>" +
          resources_extra + ">>/Contents 5 0 R" + page_extra + ">>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", stream(content_dict, content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return pdf_of(objects);
}

// What the counter cannot see it refuses before the text reader runs: content left encoded,
// appearances drawn with the page, files it cannot load. The text reader runs within the time
// and memory of the budget inside one page too. Each form would hold a worker for seconds.
TEST_F(Ocr, APdfTheCounterCannotMeasureIsRefused) {
  const std::string lines = repeated("(Totaal 12,10 Brood 10,00 BTW 2,10) ' ", 64 << 20);
  const std::string text_ops = "BT /F1 8 Tf 10 10 Td 9 TL " + lines + " ET";
  // 12 MiB of blanks: past the content budget, and quickly read by the extractor, so only the
  // counter refuses it.
  const std::string appearance =
      stream("/Type/XObject/Subtype/Form/BBox[0 0 600 800]/Resources<</Font<</F1 4 0 R>>>>"
             "/Filter/FlateDecode",
             deflated("BT /F1 8 Tf 10 10 Td (Totaal 12,10) Tj ET" + std::string(12 << 20, ' ')));
  std::string no_root = shared_content_pdf(1, text_ops);
  no_root.replace(no_root.find("/Root 1 0 R"), 11, "");
  const std::string too_large = "error.ocr.pdf_too_large", unreadable = "error.ocr.pdf_unreadable";
  struct Case {
    const char* what;
    std::string pdf, key;
  } cases[] = {
      // 128 spaces per two bytes, deflated: 100 MiB of content.
      {"run-length content inside deflate",
       one_page_pdf("", "/Filter[/FlateDecode/RunLengthDecode]",
                    deflated(run_length("BT /F1 8 Tf 10 10 Td (Totaal 12,10) Tj", ' ', 800'000))),
       too_large},
      // 9 MiB of blanks in literal runs: quickly read by the extractor, past the budget.
      {"run-length content of literal runs",
       one_page_pdf("", "/Filter[/FlateDecode/RunLengthDecode]",
                    deflated(run_length("BT (Totaal) Tj ET" + std::string(9 << 20, ' '), ' ', 0))),
       too_large},
      {"deflate data of 12 MiB inside run-length data",
       one_page_pdf("", "/Filter[/RunLengthDecode/FlateDecode]",
                    run_length(deflated("BT (Totaal) Tj ET" + std::string(12 << 20, ' ')), ' ', 0)),
       too_large},
      {"run-length content alone",
       one_page_pdf("", "/Filter/RunLengthDecode", run_length("BT (Totaal) Tj", ' ', 100'000)),
       too_large},
      {"an annotation's appearance of 12 MiB",
       one_page_pdf("/Annots[6 0 R]", "", " ",
                    {"<</Type/Annot/Subtype/Stamp/Rect[0 0 600 800]/AP<</N 7 0 R>>>>", appearance}),
       too_large},
      {"an appearance state of 12 MiB",
       one_page_pdf("/Annots[6 0 R]", "", " ",
                    {"<</Type/Annot/Subtype/Widget/Rect[0 0 600 800]/AS/On/AP<</N<</On 7 0 R>>>>>>",
                     appearance}),
       too_large},
      {"content under an image filter", one_page_pdf("", "/Filter/DCTDecode", "\xFF\xD8\xFF\xE0"),
       unreadable},
      {"content under a fax filter after deflate",
       one_page_pdf("", "/Filter[/FlateDecode/CCITTFaxDecode]", deflated(text_ops.substr(0, 4096))),
       unreadable},
      {"deflated content that does not inflate",
       one_page_pdf("", "/Filter/FlateDecode", "\x78\x9C not deflate data at all"), unreadable},
      {"no catalogue in the trailer", no_root, unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.pdf.size(), std::size_t{25} << 20);
    auto r = extract(form({{"bon.pdf", c.pdf}}));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_of(r)["error_key"], c.key) << r.body;
  }
  EXPECT_TRUE(standin_.requests().empty());

  // One page of 16 000 words spread over it: little content and text, but seconds of work for
  // the extractor, which is stopped at the budget's second.
  std::string words = "BT /F1 6 Tf ";
  for (int i = 0; i < 16'000; ++i)
    words += "1 0 0 1 " + std::to_string(i * 37 % 600) + " " + std::to_string(i * 53 % 800) +
             " Tm (W" + std::to_string(i) + ") Tj ";
  const auto saved = ocr::engine::pdf_budget();
  ocr::engine::pdf_budget().time = std::chrono::seconds(1);
  auto slow = extract(form({{"bon.pdf", one_page_pdf("", "/Filter/FlateDecode",
                                                     deflated(words + "ET"))}}));
  ocr::engine::pdf_budget() = saved;
  EXPECT_EQ(slow.status, 400) << slow.body;
  EXPECT_EQ(error_of(slow)["error_key"], too_large) << slow.body;
  EXPECT_EQ(error_of(slow)["error_params"]["max_seconds"], "1");

  // A normal receipt, deflated or run-length encoded, still reads.
  const std::string receipt = "BT /F1 12 Tf 20 700 Td 16 TL (Bakkerij De Molen) ' (Brood 10,00) ' "
                              "(BTW 9% 0,90) ' (Totaal 10,90) ' ET";
  for (const auto& [dict, data] : std::vector<std::pair<std::string, std::string>>{
           {"/Filter/FlateDecode", deflated(receipt)},
           {"/Filter[/FlateDecode/RunLengthDecode]", deflated(run_length(receipt, ' ', 1))}}) {
    SCOPED_TRACE(dict);
    auto read = extract_ok(form({{"bon.pdf", one_page_pdf("", dict, data)}}));
    EXPECT_EQ(read["source"], "pdf");
    EXPECT_EQ(read["total"], "10.90");
  }
}

// Stream encodings the tests write by hand: hexadecimal, base-85 and LZW (literal codes only,
// 9 bits wide, the table cleared before it would widen).
std::string ascii_hex(const std::string& data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) (out += digits[c >> 4]) += digits[c & 15];
  return out + ">";
}

std::string ascii85(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 4) {
    const std::size_t n = std::min<std::size_t>(4, data.size() - at);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
      v = v << 8 | (i < n ? static_cast<unsigned char>(data[at + i]) : 0u);
    char group[5];
    for (int i = 4; i >= 0; --i, v /= 85) group[i] = static_cast<char>('!' + v % 85);
    out.append(group, n + 1);
  }
  return out + "~>";
}

std::string lzw(const std::string& data) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  auto put = [&](std::uint32_t code) {
    bits = bits << 9 | code;
    for (held += 9; held >= 8; held -= 8) out += static_cast<char>((bits >> (held - 8)) & 0xFF);
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 200 == 0) put(256);
    put(static_cast<unsigned char>(data[i]));
  }
  put(257);
  if (held) out += static_cast<char>((bits << (8 - held)) & 0xFF);
  return out;
}

// Every filter the counter decodes or refuses is known by its short name too, as the object
// reader takes it for a stream's filter: content under the short name is counted as under the
// full one, and run-length data ends at its end mark under either name.
TEST_F(Ocr, TheCounterKnowsEveryFilterByItsShortName) {
  const auto saved = ocr::engine::pdf_budget();
  ocr::engine::pdf_budget().content_bytes = 1 << 20;
  const std::string receipt = "BT /F1 12 Tf 20 700 Td 16 TL (Bakkerij De Molen) ' (Brood 10,00) ' "
                              "(BTW 9% 0,90) ' (Totaal 10,90) ' ET";
  const std::string big = "BT (Totaal) Tj ET" + std::string(3 << 19, ' ');  // 1.5 MiB
  struct Case {
    const char* full;
    const char* brief;
    std::string data;
    std::string key;  // empty: read
  } cases[] = {
      {"/ASCIIHexDecode", "/AHx", ascii_hex(big), "error.ocr.pdf_too_large"},
      {"/ASCIIHexDecode", "/AHx", ascii_hex(receipt), ""},
      {"/ASCII85Decode", "/A85", ascii85(big), "error.ocr.pdf_too_large"},
      {"/LZWDecode", "/LZW", lzw(big), "error.ocr.pdf_too_large"},
      {"/LZWDecode", "/LZW", lzw(receipt), ""},
      {"/FlateDecode", "/Fl", deflated(big), "error.ocr.pdf_too_large"},
      {"/RunLengthDecode", "/RL", run_length(receipt, ' ', 100'000), "error.ocr.pdf_too_large"},
      // What follows the end mark is no content: 6 MiB of runs after it are not counted.
      {"/RunLengthDecode", "/RL", run_length(receipt, ' ', 0) + std::string(100'000, '\x81'),
       ""},
      {"/CCITTFaxDecode", "/CCF", receipt, "error.ocr.pdf_unreadable"},
      {"/DCTDecode", "/DCT", "\xFF\xD8\xFF\xE0", "error.ocr.pdf_unreadable"},
  };
  for (const auto& c : cases) {
    for (const char* name : {c.full, c.brief}) {
      SCOPED_TRACE(std::string(name) + " " + (c.key.empty() ? "read" : c.key));
      auto r = extract(form({{"bon.pdf", one_page_pdf("", std::string("/Filter") + name, c.data)}}));
      if (c.key.empty()) {
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(error_of(r)["source"], "pdf");
        EXPECT_EQ(error_of(r)["total"], "10.90");
      } else {
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(error_of(r)["error_key"], c.key) << r.body;
      }
    }
  }
  // Short names in a chain of filters, as the object reader takes them there too (sent by
  // another caller: the first has used its 20 extractions).
  auto chained = server_.request(
      "POST", "/api/v1/ocr/extract", server_.login(server_.add_user("second", "default", "Boekhouder")),
      form({{"bon.pdf", one_page_pdf("", "/Filter[/Fl/RL]", deflated(run_length(big, ' ', 0)))}}),
      kFormType);
  EXPECT_EQ(error_of(chained)["error_key"], "error.ocr.pdf_too_large") << chained.body;
  ocr::engine::pdf_budget() = saved;
}

}  // namespace
}  // namespace korvanta
