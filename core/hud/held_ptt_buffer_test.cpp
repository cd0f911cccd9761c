#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "core/hud/held_ptt_buffer.h"

namespace kestro {
namespace {

using Chunk = HeldPTTBuffer::Chunk;

Chunk bytes(std::size_t n, std::uint8_t fill = 0) { return Chunk(n, fill); }

std::vector<std::size_t> drainedSizes(HeldPTTBuffer& buffer) {
  std::vector<std::size_t> sizes;
  buffer.drain([&](const Chunk& c) { sizes.push_back(c.size()); });
  return sizes;
}

TEST(HeldPTTBuffer, HoldsOnlyWhileActiveAndHandsOverOldestFirst) {
  HeldPTTBuffer buffer;
  EXPECT_FALSE(buffer.appendIfActive(bytes(10)));
  EXPECT_EQ(buffer.bytes(), 0u);
  EXPECT_EQ(buffer.chunkCount(), 0u);

  buffer.activate();
  EXPECT_TRUE(buffer.isActive());
  EXPECT_TRUE(buffer.appendIfActive(bytes(1, 1)));
  EXPECT_TRUE(buffer.appendIfActive(bytes(2, 2)));
  buffer.activate();  // keeps what it holds
  EXPECT_EQ(buffer.chunkCount(), 2u);

  std::vector<std::uint8_t> order;
  buffer.drain([&](const Chunk& c) { order.push_back(c.front()); });
  EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(buffer.isActive());
  EXPECT_EQ(buffer.bytes(), 0u);
  EXPECT_FALSE(buffer.appendIfActive(bytes(3)));

  buffer.activate();
  EXPECT_TRUE(drainedSizes(buffer).empty());  // an empty drain calls nothing and deactivates
  EXPECT_FALSE(buffer.isActive());

  buffer.activate();
  buffer.appendIfActive(bytes(5));
  buffer.clear();
  EXPECT_FALSE(buffer.isActive());
  EXPECT_EQ(buffer.bytes(), 0u);
  EXPECT_EQ(buffer.chunkCount(), 0u);
}

TEST(HeldPTTBuffer, TrimsTheOldestBeyond720000Bytes) {
  {
    HeldPTTBuffer buffer;
    buffer.activate();
    for (int i = 0; i < 70; ++i) buffer.appendIfActive(bytes(10'000));
    EXPECT_EQ(buffer.bytes(), 700'000u);
    buffer.appendIfActive(bytes(30'000));
    EXPECT_EQ(buffer.bytes(), 720'000u);  // only the oldest 10,000 went
    EXPECT_EQ(buffer.chunkCount(), 70u);
  }
  {
    HeldPTTBuffer buffer;
    buffer.activate();
    buffer.appendIfActive(bytes(700'000));
    buffer.appendIfActive(bytes(20'000));
    EXPECT_EQ(buffer.bytes(), 720'000u);  // exactly the cap stays
    buffer.appendIfActive(bytes(1));
    EXPECT_EQ(buffer.bytes(), 20'001u);  // one byte over trims
    EXPECT_EQ(drainedSizes(buffer), (std::vector<std::size_t>{20'000, 1}));
  }
  {
    HeldPTTBuffer buffer;
    buffer.activate();
    buffer.appendIfActive(bytes(800'000));
    EXPECT_EQ(buffer.bytes(), 800'000u);  // the newest chunk stays, even alone over the cap
    buffer.appendIfActive(bytes(5));
    EXPECT_EQ(drainedSizes(buffer), (std::vector<std::size_t>{5}));
  }
}

// Appends from a capture thread racing hand-overs on another: every byte is either handed over
// or still held, none twice and none lost (run it under ThreadSanitizer for the data races).
TEST(HeldPTTBuffer, AppendsRacingDrainsKeepEveryByte) {
  HeldPTTBuffer buffer;
  buffer.activate();
  constexpr int kChunks = 4000;
  std::atomic<bool> done{false};
  std::size_t appended = 0;
  std::thread capture([&] {
    for (int i = 0; i < kChunks; ++i) {
      std::size_t n = 1 + static_cast<std::size_t>(i % 97);
      if (buffer.appendIfActive(bytes(n))) appended += n;
      if (i % 50 == 0) buffer.activate();
    }
    done = true;
  });
  std::size_t drained = 0;
  while (!done) {
    buffer.drain([&](const Chunk& c) { drained += c.size(); });
    buffer.activate();
  }
  capture.join();
  buffer.drain([&](const Chunk& c) { drained += c.size(); });
  // 97 bytes at most per chunk keeps every hold far below the cap, so nothing is trimmed.
  EXPECT_EQ(drained, appended);
  EXPECT_GT(appended, 0u);
}

}  // namespace
}  // namespace kestro
