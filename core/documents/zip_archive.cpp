/*
 * Builds the archive in two stages. addFile appends each entry to the payload and records its
 * size, checksum and offset; finalized turns those records into the central directory and puts the
 * end record behind it. Integers are written byte by byte, so the output does not depend on the
 * machine's byte order.
 */
#include "core/documents/zip_archive.h"

#include "core/documents/crc32.h"

namespace kestro {

namespace {

constexpr std::uint16_t kVersion = 20;
// The year since 1980 sits above bit 9, the month in bits 5 to 8 and the day in bits 0 to 4: 1 <<
// 5 | 1 = 0x21. Zero would mean month 0, day 0.
constexpr std::uint16_t kDate1980January1 = 0x0021;

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string ZipArchive::le32(std::uint32_t value) {
  std::string out;
  put32(out, value);
  return out;
}

void ZipArchive::addFile(std::string_view name, std::string_view data) {
  // The offset must be taken before anything is appended, as it marks where this local header
  // starts.
  Entry entry{std::string(name), static_cast<std::uint32_t>(data.size()), CRC32::checksum(data),
              static_cast<std::uint32_t>(payload_.size())};
  payload_.reserve(payload_.size() + 30 + name.size() + data.size());
  put32(payload_, 0x04034B50);
  put16(payload_, kVersion);
  put16(payload_, 0);  // flags
  put16(payload_, 0);  // stored
  put16(payload_, 0);  // time
  put16(payload_, kDate1980January1);
  put32(payload_, entry.crc);
  // Compressed and uncompressed size, equal because the data is stored.
  put32(payload_, entry.size);
  put32(payload_, entry.size);
  put16(payload_, static_cast<std::uint16_t>(name.size()));
  put16(payload_, 0);  // extra field
  payload_ += name;
  payload_ += data;
  entries_.push_back(std::move(entry));
}

std::string ZipArchive::finalized() const {
  std::string directory;
  for (const Entry& entry : entries_) {
    put32(directory, 0x02014B50);
    put16(directory, kVersion);  // made by
    put16(directory, kVersion);  // needed to extract
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, kDate1980January1);
    put32(directory, entry.crc);
    put32(directory, entry.size);
    put32(directory, entry.size);
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk number start
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, entry.offset);
    directory += entry.name;
  }
  std::string out;
  out.reserve(payload_.size() + directory.size() + 22);
  out += payload_;
  out += directory;
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk, then in total.
  put16(out, static_cast<std::uint16_t>(entries_.size()));
  put16(out, static_cast<std::uint16_t>(entries_.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  // The directory starts where the payload ends, so the payload's size is its offset.
  put32(out, static_cast<std::uint32_t>(payload_.size()));
  put16(out, 0);
  return out;
}

}  // namespace kestro
