#pragma once
// The in-memory writer of the zip archives that hold the slide-deck and workbook parts: every
// entry stored uncompressed (method 0) with fixed header values (no flags, dated 1980-01-01
// 00:00), then the central directory and the end record; every integer little-endian. Write
// only: no reader, compression, encryption, ZIP64 or comment. A value: copying it copies the
// archive so far.
//
//   ZipArchive zip;
//   zip.addFile("[Content_Types].xml", types);
//   std::string bytes = zip.finalized();
//
// Within the format's field widths (names up to 65,535 bytes, entries and the whole archive
// below 4 GiB, up to 65,535 entries), which the document builders stay far below.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ZipArchive {
 public:
  // The local header, the name (UTF-8, as given) and the data, at the end of the payload.
  void addFile(std::string_view name, std::string_view data);
  // The whole archive: the payload, the central directory, the 22-byte end record. The archive
  // itself is unchanged.
  std::string finalized() const;

  std::size_t entryCount() const { return entries_.size(); }

  // The value's four bytes, least significant first.
  static std::string le32(std::uint32_t value);

 private:
  struct Entry {
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t offset = 0;
  };
  std::vector<Entry> entries_;
  std::string payload_;
};

}  // namespace kestro
