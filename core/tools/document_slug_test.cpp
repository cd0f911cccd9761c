#include "core/tools/document_slug.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

TEST(DocumentSlug, TitlesToFileStems) {
  const std::pair<std::string, std::string> cases[] = {
      {"Q3 — Report!", "q3---report"},
      {"Quarterly Plan", "quarterly-plan"},
      {"   ", "kestro-document"},
      {"?!…", "kestro-document"},
      {"Café_Notes", "café_notes"},
      {std::string(60, 'A'), std::string(48, 'a')},
  };
  for (const auto& [title, expected] : cases) EXPECT_EQ(DocumentSlug::slug(title), expected) << title;
}

}  // namespace
}  // namespace kestro
