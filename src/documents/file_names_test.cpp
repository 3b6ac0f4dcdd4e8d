#include "documents/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace korvanta::documents {
namespace {

using namespace std::string_literals;

TEST(UploadSignature, EachFormatAtItsLengthAndOneByteShort) {
  struct Case {
    std::string bytes;
    const char* type;  // nullptr: refused
  } cases[] = {
      {"%PDF-", "application/pdf"},
      {"%PDF", nullptr},
      {"%PD", nullptr},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},  // 3 bytes suffice, but nothing under 4 passes
      {"\xFF\xD8\xFF", nullptr},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\x89PNG\r\n\x1A", nullptr},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"GIF89", nullptr},
      {"GIF88a", nullptr},
      {"RIFF\0\0\0\0WEBP"s, "image/webp"},
      {"RIFF\0\0\0\0WEB"s, nullptr},
      {"RIFF\0\0\0\0WAVE"s, nullptr},
      {"II*\0"s, "image/tiff"},
      {"MM\0*"s, "image/tiff"},
      {"II*"s, nullptr},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", nullptr},
      {"just text named .pdf", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(check_upload_signature(c.bytes), c.type != nullptr);
    const auto type = signature_media_type(c.bytes);
    if (c.type)
      EXPECT_EQ(type.value_or(""), c.type);
    else
      EXPECT_FALSE(type.has_value());
  }
}

TEST(FileNames, SanitisedForTheBrowserAndForTheDisk) {
  struct Case {
    std::string name, offered, stored;
  } cases[] = {
      {"../../etc/passwd", ".._.._etc_passwd", ".._.._etc_passwd"},
      {"a\tb", "ab", "a_b"},
      {"   ", "document", "___"},
      {"", "document", ""},
      {"rapport été 2024.pdf", "rapport été 2024.pdf", "rapport_été_2024.pdf"},
      {"my file (1).pdf", "my file _1_.pdf", "my_file__1_.pdf"},
      {"say \"hi\".pdf", "say _hi_.pdf", "say__hi_.pdf"},
      {"\x7F\xC2\x85\x01", "document", "___"},  // DEL, U+0085 and a control character
      {"Ⅻ²٣.pdf", "Ⅻ²٣.pdf", "Ⅻ²٣.pdf"},          // numbers of the Nl, No and Nd classes
      {"a\xFF" "b", "a_b", "a_b"},               // a broken byte is no letter
      {"C:\\x\\y.jpg", "C__x_y.jpg", "C__x_y.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_file_name(c.name), c.offered);
    EXPECT_EQ(storage_name(c.name), c.stored);
  }
}

TEST(FileNames, OfferedNamesKeepTheirFirst120Characters) {
  EXPECT_EQ(sanitize_file_name(std::string(130, 'x')), std::string(120, 'x'));
  // Characters, not bytes: 130 two-byte letters keep 120 of them.
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "é";
  EXPECT_EQ(sanitize_file_name(wide).size(), 240u);
  // Spaces first and a letter past the cut: not spaces only, so the spaces are answered.
  EXPECT_EQ(sanitize_file_name(std::string(125, ' ') + "a"), std::string(120, ' '));
}

// A stored name keeps a prefix of whole characters; 255 bytes is what one name may hold on disk.
TEST(FileNames, StoredNamesAreBounded) {
  std::string wide, mixed;
  for (int i = 0; i < 200; ++i) wide += "é";
  for (int i = 0; i < 99; ++i) mixed += "a";
  mixed += "éé";
  struct Case {
    std::string name, stored;
  } cases[] = {
      {std::string(255, 'x'), std::string(kMaxStorageNameBytes, 'x')},
      {std::string(10'000, 'y'), std::string(kMaxStorageNameBytes, 'y')},
      {wide, wide.substr(0, kMaxStorageNameBytes)},  // 50 letters of two bytes
      {mixed, std::string(99, 'a')},                  // no half letter at the cut
      {std::string(99, 'z') + "\xFF\xFE", std::string(99, 'z') + "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(storage_name(c.name), c.stored);
  }
}

}  // namespace
}  // namespace korvanta::documents
