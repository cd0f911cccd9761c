#include "core/tools/clipped_file.h"

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <limits>
#include <string_view>
#include <vector>

#include "core/text/text.h"

namespace kestro::ToolOutputBudget {

namespace {

// Where a block may be cut so that the characters of its pieces add up to the whole's: after a
// line feed, or between two printable ASCII characters (no cluster rule joins those); otherwise
// before the block's last character (whether a cluster boundary lies somewhere depends only on
// what comes before it and the one character after it, so text that follows cannot move it).
std::size_t safeCut(std::string_view block) {
  const std::size_t newline = block.rfind('\n');
  if (newline != std::string_view::npos) return newline + 1;
  for (std::size_t i = block.size() - 1; i > 0; --i) {
    const auto a = static_cast<unsigned char>(block[i - 1]);
    const auto b = static_cast<unsigned char>(block[i]);
    if (a >= 0x20 && a < 0x7F && b >= 0x20 && b < 0x7F) return i;
  }
  // The last code point may still be incomplete: cut within what comes before it.
  std::size_t last = block.size();
  while (last > 0 && (static_cast<unsigned char>(block[last - 1]) & 0xC0) == 0x80) --last;
  if (last > 0) --last;
  const std::string_view complete = block.substr(0, last);
  if (!text::isValidUtf8(complete)) return last;
  return last - text::suffix(complete, 1).size();
}

class ClippedText {
 public:
  explicit ClippedText(std::int64_t limit)
      : limit_(static_cast<std::size_t>(limit)), tailLimit_(limit_ - (4 * limit_) / 5) {}

  // One piece cut at a safe place. False once the bytes are not UTF-8.
  bool add(std::string_view piece) {
    if (piece.empty()) return true;
    if (!text::isValidUtf8(piece)) return false;
    const std::size_t count = text::characterCount(piece);
    total_ += count;
    if (firstCount_ < limit_) {
      const std::size_t take = std::min(count, limit_ - firstCount_);
      first_ += take == count ? std::string(piece) : text::prefix(piece, take);
      firstCount_ += take;
    }
    tail_.push_back({std::string(piece), count});
    tailCount_ += count;
    while (tail_.size() > 1 && tailCount_ - tail_.front().count >= tailLimit_) {
      tailCount_ -= tail_.front().count;
      tail_.pop_front();
    }
    return true;
  }

  std::string result() const {
    if (total_ <= limit_) return first_;
    std::string tail;
    for (const Piece& piece : tail_) tail += piece.text;
    std::string out = text::prefix(first_, (4 * limit_) / 5);
    out += "\n\u2026[truncated " + std::to_string(total_ - limit_) + " of " + std::to_string(total_) +
           " characters]\u2026\n";
    out += text::suffix(tail, tailLimit_);
    return out;
  }

 private:
  struct Piece {
    std::string text;
    std::size_t count;
  };
  std::size_t limit_;
  std::size_t tailLimit_;
  std::size_t total_ = 0;
  std::string first_;
  std::size_t firstCount_ = 0;
  std::deque<Piece> tail_;
  std::size_t tailCount_ = 0;
};

}  // namespace

ClippedFile clipFile(int fd, std::int64_t limit) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buffer(kBlock);
  std::string carry;
  ClippedFile out;
  ClippedText clipped(limit < 1 ? std::numeric_limits<std::int64_t>::max() / 8 : limit);
  bool utf8 = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {ClippedFile::Status::unreadable, {}, out.bytes};
    if (n == 0) break;
    out.bytes += static_cast<std::uint64_t>(n);
    if (!utf8) continue;
    carry.append(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t cut = safeCut(carry);
    if (!clipped.add(std::string_view(carry).substr(0, cut))) utf8 = false;
    carry.erase(0, cut);
  }
  if (utf8 && !clipped.add(carry)) utf8 = false;
  if (!utf8) {
    out.status = ClippedFile::Status::notUtf8;
    return out;
  }
  out.text = clipped.result();
  return out;
}

}  // namespace kestro::ToolOutputBudget
