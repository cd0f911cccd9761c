#include "core/session/receipt_details.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using ReceiptDetails::Detail;

TEST(ReceiptDetails, ModelCallDetailAddsUpTheInputCounts) {
  EXPECT_EQ(ReceiptDetails::receiptDetail("kestro_managed", std::nullopt), (Detail{{"provider", "kestro_managed"}}));
  EXPECT_EQ(ReceiptDetails::receiptDetail("anthropic", LLMUsage{100, 20, 3, 7}),
            (Detail{{"provider", "anthropic"},
                    {"input_tokens", "123"},
                    {"cache_read_tokens", "20"},
                    {"cache_creation_tokens", "3"},
                    {"output_tokens", "7"}}));
}

TEST(ReceiptDetails, ArgumentsAreKeptUnderTheirPrefixedNames) {
  EXPECT_TRUE(ReceiptDetails::argDetail({}).empty());
  EXPECT_EQ(ReceiptDetails::argDetail({{"query", "flights to Lisbon"}, {"max_tokens", "12"}}),
            (Detail{{"arg_query", "flights to Lisbon"}, {"arg_max_tokens", "12"}}));
}

TEST(ReceiptDetails, CredentialNamedArgumentsAreRedacted) {
  struct Case {
    const char* name;
    bool credential;
  };
  const Case cases[] = {
      {"password", true},      {"db_password", true},  {"clientSecret", true}, {"access_token", true},
      {"api_key", true},       {"apiKey", true},        {"x-api-key", true},    {"APIKey", true},
      {"Authorization", true}, {"set-cookie", true},    {"passphrase", true},   {"query", false},
      {"max_tokens", false},   {"keyboard", false},     {"api", false},         {"author", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReceiptDetails::isCredentialName(c.name), c.credential) << c.name;
  EXPECT_EQ(ReceiptDetails::argDetail({{"password", "hunter2"}, {"to", "Mom"}}),
            (Detail{{"arg_password", "[redacted]"}, {"arg_to", "Mom"}}));
}

TEST(ReceiptDetails, CredentialsInsideOtherValuesAreMasked) {
  const std::string key = "sk-ant-api03-" + std::string(40, 'A');
  EXPECT_EQ(ReceiptDetails::argDetail({{"text", "my key is " + key}, {"to", "Mom"}}),
            (Detail{{"arg_text", "my key is [redacted]"}, {"arg_to", "Mom"}}));
}

}  // namespace
}  // namespace kestro
