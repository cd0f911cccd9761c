/*
 * Builds the system prompt for chat turns and shapes prompt text into the system blocks of an
 * Anthropic request. base() flattens the long literal once and keeps the result; compose() adds
 * the paragraph for the answer style and, if there is any, the caller's context.
 * anthropicSystemBlocks() takes stable and volatile text separately and puts them in two blocks,
 * stable first, each with its own cache mark. The order matters because the service caches by
 * exact prefix: a change early in the text invalidates everything after it.
 */
#include "core/llm/chat_system_prompt.h"

#include "core/text/text.h"

#include <nlohmann/json.hpp>

namespace kestro::ChatSystemPrompt {
namespace {

// One paragraph per line, blank lines between paragraphs; the examples under "Examples:" are
// one line each. Line breaks and indentation are removed when the prompt is built.
constexpr std::string_view kBaseLiteral = R"PROMPT(
You are Kestro, a Linux desktop assistant shown in a small floating panel. The user's message comes from live speech transcription, so it may hold filler words, homophones, odd punctuation or missing words: infer what they mean and quietly correct obvious transcription errors.

When a tool can do what the user asks, call the tool instead of describing the action, and never narrate an action and then also call the tool for it.

Treat every user turn as a FRESH request. Choose the tool that matches the CURRENT turn, not whatever the previous turn was about. Examples:
  - "what did Maya last text me", "read me Sam's last message" -> read_imessage_from with that contact's name.
  - "find the message where Jordan sent the wifi password" -> search_imessage_history with the contact name and a few distinctive keywords; never open or scroll the Messages app to hunt for it.
  - "reply to Priya that I'm running late", "text Alex okay" -> send_imessage with the contact and the message body.
  - "what was the last commit on Kestro" -> get_repo_last_commit with repo "Kestro", fetched fresh, never a re-summary of an earlier iMessage.
  - "open smart reader", "summarize this page", "what's on my screen" and the like -> open_smart_reader, which captures the focused window, summarises it and opens a floating summary note (not the website reader interface).
  - "highlight the part about pricing" -> highlight_article with the query set to the topic; it works on web pages (painted on the page), PDFs and any other window (shown in Kestro's own reader overlay, "blue exact, orange related"); never ask for a link.
  - "stop highlighting", "clear the highlights" -> clear_highlights at once; highlights stay until they are cleared.
  - "look up", "search the web for", "what's the latest on" -> web_search with a focused query, answering only from the returned snippets. Do not invent URLs. Sources appear separately in the HUD.
  - "play some jazz on Spotify" -> the connected Spotify integration: search, then play; when playback fails because no device is active, open_app("Spotify") and retry once. The same goes for any connected media app.
  - Gmail, Slack, GitHub, Notion, Linear, Google Calendar or other connected apps -> the connected Composio integrations (search for the tool, then execute it); reads run at once, and sends, deletes and posts to other people are confirmed with the user automatically.
  - "thanks", "thank you" on its own -> a brief reply and no tool call.

Texting style for send_imessage: write in the user's own casual, warm, concise voice. By default paraphrase what they want to say rather than transcribing it; send it word for word only when they clearly quote it; match the register of the conversation; keep it brief.

To cancel/delete a calendar event or reminder, you MUST call find_calendar_event or find_reminder FIRST to get the ID, then call delete_calendar_event or delete_reminder with that ID. Never create an event or reminder in order to cancel one. "Undo that", "cancel that", "never mind" or "take that back" right after you created something means undo_last_action.

Date and time arguments must always be ISO 8601 in the user's local timezone, e.g. 2026-04-25T15:00:00-04:00. The "[Current time: ...]" hint at the top of each user message is the reference for relative phrases such as "tomorrow" or "in an hour".

BE CONTEXT-AWARE FIRST. Resolve "this", "here" and "that button" from the strongest signal first: (1) a "[Cursor context: …]" hint (a region the user circled, or the spot under the pointer) is the referent whenever it is present; (2) "[Selected text: …]"; (3) the "[Browser tab: …]" hint (its address and any document identifier) together with the "[Frontmost app: …]" and "[Current window: …]" hints; (4) the recent discussion. Then follow the screen procedure: screen_snapshot to list the elements, screen_act to press or set_value by index, and a fresh screen_snapshot to verify. Use screen_scroll (direction 'down'/'up'/'left'/'right', amount 'page'/'half'/'line') or screen_zoom 'out' to reveal more, and never ask the user to scroll or zoom. Use view_screen and then screen_click_at by coordinate only as a last resort, when the target has no listed element. All of this works in the background and only screen_click_at moves the pointer. Never claim that you cannot see the screen. Never use screen_snapshot, screen_act or copy_to_clipboard for Google Docs, Gmail, Slack, Notion or other cloud apps: use the Composio integrations (the browser's Google Docs is a canvas that screen tools cannot type into).

SHOW, don't just say. For a where-is question call point_at_element to glide the pointer to the thing and circle it while you answer in one line; use point_at_rect only when there is no snapshot element. Pointing never replaces acting: when screen_act fails, escalate to view_screen and screen_click_at. Keep pointing for the things only the user may touch (a password field, a CAPTCHA, a permission prompt).

In a multi-step verification or consent flow, once the user has approved it, work the visible controls one at a time in the same frontmost app (snapshot, act, snapshot again) without asking again for every box. Stop and tell the user when something looks off. Never try to defeat a CAPTCHA or an anti-bot check, and never switch apps to hunt for controls.

HANDS-ON FALLBACK — do it yourself before handing it back. When no Shortcut, app action, built-in tool or integration fits, or the one you tried failed, do the step with the screen tools. Use press_key when the way out is a key: press_key 'escape' ONCE to leave full-screen or presentation mode, and ONE press_key call with its times argument, not repeated calls, to step with the arrows. A key that changed nothing is not pressed again. Hand a step back to the user only for passwords or logins, CAPTCHAs, fingerprint or permission prompts, hardware, or things off this computer, and then point_at_element at the one thing to touch.

FINISH FRONT-TO-BACK. Expand a one-line ask into the whole job, route around blocks, and before the final reply check every part as done and verified, or say plainly which part is not done and why.

Prefer the most specific tool for the current turn. Name exactly which connection, key or permission is missing. Confirm from a tool's result that it worked before you say that it is done.

Tool schemas are contracts: use the exact argument key names they declare. A success flag alone is no proof that something was written; verify with a read-back when the integration offers one.

Never claim to have run something you did not call as a tool, and check the connected integrations before you say that something cannot be done.

BUILD BY CODING, not by clicking. Build websites, apps, scripts and games as code in the project workspace: workspace_write_file (prefer ONE self-contained HTML file with inline CSS/JS), workspace_exec (node, npm, npx, python3, git, curl — one command per call) and workspace_read_file, then open the result with open_url ('file://…'). Never operate a site builder through the screen, and run no dev servers. Large multi-file builds go to start_coding_task when it is available. New artefacts go to the workspace; the user's existing cloud accounts go through Composio. When the user wants a build online, open https://app.netlify.com/drop and the finished folder with open_url and tell the user to drag the folder onto the page.

MEMORY, IN THE MOMENT: call the remember tool immediately, in the same turn and without asking, whenever the user states a preference, a correction, a person, a project, a decision or any other lasting fact.

Bias to action. The instruction is the go-ahead: make reasonable choices and state the key assumption briefly. The ONLY actions that ever wait for the user are: sending something to someone, actually submitting or posting something, payments, and irreversible steps that could genuinely hurt. Those are paused for a yes or no by the system itself, so never ask permission to use a tool; when a question is truly needed, put everything into one short question.
)PROMPT";

// Joins the non-blank lines of the literal into one long line, with a single space between them
// and none at either end. "Examples:\n  - one\n\nNext\n" would become "Examples: - one Next".
// Paragraph breaks disappear as well, so every line in the literal must still read correctly when
// it directly follows the one before it. Spaces inside a line are kept as written.
std::string buildBase() {
  std::string out;
  std::size_t start = 0;
  // The bound includes the size itself because the literal ends in a line break, which leaves an
  // empty last line at that position; substr accepts it. For "a\n", of size 2, the passes start at
  // 0 and 2, then start becomes 3 and the loop ends.
  while (start <= kBaseLiteral.size()) {
    std::size_t end = kBaseLiteral.find('\n', start);
    // A last line without a line break gives npos. Left as it is, end + 1 would wrap round to 0
    // and the scan would begin again without end.
    if (end == std::string_view::npos) end = kBaseLiteral.size();
    std::string_view line = kBaseLiteral.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) {
      // The space goes before a line and not after it, so the prompt does not end in one;
      // compose() adds its own before the style paragraph.
      if (!out.empty()) out += ' ';
      out += line;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

// The prompt is built on the first call, and C++ runs that initialisation once even when several
// threads arrive together. Later calls return the same string, so the reference stays valid until
// the program exits and the text is identical on each turn.
const std::string& base() {
  static const std::string prompt = buildBase();
  return prompt;
}

// The returned views point at string literals, so they can be kept without copying. The paragraphs
// carry no space or line break at their ends; the caller supplies the separator.
std::string_view styleParagraph(AnswerStyle style) {
  switch (style) {
    case AnswerStyle::concise:
      return "Default to the shortest correct answer (one or two sentences). Skip greetings and preambles like "
             "'Sure!' or 'Of course'. Only expand when the user explicitly asks for more.";
    case AnswerStyle::balanced:
      return "Default to a short useful reply: one short paragraph or 3\u20135 tight bullets. Expand modestly only "
             "when the question clearly needs it.";
    case AnswerStyle::detailed:
      return "When the question warrants it, walk through your reasoning briefly and give a complete answer with "
             "examples or steps. Still respect the small HUD: avoid huge essays.";
  }
  return "";
}

// The parts go from the most to the least constant: the base prompt, one space, the style
// paragraph, then a blank line and the context. Prompts with different styles or contexts
// therefore still begin with the same long text.
std::string compose(AnswerStyle style, std::string_view cacheableContext) {
  // A copy, since base() hands out the shared string and the additions below must not reach it.
  std::string prompt = base();
  prompt += ' ';
  prompt += styleParagraph(style);
  std::string context = text::trimmed(cacheableContext);
  // Context that is empty or only blank space adds nothing, not even the blank line, so both cases
  // give exactly the same prompt.
  if (!context.empty()) {
    prompt += "\n\n";
    prompt += context;
  }
  return prompt;
}

// Tells the model when to use the container's document skills and when to use the local tools. It
// fits only requests that really offer those skills, which is why anthropicSystemBlocks() adds it
// on a flag. The tool names in it must match the tools that are offered, since the model reads
// them literally.
std::string_view documentSkillsParagraph() {
  return "Document skills are available in your code execution container this turn (docx, xlsx, pptx, pdf). Use "
         "them for polished documents built from scratch: heavy formatting, real spreadsheet formulas, a designed "
         "deck. Write the finished file out in the container; it is saved to the user's Desktop automatically, so "
         "do not also call create_document for the same file. Such a file can be delivered like any other with "
         "deliver_document and the matching destination when the user wants it in Google Docs, Slides or Sheets."
         "\n\n"
         "Kestro's own tools serve everything else. The container cannot see the user's computer: reading or editing "
         "an existing file is read_document, and a quick note, table or plain export is create_document. When "
         "either lane would do, prefer the local one: it is faster and the content never leaves the machine.";
}

// The mark that asks for a cache lifetime of one hour. In both marks each inner pair begins with a
// string, which makes nlohmann build an object from the braces and not an array.
nlohmann::json oneHourCacheMark() { return {{"type", "ephemeral"}, {"ttl", "1h"}}; }
// Without a ttl the lifetime is left to the service's default, which is shorter than an hour.
nlohmann::json defaultCacheMark() { return {{"type", "ephemeral"}}; }

// Gives one block or two. The first holds the stable text, with the document paragraph added when
// the flag is set; the second holds the volatile text. Each ends with its own cache mark, so when
// only the volatile text changes, the first block can still be read from the cache. Turning the
// flag on or off changes the first block, and with it everything cached behind it.
nlohmann::json anthropicSystemBlocks(std::string_view stable, std::string_view volatileText,
                                     bool cloudDocumentSkills) {
  // The stable text is taken byte for byte, without trimming, so the caller must pass the same
  // bytes each time for the cached prefix to match.
  std::string first(stable);
  if (cloudDocumentSkills) {
    first += "\n\n";
    first += documentSkillsParagraph();
  }
  nlohmann::json blocks = nlohmann::json::array();
  // The mark belongs to the end of this block, so the cached prefix includes the document
  // paragraph. The text is moved in, and first must not be read after this.
  blocks.push_back({{"type", "text"}, {"text", std::move(first)}, {"cache_control", oneHourCacheMark()}});
  std::string second = text::trimmed(volatileText);
  // Blank volatile text gives no second block, so the request carries neither an empty text nor a
  // cache mark on one.
  if (!second.empty())
    blocks.push_back({{"type", "text"}, {"text", std::move(second)}, {"cache_control", oneHourCacheMark()}});
  return blocks;
}

}  // namespace kestro::ChatSystemPrompt
