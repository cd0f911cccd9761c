#include "core/llm/llm_url_builder.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(LLMURLBuilder, MessagesAndBatchesAddresses) {
  for (const char* base : {" https://api.example.com/ \n", "https://api.example.com", "https://api.example.com/v1/messages",
                           "https://api.example.com/v1/messages/"}) {
    EXPECT_EQ(LLMURLBuilder::anthropicMessagesURL(base), "https://api.example.com/v1/messages") << base;
    EXPECT_EQ(LLMURLBuilder::anthropicBatchesURL(base), "https://api.example.com/v1/messages/batches") << base;
  }
  EXPECT_EQ(LLMURLBuilder::anthropicBatchesURL("https://h/v1/messages/batches//"), "https://h/v1/messages/batches");
  EXPECT_EQ(LLMURLBuilder::trimBase("/"), "/");
  EXPECT_EQ(LLMURLBuilder::trimBase("a//"), "a");
}

TEST(LLMURLBuilder, FileContentAddressOnlyForSafeIds) {
  EXPECT_EQ(LLMURLBuilder::anthropicFileContentURL("https://h/v1/messages", " file_01-AB.c~ "),
            "https://h/v1/files/file_01-AB.c~/content");
  EXPECT_EQ(LLMURLBuilder::anthropicFileContentURL("https://h/v1/", "f1"), "https://h/v1/files/f1/content");
  for (const char* bad : {"a/b", "a b", "", "  ", "..%2f", "f\u00e9"})
    EXPECT_FALSE(LLMURLBuilder::anthropicFileContentURL("https://h", bad)) << bad;
}

}  // namespace
}  // namespace kestro
