#include "core/proactive/receipt_tail.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/fs/atomic_file.h"
#include "core/proactive/proactive_test_support.h"

namespace kestro {
namespace {

TEST(ReceiptTail, TheLastLinesReadFromTheEnd) {
  testing::TempFolder dir;
  const auto file = dir / "receipts.jsonl";
  // Longer than one read: lines cross the chunks' edges.
  std::string text;
  std::vector<std::string> all;
  for (int i = 0; i < 4000; ++i) {
    all.push_back("{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(150 + i % 37, 'x') + "\"}");
    text += all.back() + (i % 500 == 0 ? "\n\n" : "\n");
  }
  ASSERT_FALSE(fs::writeAtomically(file, text));
  EXPECT_EQ(receiptTail(file, 1000), std::vector<std::string>(all.end() - 1000, all.end()));
  EXPECT_EQ(receiptTail(file, 10'000), all);  // fewer lines than asked: all of them, empty ones dropped
  EXPECT_TRUE(receiptTail(file, 0).empty());

  ASSERT_FALSE(fs::writeAtomically(file, "first\nno line feed at the end"));
  EXPECT_EQ(receiptTail(file, 1), std::vector<std::string>{"no line feed at the end"});
  ASSERT_FALSE(fs::writeAtomically(file, "ok\n\xff\xfe bad\n"));
  EXPECT_TRUE(receiptTail(file, 5).empty());
  EXPECT_TRUE(receiptTail(dir / "missing.jsonl", 5).empty());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(receiptTail(dir / "fifo", 5).empty());  // never blocks on a FIFO
}

}  // namespace
}  // namespace kestro
