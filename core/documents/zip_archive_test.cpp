/*
 * Checks the checksum and the archive writer byte by byte, reading integer fields back with u32
 * and u16 at their distance from the start of a record. Positions are added up from the fixed
 * record sizes (30 for a local header, 46 for a directory record, 22 for the end record) plus
 * names and data, so a field gained or lost shifts the later checks.
 */
#include "core/documents/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/documents/crc32.h"

namespace kestro {
namespace {

std::uint32_t u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts at the most significant byte, which is stored last. The cast keeps bytes from 0x80 up
  // from being sign-extended.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(CRC32, StandardCheckValues) {
  EXPECT_EQ(CRC32::checksum(""), 0u);
  EXPECT_EQ(CRC32::checksum("123456789"), 0xCBF43926u);
  EXPECT_EQ(CRC32::checksum("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // The eight-byte steps and the byte loop agree at every length and alignment.
  std::string data;
  // The 37 bytes run from 1 to 253 without a repeat, so skipping or swapping one alters the input.
  for (int i = 0; i < 37; ++i) data += static_cast<char>(i * 7 + 1);
  // The plain definition, one bit at a time with the reflected polynomial, as an independent
  // reference.
  auto bytewise = [](std::string_view d) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : d) {
      c ^= static_cast<unsigned char>(ch);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  // Eight starts cover each alignment to an eight-byte boundary, and the lengths from zero cover
  // each possible tail.
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t length = 0; start + length <= data.size(); ++length)
      ASSERT_EQ(CRC32::checksum(std::string_view(data).substr(start, length)),
                bytewise(std::string_view(data).substr(start, length)));
}

TEST(ZipArchive, EmptyArchiveIsTheEndRecordAlone) {
  const std::string bytes = ZipArchive().finalized();
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(u32(bytes, 0), 0x06054B50u);
  EXPECT_EQ(u16(bytes, 8), 0);
  EXPECT_EQ(u16(bytes, 10), 0);
  EXPECT_EQ(u32(bytes, 12), 0u);
  EXPECT_EQ(u32(bytes, 16), 0u);
  EXPECT_EQ(ZipArchive::le32(0x01020304), std::string("\x04\x03\x02\x01", 4));
}

TEST(ZipArchive, HeadersOffsetsAndTheDirectory) {
  ZipArchive zip;
  const std::string name = "d\u00e9j\u00e0.xml";  // 8 characters, 10 bytes in UTF-8
  zip.addFile("empty", "");
  zip.addFile(name, "123456789");
  const std::string bytes = zip.finalized();
  // Finalising must not alter the archive, so a second call gives the same bytes.
  EXPECT_EQ(zip.finalized(), bytes);

  // First local header at 0, no data: the next header follows directly.
  EXPECT_EQ(u32(bytes, 0), 0x04034B50u);
  EXPECT_EQ(u16(bytes, 4), 20);
  EXPECT_EQ(u16(bytes, 6), 0);
  EXPECT_EQ(u16(bytes, 8), 0);
  EXPECT_EQ(u16(bytes, 10), 0);
  EXPECT_EQ(u16(bytes, 12), 0x0021);
  EXPECT_EQ(u32(bytes, 14), 0u);
  EXPECT_EQ(u32(bytes, 18), 0u);
  // The fixed header plus the five bytes of "empty", which has no data: 35.
  const std::size_t second = 30 + 5;
  EXPECT_EQ(u32(bytes, second), 0x04034B50u);
  EXPECT_EQ(u32(bytes, second + 14), 0xCBF43926u);
  EXPECT_EQ(u32(bytes, second + 18), 9u);
  EXPECT_EQ(u16(bytes, second + 26), 10);  // bytes, not characters
  EXPECT_EQ(bytes.substr(second + 30, 10), name);
  EXPECT_EQ(bytes.substr(second + 40, 9), "123456789");

  // 35 + 30 + 10 + 9 = 84, the end of the payload.
  const std::size_t directory = second + 30 + 10 + 9;
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(u32(bytes, end + 16), directory);
  EXPECT_EQ(u32(bytes, end + 12), end - directory);
  EXPECT_EQ(u16(bytes, end + 8), 2);
  const std::size_t central2 = directory + 46 + 5;
  EXPECT_EQ(u32(bytes, central2), 0x02014B50u);
  EXPECT_EQ(u16(bytes, central2 + 4), 20);
  EXPECT_EQ(u16(bytes, central2 + 8), 0);  // bit 11 (UTF-8 names) stays clear
  EXPECT_EQ(u16(bytes, central2 + 14), 0x0021);
  EXPECT_EQ(u32(bytes, central2 + 16), 0xCBF43926u);
  // The directory must point at the local header, here 35, not at the data behind it.
  EXPECT_EQ(u32(bytes, central2 + 42), second);

  // Adding after a finalisation shows in the next one.
  zip.addFile("late", "x");
  EXPECT_EQ(u16(zip.finalized(), zip.finalized().size() - 22 + 10), 3);
}

}  // namespace
}  // namespace kestro
