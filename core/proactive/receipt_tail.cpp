#include "core/proactive/receipt_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<std::string> receiptTail(const std::filesystem::path& file, std::size_t maxLines) {
  std::vector<std::string> lines;
  if (maxLines == 0) return lines;
  Descriptor d{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return lines;

  // Read backwards, a chunk at a time, until the whole lines read are enough or the file begins.
  std::string tail;
  off_t end = st.st_size;
  while (end > 0) {
    const off_t start = end > static_cast<off_t>(kChunk) ? end - static_cast<off_t>(kChunk) : 0;
    std::string chunk(static_cast<std::size_t>(end - start), '\0');
    std::size_t got = 0;
    while (got < chunk.size()) {
      const ssize_t n = ::pread(d.fd, chunk.data() + got, chunk.size() - got, start + static_cast<off_t>(got));
      if (n <= 0) return {};
      got += static_cast<std::size_t>(n);
    }
    tail.insert(0, chunk);
    end = start;
    if (end == 0) break;
    // Whole lines so far: those after the first line feed (the line before it may be cut).
    const std::size_t firstBreak = tail.find('\n');
    if (firstBreak == std::string::npos) continue;
    std::size_t whole = 0;
    for (std::size_t at = firstBreak + 1; at < tail.size() && whole < maxLines;) {
      std::size_t next = tail.find('\n', at);
      if (next == std::string::npos) next = tail.size();
      if (next > at) ++whole;
      at = next + 1;
    }
    if (whole >= maxLines) break;
  }
  std::size_t from = 0;
  if (end > 0) from = tail.find('\n') + 1;  // the first line read may be cut: drop it
  const std::string_view text = std::string_view(tail).substr(from);
  if (!text::isValidUtf8(text)) return lines;
  for (std::string& line : text::split(text, '\n'))
    if (!line.empty()) lines.push_back(std::move(line));
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - static_cast<long>(maxLines));
  return lines;
}

}  // namespace kestro
