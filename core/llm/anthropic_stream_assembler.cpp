#include "core/llm/anthropic_stream_assembler.h"

#include "core/json/json.h"
#include "core/llm/cloud_document_skills.h"
#include "core/llm/sse_json_fast_path.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include "core/llm/stream_fields.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kestro {
namespace {

using Json = nlohmann::json;

using stream_fields::stringAt;
using stream_fields::trimSpacesAndTabs;

const Json* objectAt(const Json& object, const char* key) {
  auto it = object.find(key);
  return (it != object.end() && it->is_object()) ? &*it : nullptr;
}

std::optional<std::int64_t> integerAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

void mergeUsage(Json& into, const Json& usage) {
  for (auto it = usage.begin(); it != usage.end(); ++it) into[it.key()] = it.value();
}

}  // namespace

// Text that grows by fragments and is read once, at the end. It is kept in pieces of 64 KiB, so
// that growing never copies what is already held (a string that doubles holds the old and the
// new buffer at once: three times the text), and joined once when taken. Joining holds the
// pieces and the whole at once, so the pieces hold nothing beyond the text: each is filled to
// the byte (a fragment may straddle two; they are joined before anyone reads them) and none
// grows past its size.
class PiecedText {
 public:
  static constexpr std::size_t pieceBytes = 64 * 1024;

  void append(std::string_view fragment) {
    size_ += fragment.size();
    // The common case: the fragment fits the piece being filled (no piece holds more than
    // pieceBytes).
    if (!pieces_.empty() && pieces_.back().capacity() - pieces_.back().size() >= fragment.size()) {
      pieces_.back().append(fragment);
      return;
    }
    while (!fragment.empty()) {
      if (pieces_.empty() || pieces_.back().size() == pieceBytes) {
        // Later pieces are made at their full size at once; the first grows with the text, as
        // most replies are short.
        if (!pieces_.empty()) pieces_.emplace_back().reserve(pieceBytes);
        else pieces_.emplace_back();
      }
      std::string& piece = pieces_.back();
      const std::size_t n = std::min(fragment.size(), pieceBytes - piece.size());
      if (piece.size() + n > piece.capacity()) {
        // Doubling, but never past the piece's size: a fresh string takes the capacity asked
        // for, where reserving on the old one would double past it.
        std::string grown;
        grown.reserve(std::min(pieceBytes, std::max(piece.size() + n, 2 * piece.capacity())));
        grown.append(piece);
        piece.swap(grown);
      }
      piece.append(fragment.substr(0, n));
      fragment.remove_prefix(n);
    }
  }
  void assign(std::string_view text) {
    clear();
    append(text);
  }
  void clear() {
    pieces_.clear();
    size_ = 0;
  }
  bool empty() const { return size_ == 0; }

  // The whole text; the pieces are let go as they are joined.
  std::string take() {
    std::string whole;
    // An empty fragment makes no piece: a block that only started, or got "" deltas, has none.
    if (pieces_.empty()) return whole;
    if (pieces_.size() == 1) {
      whole = std::move(pieces_.front());
    } else {
      // The last piece was made at full size: let its unused room go before the whole is made.
      pieces_.back().shrink_to_fit();
      whole.reserve(size_);
      for (std::string& piece : pieces_) {
        whole += piece;
        std::string().swap(piece);
      }
    }
    clear();
    return whole;
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

struct AnthropicStreamAssembler::State {
  struct Block {
    bool started = false;
    std::string type;
    PiecedText text;
    std::string id;
    std::string name;
    PiecedText input;
    Json raw;  // result blocks only
  };

  Block& blockAt(std::int64_t index) {
    if (lastBlock != nullptr && lastIndex == index) return *lastBlock;
    Block& block = blocks[index];  // unordered_map keeps references stable
    lastIndex = index;
    lastBlock = &block;
    return block;
  }

  void appendText(std::int64_t index, std::string_view fragment, const TextDeltaCallback& onTextDelta) {
    Block& block = blockAt(index);
    block.text.append(fragment);
    if (block.started && block.type == "text" && onTextDelta) onTextDelta(fragment);
  }

  // The common event, a text delta written as the provider writes it, read without building a
  // JSON document. Answers false when the payload is not in exactly that form; the general
  // reader then takes it.
  bool handleTextDeltaFast(std::string_view payload, const TextDeltaCallback& onTextDelta) {
    static constexpr std::string_view head = R"({"type":"content_block_delta","index":)";
    static constexpr std::string_view middle = R"(,"delta":{"type":"text_delta","text":")";
    static constexpr std::string_view tail = "}}";
    if (!text::startsWith(payload, head)) return false;
    std::size_t i = head.size();
    std::int64_t index = 0;
    const std::size_t digitsStart = i;
    while (i < payload.size() && payload[i] >= '0' && payload[i] <= '9' && i - digitsStart < 18) {
      index = index * 10 + (payload[i] - '0');
      ++i;
    }
    if (i == digitsStart || (payload[digitsStart] == '0' && i - digitsStart > 1)) return false;
    if (payload.substr(i, middle.size()) != middle) return false;
    i += middle.size();
    const std::size_t after = SseJsonFastPath::decodeString(payload, i, scratch);
    if (after == std::string_view::npos || payload.substr(after) != tail) return false;
    appendText(index, scratch, onTextDelta);
    return true;
  }

  std::optional<LLMCompletionError> handleEvent(const Json& event, const TextDeltaCallback& onTextDelta) {
    const std::string* type = stringAt(event, "type");
    if (type == nullptr) return std::nullopt;
    if (*type == "content_block_delta") {
      auto index = integerAt(event, "index");
      const Json* delta = objectAt(event, "delta");
      if (!index || delta == nullptr) return std::nullopt;
      const std::string* deltaType = stringAt(*delta, "type");
      if (deltaType == nullptr) return std::nullopt;
      if (*deltaType == "text_delta") {
        if (const std::string* fragment = stringAt(*delta, "text")) appendText(*index, *fragment, onTextDelta);
      } else if (*deltaType == "input_json_delta") {
        if (const std::string* partial = stringAt(*delta, "partial_json")) blockAt(*index).input.append(*partial);
      }
      return std::nullopt;
    }
    if (*type == "content_block_start") {
      auto index = integerAt(event, "index");
      const Json* start = objectAt(event, "content_block");
      if (!index || start == nullptr) return std::nullopt;
      order.push_back(*index);
      Block& block = blockAt(*index);
      const std::string* blockType = stringAt(*start, "type");
      block.started = true;
      block.type = blockType != nullptr ? *blockType : "text";
      const std::string* blockText = stringAt(*start, "text");
      block.text.assign(blockText != nullptr ? std::string_view(*blockText) : std::string_view());
      const std::string* id = stringAt(*start, "id");
      block.id = id != nullptr ? *id : "";
      const std::string* name = stringAt(*start, "name");
      block.name = name != nullptr ? *name : "";
      block.input.clear();
      block.raw = CloudDocumentSkills::isResultBlockType(block.type) ? *start : Json();
      return std::nullopt;
    }
    if (*type == "message_start") {
      if (const Json* message = objectAt(event, "message"))
        if (const Json* usage = objectAt(*message, "usage")) mergeUsage(usageObject, *usage);
      return std::nullopt;
    }
    if (*type == "message_delta") {
      if (const Json* delta = objectAt(event, "delta"))
        if (const std::string* reason = stringAt(*delta, "stop_reason")) stopReason = *reason;
      if (const Json* usage = objectAt(event, "usage")) mergeUsage(usageObject, *usage);
      return std::nullopt;
    }
    if (*type == "message_stop") {
      finished = true;
      return std::nullopt;
    }
    if (*type == "error") {
      const Json* error = objectAt(event, "error");
      const std::string* message = error != nullptr ? stringAt(*error, "message") : nullptr;
      std::string text = message != nullptr ? *message : std::string(defaultErrorMessage);
      const std::string* errorType = error != nullptr ? stringAt(*error, "type") : nullptr;
      if (errorType != nullptr && *errorType == "overloaded_error") return LLMCompletionError::http(529, std::move(text));
      if (errorType != nullptr && *errorType == "rate_limit_error") return LLMCompletionError::http(429, std::move(text));
      if (errorType != nullptr && *errorType == "api_error") return LLMCompletionError::http(500, std::move(text));
      return LLMCompletionError::decode(std::move(text));
    }
    return std::nullopt;  // ping and anything newer
  }

  std::vector<std::int64_t> order;
  std::unordered_map<std::int64_t, Block> blocks;
  std::int64_t lastIndex = -1;
  Block* lastBlock = nullptr;
  Json usageObject = Json::object();
  std::optional<std::string> stopReason;
  bool finished = false;
  std::string scratch;
};

AnthropicStreamAssembler::AnthropicStreamAssembler() : state_(std::make_unique<State>()) {}
AnthropicStreamAssembler::~AnthropicStreamAssembler() = default;
AnthropicStreamAssembler::AnthropicStreamAssembler(AnthropicStreamAssembler&&) noexcept = default;
AnthropicStreamAssembler& AnthropicStreamAssembler::operator=(AnthropicStreamAssembler&&) noexcept = default;

bool AnthropicStreamAssembler::sawMessageStop() const { return state_->finished; }

std::optional<LLMCompletionError> AnthropicStreamAssembler::handleLine(std::string_view line,
                                                                       const TextDeltaCallback& onTextDelta) {
  if (!text::startsWith(line, "data:")) return std::nullopt;
  const std::string_view payload = trimSpacesAndTabs(line.substr(5));
  if (state_->handleTextDeltaFast(payload, onTextDelta)) return std::nullopt;
  std::string repaired;
  std::optional<Json> event = json::parseObject(stream_fields::validPayload(payload, repaired));
  if (!event) return std::nullopt;
  return state_->handleEvent(*event, onTextDelta);
}

LLMResult<nlohmann::json> AnthropicStreamAssembler::finish() {
  State& s = *state_;
  if (!s.finished) return LLMCompletionError::streamDropped(std::string(droppedMessage));
  Json content = Json::array();
  for (std::int64_t index : s.order) {
    auto it = s.blocks.find(index);
    if (it == s.blocks.end() || !it->second.started) continue;
    State::Block& block = it->second;
    if (block.type == "text") {
      // The text moves into the reply: a long reply is never held twice here.
      Json text = Json::object();
      text["type"] = "text";
      text["text"] = block.text.take();
      content.push_back(std::move(text));
    } else if (block.type == "tool_use") {
      const std::string inputText = block.input.take();
      std::optional<Json> input = inputText.empty() ? std::nullopt : json::parseObject(inputText);
      content.push_back({{"type", "tool_use"},
                         {"id", block.id},
                         {"name", block.name},
                         {"input", input ? std::move(*input) : Json::object()}});
    } else if (CloudDocumentSkills::isResultBlockType(block.type)) {
      content.push_back(block.raw);
    }
  }
  Json reply = {{"content", std::move(content)}, {"usage", s.usageObject}};
  if (s.stopReason) reply["stop_reason"] = *s.stopReason;
  return reply;
}

std::optional<LLMCompletionError> AnthropicSSEReader::feed(std::string_view chunk, const TextDeltaCallback& onTextDelta) {
  if (error_) return error_;
  lines_.feed(chunk, [&](std::string_view line) {
    error_ = assembler_.handleLine(line, onTextDelta);
    return !error_;
  });
  return error_;
}

LLMResult<nlohmann::json> AnthropicSSEReader::finish(const TextDeltaCallback& onTextDelta) {
  if (error_) return *error_;
  lines_.finish([&](std::string_view line) {
    error_ = assembler_.handleLine(line, onTextDelta);
    return !error_;
  });
  if (error_) return *error_;
  return assembler_.finish();
}

namespace {

// Bytes at the end of `s` that begin a UTF-8 sequence the text does not finish.
std::size_t incompleteSuffixLength(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return needed > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool AnthropicErrorBodyReader::feed(std::string_view chunk) {
  if (full_) return false;
  for (char c : chunk) {
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r') {
      text_ += '\n';
      skipLineFeed_ = true;
    } else {
      text_ += c;
    }
  }
  if (text_.size() >= byteLimit) {
    // Cut on a code point boundary: one endless character of combining marks has no other.
    std::size_t cut = byteLimit;
    while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
    text_.resize(cut);
    full_ = true;
  }
  // Characters never outnumber bytes, so counting is needed only once the bytes could reach
  // the limit; from then on only what arrived since the last complete character is counted.
  if (text_.size() < characterLimit) return !full_;
  std::string_view tail = std::string_view(text_).substr(countedBytes_);
  // A code point cut by the chunk is left for the next one: counted now, its pieces would read
  // as a character of their own.
  if (!full_) tail.remove_suffix(incompleteSuffixLength(tail));
  const std::size_t count = text::characterCount(tail);
  if (countedCharacters_ + count >= characterLimit) {
    text_.resize(countedBytes_ + text::byteOffsetOfCharacter(tail, characterLimit - countedCharacters_));
    full_ = true;
  } else if (count > 1) {
    countedBytes_ += text::byteOffsetOfCharacter(tail, count - 1);
    countedCharacters_ += count - 1;
  }
  return !full_;
}

std::string AnthropicErrorBodyReader::finish() { return text::trimmed(text_); }

namespace AnthropicStream {

std::string stallMessage(long long seconds) {
  return "The model stream exceeded " + std::to_string(seconds) + "s without finishing \u2014 treating it as stalled.";
}

}  // namespace AnthropicStream
}  // namespace kestro
