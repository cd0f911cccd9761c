/*
 * Builds the prompts for a requested piece, runs a single streamed model call and keeps the
 * finished text for replays. stream() looks the request up in the draft map first: a hit goes to
 * replay(), a miss to compose(). Both feed the same kind of shared DeltaStream and finish it
 * before they return a completion, so a reader can drain the deltas first and await the result
 * afterwards. compose() stores non-empty text under the key that draft() looks up, which is what
 * lets an equal later request skip the model.
 */
#include "app/documents/doc_composer.h"

#include <algorithm>
#include <cmath>

#include "app/llm/llm_completion_service.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "core/llm/brain_model.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// The id picked from these two goes into the request and also into the price lookup, so a new id
// has to be one that ProviderPrices can price.
constexpr std::string_view kOpusModel = "claude-opus-4-8";
constexpr std::string_view kSonnetModel = "claude-sonnet-5";

// Ends right where the number goes: systemPrompt appends targetWords and then kBlockWritingEnd,
// whose leading space completes "about 1000 words.".
constexpr std::string_view kBlockWriting =
    "You are ghost-writing, in the user's own voice, a document that will be TYPED into Google Docs "
    "keystroke by keystroke as you write it. Output ONLY the document's plain text \u2014 no preamble, no "
    "commentary, no closing remarks, and NO markdown symbols (no #, *, **, -, >, `). FORMAT: the first line "
    "is the title (Title Case, no punctuation at the end). Then one blank line. Then the body in full prose "
    "paragraphs separated by one blank line. Section headings, if the piece needs them, go on their own line "
    "in Title Case with a blank line before and after. No bullet lists unless the brief asks for them. Use "
    "plain straight quotes and apostrophes. LENGTH: about ";
constexpr std::string_view kBlockWritingEnd =
    " words. QUALITY: specific, well-organised, factually careful; an opening that frames the question, a "
    "body that develops it with concrete evidence, a conclusion that answers it. Do not pad.";
constexpr std::string_view kBlockFigures =
    "FIGURES: include two or three figures where they genuinely help, each as ONE line on its own, written "
    "exactly in this form and nothing else on the line: [[FIGURE: kind=bar; title=US unemployment rate; "
    "labels=2007,2008,2009,2010; values=4.6,5.8,9.3,9.6; unit=%; caption=Figure 1: US unemployment rose "
    "sharply after the crisis (Labour Data Bureau).]] Kinds: bar or line (labels + numeric values \u2014 only "
    "numbers you are confident in; unit optional), timeline (labels=years or dates; events=one short phrase "
    "per label, in the same order), flow (steps=A > B > C > D, four to six short steps), photo (query=the "
    "exact title of a Wikipedia article whose lead image shows the subject, e.g. query=Golden Gate Bridge). "
    "Number captions Figure 1, Figure 2, \u2026 in order, keep each caption to one sentence, and refer to "
    "each figure in the nearby prose (\"as Figure 1 shows\"). Put each figure line after the paragraph that "
    "introduces it, with a blank line before and after.";
// The closing rule speaks of sources "listed below", so this block has to stay the last one before
// the source list.
constexpr std::string_view kBlockCitations =
    "CITATIONS: cite sources in the text in parentheses with author or organisation and year, e.g. (Harbour "
    "Finance Board, 2011) or (Tarrowby, 2015), several times across the piece. End with a heading line "
    "\"References\" followed by one source per line: author or organisation, year, title, and publication "
    "or publisher. Prefer well-known primary and scholarly sources (official reports, books, major "
    "newspapers). Include a URL ONLY when it comes from the sources listed below \u2014 never invent a URL.";
constexpr std::string_view kSourcesHeading = "Sources you may cite with their URLs:";

}  // namespace

DocComposer::DocComposer(Services services) : services_(services) {}

// An explicit word count wins and is taken as it is, without the clamp. Minutes count as 22 words
// each, cut to a whole number and then held between 250 and 3000: 12.7 minutes give 279.4, so 279.
std::int64_t DocComposer::targetWords(const WriteInDocRequest& request) {
  if (request.words) return *request.words;
  if (request.minutes) {
    auto product = static_cast<std::int64_t>(std::trunc(*request.minutes * 22));
    return std::clamp<std::int64_t>(product, 250, 3000);
  }
  return 1000;
}

std::string DocComposer::composerModel() const {
  return std::string(services_.settings.brainModel() == BrainModel::opus ? kOpusModel : kSonnetModel);
}

// Each field keeps its own place between the bars even when absent, so a title can't be mistaken
// for a length: an 800-word "An Essay on Tides" with figures gives "an essay on tides||800|figs|".
// Minutes, sources and the model are left out, so a retry that differs only in those finds the
// earlier draft.
std::string DocComposer::cacheKey(const WriteInDocRequest& request) {
  std::string key = text::trimmed(text::lowercased(request.brief));
  key += '|';
  if (request.title) key += text::lowercased(*request.title);
  key += '|';
  if (request.words) key += std::to_string(*request.words);
  key += '|';
  if (request.figures) key += "figs";
  key += '|';
  if (request.citations) key += "cites";
  return key;
}

std::string DocComposer::userMessage(const WriteInDocRequest& request) {
  std::string message = "Write this: " + request.brief;
  // An empty title counts as no title; otherwise the model would be told to use a blank first
  // line.
  if (request.title && !request.title->empty()) {
    message += "\nUse this exact title on the first line: " + *request.title;
  }
  // The minutes are shown cut to a whole number, but the word count comes from the full value:
  // 12.7 reads as "about 12 minutes" with 279 words. Calling targetWords here keeps this figure
  // equal to the one in the system prompt.
  if (request.minutes) {
    message += "\n(It will be typed over about " +
               std::to_string(static_cast<std::int64_t>(*request.minutes)) + " minutes \u2014 length about " +
               std::to_string(targetWords(request)) + " words.)";
  }
  return message;
}

std::string DocComposer::systemPrompt(const WriteInDocRequest& request, const std::vector<SourceHint>& sources) {
  std::string prompt(kBlockWriting);
  prompt += std::to_string(targetWords(request));
  prompt += kBlockWritingEnd;
  if (request.figures) {
    prompt += "\n\n";
    prompt += kBlockFigures;
  }
  if (request.citations) {
    prompt += "\n\n";
    prompt += kBlockCitations;
    // Hints are listed only inside the citations branch; without citations they are dropped,
    // whatever the caller passed.
    if (!sources.empty()) {
      prompt += "\n\n";
      prompt += kSourcesHeading;
      prompt += '\n';
      // The first maxSources hints win in the caller's order, so the most useful ones belong at
      // the front.
      std::size_t count = std::min(sources.size(), maxSources);
      for (std::size_t i = 0; i < count; ++i) {
        const SourceHint& source = sources[i];
        if (i > 0) prompt += '\n';
        prompt += "- " + source.title + " \u2014 " + source.url;
        if (!source.snippet.empty()) prompt += " \u2014 " + text::prefix(source.snippet, 160);
      }
    }
  }
  return prompt;
}

// Cuts only after a space or newline, once the piece has at least size characters, and leaves that
// character in the piece, so joining the pieces gives the text back. With size 4, "ab cd ef"
// becomes "ab cd " and "ef": the first space is only the third character, the second is the sixth.
std::vector<std::string> DocComposer::chunked(const std::string& text, std::size_t size) {
  std::vector<std::string> chunks;
  std::string current;
  std::size_t characters = 0;
  std::size_t start = 0;
  for (std::size_t end : text::characterEnds(text)) {
    std::string_view character(text.data() + start, end - start);
    start = end;
    current += character;
    ++characters;
    if ((character == " " || character == "\n") && characters >= size) {
      chunks.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next piece is
      // built in it.
      current.clear();
      characters = 0;
    }
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

// The pointer leads into drafts_ and holds until that entry is erased; a later remember() may
// erase or overwrite it, so copy the draft if it must last longer.
const DocComposer::CachedDraft* DocComposer::draft(const WriteInDocRequest& request) const {
  auto it = drafts_.find(cacheKey(request));
  return it == drafts_.end() ? nullptr : &it->second;
}

// Evicting before the insert keeps the map at draftCacheSize or below. Age is the time of storing:
// a replay doesn't renew composedAt, so a draft that is often replayed can still be the oldest.
void DocComposer::remember(const std::string& text, const std::string& model, const WriteInDocRequest& request) {
  if (drafts_.size() >= draftCacheSize) {
    auto oldest = std::min_element(drafts_.begin(), drafts_.end(), [](const auto& a, const auto& b) {
      return a.second.composedAt < b.second.composedAt;
    });
    drafts_.erase(oldest);
  }
  drafts_[cacheKey(request)] = CachedDraft{text, model, services_.clock.now()};
}

DocComposer::Composition DocComposer::stream(const WriteInDocRequest& request,
                                             const std::vector<SourceHint>& sources, CancellationToken cancel) {
  auto deltas = std::make_shared<DeltaStream>();
  if (const CachedDraft* cached = draft(request)) {
    // The draft is copied into the coroutine's own parameter, so the replay doesn't depend on the
    // map entry staying in place.
    return {deltas, replay(*cached, deltas, cancel)};
  }
  return {deltas, compose(request, composerModel(), systemPrompt(request, sources), userMessage(request), deltas,
                          cancel)};
}

// Nothing here suspends, so the pieces are queued without waiting for a reader, which the
// unbounded queue allows.
QCoro::Task<LLMResult<DocComposer::Completion>> DocComposer::replay(CachedDraft draft,
                                                                    std::shared_ptr<DeltaStream> deltas,
                                                                    CancellationToken cancel) {
  for (std::string& chunk : chunked(draft.text, replayChunkSize)) {
    if (cancel.isCancelled()) break;
    deltas->push(std::move(chunk));
  }
  // Reached after a cancelled loop too, so the reader always gets its end. The completion then
  // still carries the whole draft, at cost 0 and without a ledger entry.
  deltas->finish();
  co_return Completion{std::move(draft.text), 0, std::move(draft.model), true};
}

// The parameters are taken by value because the task outlives the call to stream(), whose
// references may be gone by the time the model answers. The composer itself must outlive the task,
// since services_ and drafts_ are used after the co_await.
QCoro::Task<LLMResult<DocComposer::Completion>> DocComposer::compose(WriteInDocRequest request, std::string model,
                                                                     std::string system, std::string user,
                                                                     std::shared_ptr<DeltaStream> deltas,
                                                                     CancellationToken cancel) {
  if (text::trimmed(user).empty()) {
    deltas->finish();
    co_return LLMCompletionError::decode("Message is empty.");
  }
  LLMRequest ask;
  ask.userMessage = std::move(user);
  ask.maxOutputTokens = maxOutputTokens;
  // Copied, not moved: the id is needed again below for the price, the draft and the completion.
  ask.modelOverride = model;
  ask.systemPromptOverride = std::move(system);
  ask.requestTimeoutSeconds = requestTimeoutSeconds;
  ask.effort = "low";
  // The callback holds its own share of the queue, so a delta arriving after the reader has let go
  // still has somewhere to land. The view is copied into a string because the queue keeps it.
  ask.onTextDelta = [deltas](std::string_view delta) { deltas->push(std::string(delta)); };
  auto control = std::make_shared<LLMCallControl>();
  cancel.onCancel([control] { control->cancel(); });
  // A used-up allowance lets the on-device model write the piece from the user's words alone.
  QuotaFallbackPolicy fallback{.eligibility = QuotaFallbackPolicy::Eligibility::toollessWithoutImage,
                               .includeHistory = false};
  LLMResult<LLMReply> reply = co_await services_.llm.sendUserMessage(std::move(ask), {control, fallback});
  // Comes before the error check so that success and failure both end the stream; a reader waiting
  // on an empty queue would otherwise never wake.
  deltas->finish();
  if (!reply) co_return reply.error();

  // A reply without usage stays at cost 0 and leaves the ledger alone.
  double cost = 0;
  if (const auto& usage = reply->usage) {
    cost = ProviderPrices::anthropicUSD(model, usage->nonCachedInputTokens, usage->cacheReadTokens,
                                        usage->cacheCreationTokens, usage->outputTokens);
    if (cost > 0) services_.spend.add(cost, SpendLedger::Category::brain);
  }
  // Only the stored and returned text is trimmed. The deltas went out as they came, so a replay
  // can lack leading white space that the first run streamed.
  std::string text = text::trimmed(reply->text);
  // Must run before the return below, which moves text and model away. Blank text isn't stored, so
  // a retry asks the model again.
  if (!text.empty()) remember(text, model, request);
  co_return Completion{std::move(text), cost, std::move(model), false};
}

}  // namespace kestro
