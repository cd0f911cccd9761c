/*
 * Compares whole strings: first the percent encoder by itself, with its optional list of extra
 * characters to leave alone, then the mailto builder over a table of recipient, subject and body.
 * Since each expected result is compared in full, a change in which characters stay unescaped
 * shows up as a failing row.
 */
#include "core/tools/mailto_builder.h"

#include <gtest/gtest.h>

#include "core/tools/percent_encoding.h"

namespace kestro {
namespace {

TEST(PercentEncoding, KeepsUnreservedAndListedCharacters) {
  EXPECT_EQ(percentEncoded("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percentEncoded("a b\n%"), "a%20b%0A%25");
  EXPECT_EQ(percentEncoded("\u00E9"), "%C3%A9");
  EXPECT_EQ(percentEncoded("a@b/c", "@/"), "a@b/c");
  // The lengths are given because a plain literal would end each view at its zero byte. The zero
  // byte is escaped even though the second argument lists it.
  EXPECT_EQ(percentEncoded(std::string_view("a\0b", 3), std::string_view("\0", 1)), "a%00b");
}

TEST(MailtoBuilder, BuildsTheAddress) {
  struct Case {
    const char* to;
    const char* subject;
    const char* body;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"ann@example.com", "", "", "mailto:ann@example.com"},
      {" ann@example.com\n", "Lunch", "", "mailto:ann@example.com?subject=Lunch"},
      {"", "", "", "mailto:"},
      {"", "", "a b", "mailto:?body=a%20b"},
      {"ann@example.com", "Hi there", "line one\nline two",
       "mailto:ann@example.com?subject=Hi%20there&body=line%20one%0Aline%20two"},
      {"a@x.com,b@y.com", "", "", "mailto:a@x.com,b@y.com"},
      // Nothing in a part can end it early or add a header of its own.
      {"a@x.com?cc=evil@y.com", "x&bcc=evil@y.com", "1+1=2 #3 100%",
       "mailto:a@x.com%3Fcc=evil@y.com?subject=x%26bcc%3Devil@y.com&body=1%2B1%3D2%20%233%20100%"
       "25"},
      {"\u00E9lise@example.com", "Caf\u00E9", "",
       "mailto:%C3%A9lise@example.com?subject=Caf%C3%A9"},
      {"//host/x", "", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MailtoBuilder::build(c.to, c.subject, c.body), c.expected) << c.to;
}

}  // namespace
}  // namespace kestro
