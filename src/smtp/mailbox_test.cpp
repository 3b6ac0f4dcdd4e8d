/*
 * Checks parse_mailbox against a table of texts, each with either the expected mailbox or the
 * exact error, and needs_smtputf8 with one address of each kind. The error texts are compared
 * literally, so rewording one in the parser breaks these tests.
 */
#include "smtp/mailbox.h"

#include <gtest/gtest.h>

namespace korvanta::smtp {
namespace {

// Holds views, so the strings behind them must live as long as the table. The defaults let an
// error row stop after its second value.
struct Case {
  std::string_view text;
  std::string_view error;  // empty: valid
  std::string_view name = "";
  std::string_view address = "";
};

TEST(ParseMailbox, TextsGiveTheMailboxOrTheExactAddressError) {
  // The longest local part, and the longest address in all (64 + "@" + 189).
  const std::string local64(64, 'a'), local65(65, 'a');
  // 63 + 1 + 63 + 1 + 61 = 189 characters, so with the local part and the "@" the longest address
  // has 254.
  const std::string domain189 = std::string(63, 'c') + "." + std::string(63, 'c') + "." + std::string(61, 'c');
  // The added "d" makes 255 characters and also a first label of 64. The expected "Invalid input"
  // shows that the length is checked before the domain.
  const std::string longest = local64 + "@" + domain189, too_long = local64 + "@d" + domain189;
  // Named variables, because a view of a concatenated temporary would dangle once its row was
  // initialised.
  const std::string local64_at = local64 + "@x.nl", local65_at = local65 + "@x.nl",
                    named65 = "Jan <" + local65 + "@x.nl>";
  const Case cases[] = {
      {local64_at, "", "", local64_at},
      {longest, "", "", longest},
      {local65_at, "Invalid input"},
      {too_long, "Invalid input"},
      {named65, "Invalid input"},
      {"jan@example.nl", "", "", "jan@example.nl"},
      {"  jan@example.nl\t", "", "", "jan@example.nl"},
      {"Jan Jansen <jan@example.nl>", "", "Jan Jansen", "jan@example.nl"},
      {"<jan@example.nl>", "", "", "jan@example.nl"},
      {"\"Jansen, Jan \\\"JJ\\\"\" <jan@example.nl>", "", "Jansen, Jan \"JJ\"", "jan@example.nl"},
      {"Jürgen Müller < j.m+x@sub.example.co.uk >", "", "Jürgen Müller", "j.m+x@sub.example.co.uk"},
      {"jan@bücher.nl", "", "", "jan@bücher.nl"},
      {"ops@[192.168.1.10]", "", "", "ops@[192.168.1.10]"},
      {"ops@[IPv6:2001:db8::1]", "", "", "ops@[IPv6:2001:db8::1]"},
      {"a\"b@x.nl", "Invalid email user"},
      {"", "Missing domain or user"},
      {"jan", "Missing domain or user"},
      {"@example.nl", "Missing domain or user"},
      {"jan@", "Missing domain or user"},
      {"Jan <jan@example.nl", "Unbalanced angle bracket"},
      {"Jan jan@example.nl>", "Unbalanced angle bracket"},
      {"Jan >jan@example.nl<", "Unbalanced angle bracket"},
      {"Jan <<jan@example.nl>>", "Unbalanced angle bracket"},
      {"jan jansen@example.nl", "Invalid email user"},
      {"jän@example.nl", "Invalid email user"},
      {"(jan)@example.nl", "Invalid email user"},
      {"jan@example..nl", "Invalid email domain"},
      {"jan@-example.nl", "Invalid email domain"},
      {"jan@exa_mple.nl", "Invalid email domain"},
      {"jan@[300.1.1.1]", "Invalid email domain"},
      {"jan@example.nl.", "Invalid email domain"},
      {"jan@example.nl\r\nBcc: x@evil.nl", "Invalid input"},
      {"Jan\n <jan@example.nl>", "Invalid input"},
      {"jan@example.nl\x7f", "Invalid input"},
      {"Jan <jan@example.nl> trailing", "Invalid input"},
      {"\"Jan <jan@example.nl>", "Invalid input"},
      {"Ja\"n <jan@example.nl>", "Invalid input"},
      {"\xff@example.nl", "Invalid input"},
  };
  for (const auto& c : cases) {
    // Names the failing text in the output, as all rows share the same assertions.
    SCOPED_TRACE(std::string(c.text));
    auto parsed = parse_mailbox(c.text);
    if (c.error.empty()) {
      // ASSERT and not EXPECT: it leaves the test at once, since reading the mailbox out of a
      // failed result is undefined. The rows after it do not run then.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->name, c.name);
      EXPECT_EQ(parsed->address, c.address);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

// In UTF-8 the "ü" is the bytes 0xC3 0xBC, both at or above the 0x80 limit.
TEST(ParseMailbox, OnlyNonAsciiAddressesNeedSmtputf8) {
  EXPECT_TRUE(needs_smtputf8("jan@bücher.nl"));
  EXPECT_FALSE(needs_smtputf8("jan@example.nl"));
}

}  // namespace
}  // namespace korvanta::smtp
