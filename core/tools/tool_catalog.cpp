/*
 * Builds one fixed table of tool definitions and serves it as single entries, as a general list,
 * by name lookup and as two sets of names. buildDefinitions appends the entries in the same order
 * as the Slot enumerators, and that position is the only link between a definition and its
 * accessor. The first call to a public function here builds the table inside a function-local
 * static, and after that it is only read. The first 51 entries are copied into a second list,
 * which all and find use, while the last three are reached only through their own accessors. Tools
 * are described here, not run.
 */
#include "core/tools/tool_catalog.h"

#include "core/tools/apple_script_catalog.h"

#include <algorithm>
#include <array>

namespace kestro::ToolCatalog {
namespace {

// Every parameter in the table comes from this function or from optionalParam, so all of them have
// the kind string. Numbers, flags and JSON therefore travel as text, for example '10' for a limit
// or 'true' for a switch, and the accepted spelling and range have to stand in the description.
// The strings are taken by value and moved on, which avoids a second copy of the long texts.
ToolParameter requiredParam(std::string name, std::string description) {
  return {std::move(name), std::move(description), ToolParameter::Kind::string, true};
}

// Differs from requiredParam only in the last flag. The entry holds no default value, so the
// description has to say what leaving the parameter out means, as in 'Default 10, max 50'.
ToolParameter optionalParam(std::string name, std::string description) {
  return {std::move(name), std::move(description), ToolParameter::Kind::string, false};
}

// Builds one table entry. The risk class is the second argument here, which puts it next to the
// name in each row, but it goes fourth into the result. A tool without parameters, such as
// undo_last_action, leaves out the last argument and gets an empty list.
ToolDefinition tool(std::string name, ToolRiskClass risk, std::string description,
                    std::vector<ToolParameter> parameters = {}) {
  // The values are matched by position, not by name, so this order has to follow ToolDefinition.
  // Name and description are both strings, and swapping them would still compile. Every entry made
  // here has the built-in origin and an empty last member.
  return {std::move(name), std::move(description), std::move(parameters), risk, ToolOrigin::builtin(),
          std::nullopt};
}

constexpr auto low = ToolRiskClass::low;
constexpr auto medium = ToolRiskClass::medium;
// Three entries carry this class: run_app_action, delete_calendar_event and delete_reminder. The
// class is only recorded in the definition here; nothing in this code acts on it.
constexpr auto high = ToolRiskClass::high;

// Shared texts of the two pointing tools.
constexpr const char* pointSayDescription =
    "One short sentence spoken aloud the moment the circle appears, explaining what this is. REQUIRED when "
    "guiding or teaching — a circle the user isn't told about is noise.";
constexpr const char* pointStyleDescription =
    "Optional annotation style: 'ring' (default) circles it, 'arrow' points at it (best for small buttons in "
    "dense toolbars), 'underline' underlines it (best for text, links, and menu rows).";

// Declared ahead because buildDefinitions calls it before its body appears near the end of this
// namespace. It runs while the catalog static is still being constructed, so neither it nor what
// it calls may use an accessor, all or find: entering the same static's initialisation again from
// the same thread is undefined behaviour.
std::string runAppActionDescription();

// Index of each definition in the table: the 51 of `all` in order, then the three others.
enum Slot : std::size_t {
  // Values count up from 0 without gaps, so kRunShortcut is 0, kOpenApp is 1 and kCancelAgentTask
  // is 53, which makes kSlotCount 54. To add a tool, put its enumerator and its push_back at the
  // same position; if only one is added, each later accessor returns a neighbour's definition and
  // the compiler does not notice.
  kRunShortcut, kOpenApp, kOpenURL, kAddReminder, kAddCalendarEvent, kComposeEmail, kCopyToClipboard,
  kTakeScreenshot, kFindFile, kListFolder, kMoveFile, kCreateFolder, kReadIMessageFrom, kSendIMessage,
  kGetRepoLastCommit, kOpenSmartReader, kHighlightArticle, kWebSearch, kRunAppAction, kFindCalendarEvent,
  kDeleteCalendarEvent, kFindReminder, kDeleteReminder, kUndoLastAction, kScreenSnapshot, kScreenAct,
  kCreateDocument, kStartBackgroundTask, kCheckBackgroundTasks, kResumeBackgroundTask, kTypeIntoDoc,
  kPointAtElement, kPointAtRect, kViewScreen, kScreenScroll, kScreenZoom, kScreenClickAt, kPressKey,
  kWorkspaceWriteFile, kWorkspaceReadFile, kWorkspaceExec, kStartCodingTask, kClearHighlights, kDrawSketch,
  kWatchScreen, kRemember, kSearchIMessageHistory, kWaitForUserStep, kReadDocument, kWriteInDoc,
  kDeliverDocument, kSpeakToUser, kDelegateToAgent, kCancelAgentTask, kSlotCount
};
// An enumerator's value equals the number of entries before it, so this is 51: slots 0 to 50
// belong to the general list and kSpeakToUser is the first one outside it. A tool inserted before
// kSpeakToUser raises the count to 52 by itself, while one added after it stays out of all and
// find.
constexpr std::size_t kAllCount = kSpeakToUser;

// Returns the whole table by value; Catalog calls it once. The push_back calls below have to stay
// in Slot order, because their position is what the accessors index by. Tool names quoted inside
// descriptions are plain text with no tie to the slots, so renaming a tool also means searching
// the other descriptions for the old name.
std::vector<ToolDefinition> buildDefinitions() {
  std::vector<ToolDefinition> d;
  // Room for all 54 entries at once, so the vector does not reallocate and move the earlier
  // definitions while it grows. This only sets the capacity and does not check that 54 entries
  // follow.
  d.reserve(kSlotCount);

  // Adjacent string literals are joined with nothing between them, so a piece that continues a
  // sentence must end in a space. Here 'the user has ' is followed by 'already automated'; without
  // that trailing space the text would read 'hasalready'. The same holds for each description
  // below.
  d.push_back(tool("run_shortcut", medium,
      "Run a Shortcut from the user's Shortcuts app by its exact name, for anything the user has "
      "already automated. The Shortcut name must match one the user actually has installed; pick from the "
      "list provided in the system prompt.",
      {requiredParam("name", "Exact display name of the Shortcut as it appears in the Shortcuts app.")}));

  d.push_back(tool("open_app", low,
      "Launch a Linux application by its display name, or switch to it when it is already running. The user "
      "can close it again, so this is low-risk.",
      {requiredParam("name", "Display name of the application as it appears in the desktop's applications menu.")}));

  // The description ties local files to create_document, and workspace_write_file in turn sends
  // its finished builds here with a file address. A change to what this text says about file
  // addresses has to be checked against both of those entries.
  d.push_back(tool("open_url", medium,
      "Open a URL in the user's default browser. Always include the scheme. Also opens a local file you "
      "created with create_document THIS session (pass 'file://' plus the saved path) — other file:// URLs "
      "are refused.",
      {requiredParam("url", "Fully-qualified URL including the https:// scheme.")}));

  // The due time carries its own UTC offset, so 15:00:00 with -04:00 means 19:00 UTC. Relative
  // phrases are worked out by the caller before the call: with a current time of 14:50, 'in 20
  // minutes' has to arrive as 15:10 with the same offset.
  d.push_back(tool("add_reminder", low,
      "Add an item to the user's Reminders. Use it for any remind-me ask. Reminders can be removed again, "
      "so this is low-risk.",
      {requiredParam("title", "What the reminder is for. One short line."),
       optionalParam("due",
           "Optional due date+time as ISO 8601 (e.g. 2026-04-25T15:00:00-04:00). Omit if the user didn't "
           "specify a time. Use the [Current time: ...] block in the user message as the reference point for "
           "relative phrases like 'in 20 minutes' or 'tomorrow at 3'.")}));

  // Start is required while end may be left out. By the text, an event that starts at 15:00
  // without an end runs until 16:00.
  d.push_back(tool("add_calendar_event", low,
      "Add an event to the user's default calendar.",
      {requiredParam("title", "Event title. One short line."),
       requiredParam("start",
           "Event start as ISO 8601 (e.g. 2026-04-25T15:00:00-04:00). Required. Use the [Current time: ...] "
           "block to resolve relative phrases."),
       optionalParam("end", "Event end as ISO 8601. Optional — defaults to one hour after 'start'."),
       optionalParam("notes", "Optional event notes / description.")}));

  // All three fields are optional, so a draft can be requested with nothing but a subject. The low
  // class goes with the statement that the draft is not sent; send_imessage, which does send, is
  // medium.
  d.push_back(tool("compose_email", low,
      "Open a new email draft in the user's default mail client with the recipient, subject and body filled "
      "in. The draft is NOT sent — the user reviews and clicks Send themselves. If the user only specifies a "
      "subject or body without a recipient, leave 'to' blank.",
      {optionalParam("to", "Recipient email address. Optional."),
       optionalParam("subject", "Email subject line. Optional."),
       optionalParam("body", "Email body text. Optional.")}));

  // The limit to native apps is stated because a clipboard write alone changes no document. The
  // text sends cloud documents to another route, as find_file and screen_act also do.
  d.push_back(tool("copy_to_clipboard", low,
      "Put text on the clipboard so the user can paste it into a native desktop app. Does NOT write into Google "
      "Docs or other cloud apps — use Composio for those.",
      {requiredParam("text", "Exact text to place on the clipboard.")}));

  d.push_back(tool("take_screenshot", low,
      "Capture the whole screen and save it as a PNG file.",
      {optionalParam("path",
           "Optional absolute file path to save to. Omit to save with an auto-generated name on the user's "
           "Desktop.")}));

  // Every word of the query has to be in the file name, so a longer query narrows the result: 'tax
  // 2026' matches 'tax_2026.pdf' but not 'tax.pdf'. read_document names this tool as the way to
  // get a path, so its results serve as input there.
  d.push_back(tool("find_file", low,
      "Search the user's local files by name (every word must appear in the file's name). Read-only. "
      "Returns up to 10 matching paths by default. LOCAL DISK ONLY: this cannot see Google Docs, Google "
      "Slides, Google Drive, or anything else stored in a cloud/web app. To find a cloud document, use the "
      "Composio tool router instead: search for the right tool, then execute it.",
      {requiredParam("query", "Words that must all appear in the file's name; letter case is ignored."),
       optionalParam("limit", "Maximum results to return. Default 10, max 50.")}));

  // The inventory step for move_file, whose description asks for this call first. It names
  // find_file as no replacement, since that one returns only name matches up to a limit, whereas
  // this one lists the whole folder.
  d.push_back(tool("list_folder", low,
      "List every file and subfolder of a local folder, with sizes and modified dates. Read-only. This is "
      "the inventory step of any organise or clean-up ask: call it first, and never replace it with "
      "screenshots, the file manager window, find_file or a remote sandbox. Accepts '~/Desktop', 'Desktop', "
      "'Downloads', or any absolute path.",
      {requiredParam("path", "The folder to list. '~/Desktop', a bare name like 'Downloads', or an absolute path."),
       optionalParam("include_hidden", "Pass 'true' to include hidden (dot) files. Default false.")}));

  // One parameter holds the whole batch as JSON text, because the parameters here are flat strings
  // and one approval has to cover every move. By the mv rule, a 'to' of '~/Documents/Reports/'
  // puts report.pdf inside that folder under its own name, while '~/Documents/final.pdf' renames
  // it. The text also promises that undo_last_action reverts the batch, so the two tools have to
  // agree on that.
  d.push_back(tool("move_file", medium,
      "Move or rename local files and folders inside the user's home folder, as one batch the user approves "
      "once. Takes a batch: pass ALL planned moves in ONE call (list_folder first to see what's there), and "
      "the user approves the whole batch once. Each move works like `mv`: when 'to' is a folder (or ends "
      "with '/'), the item moves into it keeping its name — missing destination folders are created "
      "automatically, so you do NOT need create_folder first; any other 'to' is the item's full new path (a "
      "rename). Never overwrites anything, never touches hidden files, ~/Library, or anything outside the "
      "home folder. The whole batch is undoable with undo_last_action.",
      {requiredParam("moves",
           "JSON array of moves, each an object with the string members \"from\" and \"to\", e.g. "
           "[{\"from\":\"~/Desktop/report.pdf\",\"to\":\"~/Documents/Reports/\"}]. Paths may start with "
           "'~/'.")}));

  // Takes a single path, and the text steers callers away from it because move_file is said to
  // create its destination folders. If that ever changes in move_file, both descriptions have to
  // change together.
  d.push_back(tool("create_folder", low,
      "Create a folder, with any missing parent folders, inside the user's home folder. Rarely needed: "
      "move_file creates its destination folders itself.",
      {requiredParam("path", "The folder to create, e.g. '~/Desktop/Screenshots' or 'Documents/Taxes/2026'.")}));

  // Covers only the latest received message of one contact. Older messages, and those the user
  // sent, belong to search_imessage_history, which has a query and a limit.
  d.push_back(tool("read_imessage_from", low,
      "Read the most recent message the user received from a contact. The name is resolved through Contacts "
      "and the message is read from the local Messages database. Read-only. Always include the contact's "
      "name (first, last, or full) — the tool does fuzzy matching.",
      {requiredParam("name",
           "Contact name, e.g. 'Sam', 'Sam Rivera' or 'mom'. Case-insensitive. Substring match against full "
           "name.")}));

  // The text makes the spoken request count as consent and leaves confirmation to the app, so it
  // tells the caller not to ask again in chat. Anyone changing how this tool is confirmed has to
  // change this wording too, or the user is asked twice or not at all.
  d.push_back(tool("send_imessage", medium,
      "Send a text message through Messages. The user MUST have explicitly asked you to send a message in "
      "this turn — the spoken request itself is the consent. By default, write the body yourself as a "
      "natural, casual text in the user's own voice; reproduce words verbatim only when the user clearly "
      "quotes or dictates them. Do NOT ask for confirmation in chat — just call the tool (the app shows its "
      "own confirmation). Keep the body short (under ~200 chars) unless asked otherwise. iMessage is "
      "preferred; the system falls back to SMS automatically.",
      {requiredParam("to",
           "Contact name, e.g. 'Sam' or 'mom'. Case-insensitive substring match against the user's Contacts."),
       requiredParam("text", "The message body to send — the final text the recipient will see.")}));

  // The repository is optional and the default name is given only in the text. The entry itself
  // records nothing beyond the parameter being allowed to be absent.
  d.push_back(tool("get_repo_last_commit", low,
      "Look up the latest commit (author, date, hash and message) of a local git repository by the "
      "project's short name. Returns plain English so you can read it back to the user without further "
      "parsing.",
      {optionalParam("repo",
           "Repository short name. 'Kestro' is the default if the user is asking about this assistant or "
           "doesn't name a repo.")}));

  // Has no parameters, since it works on whatever window has the focus. It and highlight_article
  // point at each other, and the dividing line is whether the user named a topic, so the two
  // descriptions should be edited as a pair.
  d.push_back(tool("open_smart_reader", low,
      "Summarise the focused window from a local screenshot with Kestro's own model and show the summary in "
      "a floating note. Does NOT use the website Reader API. Prefer highlight_article when the user names a "
      "specific topic to find/highlight on the page."));

  // The query is meant to be a sentence of intent, not keywords, because the text promises related
  // phrases as well as exact matches. That is the opposite of search_imessage_history, which wants
  // a few distinct keywords.
  d.push_back(tool("highlight_article", low,
      "Search whatever the user has in front of them (web pages, PDFs, any other app window) for a topic, "
      "highlight exact matches in blue and related phrases in orange, and return a short summary of that "
      "topic. On web pages the highlights are painted on the page; elsewhere the text is shown in Kestro's "
      "own reader overlay. For a whole-page summary without a topic, use open_smart_reader instead. Reads "
      "the frontmost window automatically — never ask the user for a link or to open anything. Pass the "
      "user's intent in natural language as the query, not a bag of keywords.",
      {requiredParam("query",
           "What to find and highlight, as the user's intent in natural language. Never a comma-less keyword "
           "bag. Not for whole-page summarize."),
       optionalParam("url", "Optional article URL. Omit to use the browser tab the user is currently viewing.")}));

  // The only parameter is the query. The limits on when to search and what to answer from are
  // instructions to the caller, and nothing in this definition enforces them.
  d.push_back(tool("web_search", low,
      "Search the public web and return titled results with URLs and snippets. Use ONLY when the user "
      "explicitly asks you to look something up online, search the web, or provide sources / citations / "
      "links for a factual question. After results return, answer from the snippets only — never invent "
      "URLs.",
      {requiredParam("query", "Focused web search query derived from the user's ask.")}));

  // The only entry whose description is computed instead of written in place. It is fetched once,
  // while the table is being built, so a later change in what the other catalog returns would not
  // show up here. App and action have to match keys listed in that text, and target and text
  // depend on the chosen action.
  d.push_back(tool("run_app_action", high, runAppActionDescription(),
      {requiredParam("app", "Target app key, exactly as listed (e.g. 'Notes', 'Files', 'Music')."),
       requiredParam("action", "Action key, exactly as listed for that app (e.g. 'create', 'reveal', 'now_playing')."),
       optionalParam("target",
           "Optional name / title / absolute file path the action operates on. See the per-action hint."),
       optionalParam("text", "Optional free-text content (e.g. a note's body). See the per-action hint.")}));

  // Produces the event_id that delete_calendar_event requires, so this call has to come first. The
  // range defaults build on each other: with neither bound given it covers the next 30 days, and
  // with only a 'from' of 1 June it ends 30 days later, on 1 July.
  d.push_back(tool("find_calendar_event", low,
      "Search the user's calendar and return a numbered list of matching events with their event_id values. "
      "Read-only; it also answers what's-on-my-calendar questions. Use this FIRST when the user asks to "
      "cancel, delete, or remove a calendar event — then call delete_calendar_event with the returned "
      "event_id.",
      {optionalParam("query",
           "Search term to match against event titles. Optional — omit to list all events in the date range."),
       optionalParam("from", "Start of date range as ISO 8601. Optional — defaults to now."),
       optionalParam("to", "End of date range as ISO 8601. Optional — defaults to 30 days from 'from'.")}));

  // Only event_id selects what is deleted. Title and when are there for the read-back, which is
  // why they are optional; the text forbids made-up ids because the id alone decides which event
  // goes.
  d.push_back(tool("delete_calendar_event", high,
      "Delete one calendar event by the event_id that find_calendar_event returned. You MUST call "
      "find_calendar_event first to get the event_id — never guess or fabricate an ID. Pass the title and "
      "when fields for the confirmation read-back so the user sees exactly what will be deleted.",
      {requiredParam("event_id", "The event_id returned by find_calendar_event."),
       optionalParam("title", "Event title (for confirmation read-back)."),
       optionalParam("when", "Event date/time in human-readable form (for confirmation read-back).")}));

  // The counterpart of find_calendar_event for reminders, and the source of the reminder_id that
  // delete_reminder needs. Completed reminders are left out unless asked for, so a search for one
  // that is already ticked off needs include_completed set to 'true'.
  d.push_back(tool("find_reminder", low,
      "Search the user's Reminders and return a numbered list of matching reminders with their reminder_id "
      "values. Read-only. Use this FIRST when the user asks to delete or remove a reminder — then call "
      "delete_reminder with the returned reminder_id.",
      {optionalParam("query",
           "Search term to match against reminder titles. Optional — omit to list all incomplete reminders."),
       optionalParam("include_completed",
           "Set to 'true' to include completed reminders. Default is false (incomplete only).")}));

  // Follows the same pattern as delete_calendar_event: the id decides and the title is only read
  // back to the user. The id comes from a find_reminder call, so the order find, then delete, is
  // part of the contract.
  d.push_back(tool("delete_reminder", high,
      "Delete one reminder by the reminder_id that find_reminder returned. You MUST call find_reminder first "
      "to get the reminder_id — never guess or fabricate an ID. Pass the title for the confirmation "
      "read-back.",
      {requiredParam("reminder_id", "The reminder_id returned by find_reminder."),
       optionalParam("title", "Reminder title (for confirmation read-back).")}));

  // Takes no argument, so the caller cannot choose which action to undo; it is the most recent
  // reversible one of the session. move_file relies on this tool by name.
  d.push_back(tool("undo_last_action", low,
      "Undo the most recent reversible action Kestro performed in this session. Only works for actions from "
      "THIS session. If there is nothing to undo, tells the user so."));

  // The starting point of the screen tools. It hands out a snapshot id and numbered elements, and
  // screen_act and point_at_element take both back, so an index means something only together with
  // the snapshot it came from. The visible text is returned apart from the elements because a
  // button label such as 'Yes' does not show which question it answers.
  d.push_back(tool("screen_snapshot", low,
      "Read the frontmost app through Accessibility. Read-only. Returns a numbered list of actionable "
      "elements (buttons, links, text fields, checkboxes, menu items, …) with a snapshot id, then a 'Visible "
      "text:' section with the static text on screen (questions, paragraphs, headings). READ the Visible "
      "text before acting — it tells you what the elements are about (e.g. the question a set of answer "
      "buttons belongs to). Use this BEFORE screen_act to see what's clickable, then act on an element by its "
      "index. When a more specific tool fits, use it first; when none fits or it failed, drive the screen "
      "yourself with these tools instead of asking the user to click or type. Never asks the user to switch "
      "apps — it reads whatever is already frontmost."));

  // Snapshot id and index are both required, so an index from an older list can be told apart from
  // a current one. A successful press already returns a new snapshot id, and the next call has to
  // use that one: after pressing element 4 of one snapshot, the following index is read from the
  // list in the reply. 'value' is optional in the definition because 'press' has no use for it,
  // although 'set_value' needs it.
  d.push_back(tool("screen_act", medium,
      "Perform one action on an element of the latest screen_snapshot, in the background, without taking "
      "focus or moving the pointer. You MUST call screen_snapshot first and pass its snapshot_id plus the "
      "element index. action is 'press' (click a button/link/checkbox/menu item) or 'set_value' (type text "
      "into a field, requires 'value'). Cannot edit Google Docs or other browser canvases — use Composio for "
      "cloud docs. After a successful press the result ALREADY INCLUDES the fresh screen state (a new "
      "snapshot id, element list, and visible text) — do NOT call screen_snapshot again. Ordinary presses run "
      "instantly; Kestro only pauses for a yes when the element would send, submit, post, or pay.",
      {requiredParam("snapshot_id", "The id returned by the most recent screen_snapshot."),
       requiredParam("index", "The element's index number from that snapshot."),
       requiredParam("action", "'press' or 'set_value'."),
       optionalParam("value", "Text to write when action is 'set_value'. Omit for 'press'.")}));

  // One 'content' parameter serves eleven formats, so its meaning depends on 'format': plain text
  // for md, an outline in JSON for pptx, CSV or sheet JSON for xlsx, or a whole script for pptx,
  // docx and xlsx. For a sheet, a row of 2, 3 and '=A1+B1' gives a third cell that shows 5 and
  // follows its inputs. The three environment variable names in the text are a contract with
  // whatever runs the script, so they must match there exactly.
  d.push_back(tool("create_document", low,
      "Save text as a real document file. Supported formats: md, txt, html, csv, json, rtf, doc, docx, pdf, "
      "pptx, xlsx. Compose the full content yourself; a complete HTML document is written verbatim. For "
      "pptx, 'content' is deck-outline JSON: either an array of slides or an object with \"slides\" (the "
      "array), \"accent\" and \"background\" (colours as \"#RRGGBB\"). A slide has \"title\", optional "
      "\"subtitle\", optional \"bullets\" (an array of texts), optional \"visual\" (one big statistic as "
      "text), optional \"cards\" (at most 4 objects with \"stat\" and \"label\": a row of statistic tiles) "
      "and optional \"columns\" (at most 3 objects with \"heading\" and \"bullets\": a side-by-side "
      "comparison). For xlsx, 'content' is CSV text or sheet JSON: either an array of rows or an object with "
      "\"sheets\", an array of objects with \"name\", \"columns\" (header texts) and \"rows\" (arrays of "
      "cell values, text or number); a cell whose text starts with '=' is written as a live formula. THREE "
      "formats also accept a complete PYTHON SCRIPT as 'content' instead, for full control over layout, "
      "styling, charts, and formulas: pptx (imports pptx), docx (imports docx / python-docx), and xlsx "
      "(imports openpyxl). The script runs in a sandbox and must save its file to the path in the "
      "environment variable KESTRO_PPTX_OUT, KESTRO_DOCX_OUT or KESTRO_XLSX_OUT respectively. If the script "
      "path is unavailable, fall back to the declarative content above — it always works. Saves to the "
      "Desktop with a sensible name unless the user gives a path. Won't overwrite an existing file. Pass "
      "open=true to also open the saved file in its default app so the user sees it immediately. After it "
      "returns, tell the user the exact path.",
      {requiredParam("content",
           "The complete document content: text, Markdown, HTML, CSV, JSON, deck-outline JSON (pptx), sheet "
           "JSON (xlsx), or a complete Python script (pptx, docx, xlsx)."),
       requiredParam("format", "One of: md, txt, html, csv, json, rtf, doc, docx, pdf, pptx, xlsx."),
       optionalParam("title", "Optional document title, also used to name the file."),
       optionalParam("path",
           "Optional absolute path to save to (extension should match the format). Omit to auto-name on the "
           "Desktop."),
       optionalParam("open",
           "Pass 'true' to open the saved file right away (e.g. show a finished deck or report on screen).")}));

  // Returns before the work is done, with a task id that resume_background_task takes later. The
  // text lists what the worker cannot do so that steps reaching another person are kept out of the
  // prompt. The user's own wording is asked for because the prompt is all the request detail this
  // definition passes along.
  d.push_back(tool("start_background_task", low,
      "Start a longer piece of work in the background (research, drafting, building deliverables), tracked "
      "by a floating marker. The background worker runs its own tool loop and can create documents and items "
      "in connected apps. It cannot send, post, pay, delete, run shortcuts, or type into apps — keep steps "
      "that reach another person in the foreground. Pass the user's request as 'prompt' in THEIR OWN WORDS "
      "with every detail they gave — do not add service, app, or format choices the user didn't make. "
      "Returns immediately with a task id; Kestro tells the user when it finishes.",
      {requiredParam("prompt", "The full task, preserving the user's own wording and details."),
       optionalParam("title", "Optional short label for the task.")}));

  // The way to see the results of tasks from start_background_task without waiting for the
  // announcement. It takes no id and covers all tasks at once.
  d.push_back(tool("check_background_tasks", low,
      "List the background tasks, each running, finished or failed, with the results of the finished ones. "
      "Read-only."));

  // Needs the id returned at the start, in the form shown in its example. It is described for
  // finished tasks only, so a running one is checked with check_background_tasks first.
  d.push_back(tool("resume_background_task", low,
      "Continue a finished background task with a follow-up instruction, keeping its context.",
      {requiredParam("task_id", "The background task id (e.g. bg-1a2b3c4d)."),
       requiredParam("prompt", "The follow-up instruction for that task.")}));

  // Types text the caller already has, whereas write_in_doc takes a brief and composes the text
  // itself. Keystrokes go to whatever has the focus, so a line break in a chat box would send the
  // message, which is the reason for the warning about trailing newlines. Humanising is on unless
  // the flag is 'false', so a text that must stay word for word needs the flag set.
  d.push_back(tool("type_into_doc", medium,
      "Type the given text into the focused document or editor keystroke by keystroke with natural timing, "
      "so the edit history looks hand-typed. To compose a piece of writing, use write_in_doc instead. By "
      "default the text is first run through the user's humanizer (set `humanize` to 'false' to type "
      "verbatim). If the cursor is not in the document, Kestro activates the window and clicks into the page "
      "itself. Typing a draft is not sending: this writes text the user can review, and runs without asking. "
      "Do NOT use this on a chat/message box that sends on Enter (iMessage, Slack, a comment field) and never "
      "end the text with a trailing newline in an input that would submit it.",
      {requiredParam("text", "The full text to type into the focused document."),
       optionalParam("humanize",
           "'true' (default) to run the text through the user's humanizer first, or 'false' to type it "
           "verbatim.")}));

  // Uses the same pair of snapshot id and index as screen_act but only shows the place and presses
  // nothing. The text fixes the order after a failed press, view_screen and then screen_click_at,
  // so that pointing is left for steps the user has to do in person.
  d.push_back(tool("point_at_element", low,
      "Show the user where an element of the latest screen_snapshot is: the pointer glides to it and a "
      "glowing highlight is drawn around it. Visual only; it fades by itself. NOT a fallback for a failed "
      "press: when screen_act can't press an element, escalate to view_screen then screen_click_at and click "
      "it yourself — only point when the step is genuinely yours to hand back (a password field, a CAPTCHA, a "
      "system permission prompt).",
      {requiredParam("snapshot_id", "The id returned by the most recent screen_snapshot."),
       requiredParam("index", "The element's index number from that snapshot."),
       optionalParam("note", "Optional 2–4 word label shown next to the highlight (e.g. 'Click here')."),
       optionalParam("say", pointSayDescription),
       optionalParam("style", pointStyleDescription)}));

  // For targets that are missing from the snapshot. With the formula in the text, an origin of
  // 100, a scale of 0.5 and an image pixel of 400 give 100 + 400 * 0.5 = 300 screen points. The
  // rectangle is given by its corner, so a target centred at 300 and 80 wide has x = 260. Using
  // the centre as x would shift the highlight by half its width.
  d.push_back(tool("point_at_rect", low,
      "Show the user a rectangle of the screen when no snapshot element addresses the target: the pointer "
      "glides to it and a glowing highlight is drawn, as with point_at_element. Coordinates are global "
      "screen points with the origin at the TOP-LEFT of the main display; x,y is the rectangle's TOP-LEFT "
      "CORNER — never its center. ALWAYS derive the numbers with the pixel→point formula that came with the "
      "screenshot (screen = origin + image_pixel * scale). If a real UI element sits under your rect, the "
      "highlight snaps to its exact edges for you.",
      {requiredParam("x", "Left edge of the rectangle, in global screen points."),
       requiredParam("y", "Top edge of the rectangle, in global screen points."),
       requiredParam("width", "Width of the rectangle, in screen points."),
       requiredParam("height", "Height of the rectangle, in screen points."),
       optionalParam("note", "Optional 2–4 word label shown next to the highlight."),
       optionalParam("say", pointSayDescription),
       optionalParam("style", pointStyleDescription)}));

  // The region is given by all four numbers or by none, though each is marked optional by itself
  // because the definition cannot express that they belong together. The image comes with the next
  // turn, so a click that depends on it cannot be decided in the same reply.
  d.push_back(tool("view_screen", low,
      "Capture the focused window, or a region of it, and attach the image to your next message, for content "
      "the accessibility text cannot convey (formulas, charts, canvases, images). Pass x, y, width and height "
      "for a region; omit all four to capture the whole focused window. The image arrives on your NEXT turn "
      "— read it before deciding what to press.",
      {optionalParam("x", "Optional left edge of the region, in global screen points (origin at the top-left of the "
                     "main display)."),
       optionalParam("y", "Optional top edge of the region, in global screen points (origin at the top-left of the "
                     "main display)."),
       optionalParam("width", "Optional width of the region, in screen points."),
       optionalParam("height", "Optional height of the region, in screen points.")}));

  // One call can stand for several scrolls: amount 'half' with times '8' asks for eight half-page
  // steps, about four pages, and returns their text together. Left at the defaults it moves one
  // page once. The accepted range is 1 to 12.
  d.push_back(tool("screen_scroll", low,
      "Scroll the frontmost app in the background to reveal more content; the result includes a fresh "
      "snapshot. 'direction' is 'down', 'up', 'left', or 'right'; 'amount' is 'line', 'half', or 'page' "
      "(default 'page'). TO READ A LONG DOCUMENT/PAGE: pass 'times' (e.g. 8) to sweep several pages in ONE "
      "call — the result returns the combined text of every pass and stops automatically at the end of the "
      "content.",
      {requiredParam("direction", "'down', 'up', 'left', or 'right'."),
       optionalParam("amount", "How far per step: 'line', 'half', or 'page'. Default 'page'."),
       optionalParam("times",
           "Optional number of scroll steps to sweep in this ONE call (1-12, default 1). Use for reading long "
           "content; the result includes all text revealed across the sweep.")}));

  // Direction may be omitted and then means 'out', so a call with no arguments zooms out. 'reset'
  // goes back to actual size, which repeated 'out' and 'in' steps need not reach exactly.
  d.push_back(tool("screen_zoom", low,
      "Zoom the frontmost app out to fit more on screen, or in to enlarge small content (Kestro presses "
      "Ctrl+- / Ctrl+= / Ctrl+0 for them); the result includes a fresh snapshot. 'direction' is 'out' "
      "(default), 'in', or 'reset' (actual size). For content just below the fold, scroll with screen_scroll first.",
      {optionalParam("direction", "'out' (default), 'in', or 'reset'.")}));

  // The fallback for places without a snapshot element. It has to follow view_screen directly,
  // because the coordinates are read off that image and would hit something else once the window
  // has moved or scrolled. Medium, like screen_act, since a click can trigger whatever lies under
  // it.
  d.push_back(tool("screen_click_at", medium,
      "Click a point on the screen, for content no snapshot element covers (canvases, charts, games, image "
      "maps). Call view_screen first. Only works inside the focused window, and only right after a "
      "view_screen (so your coordinates match what's actually on screen). Prefer screen_act on a real "
      "element whenever one exists — this is the fallback when none does.",
      {requiredParam("x", "Click point X, in screen points from the LEFT of the main display."),
       requiredParam("y", "Click point Y, in screen points from the TOP of the main display."),
       optionalParam("click_type", "'left' (default), 'right' (context menu), or 'double' (open/activate).")}));

  // The key must be one of the fifteen names in the text, and chords are excluded. Repeats go into
  // 'times', so moving five rows down is one call with 'down' and '5', not five calls that each
  // return a fresh snapshot.
  d.push_back(tool("press_key", low,
      "Press one key in the frontmost app, for states no element can exit: leave full screen or a slideshow, "
      "dismiss a dialog, confirm, step through items. The result includes a fresh snapshot. 'key' is one of: "
      "'escape', 'return', 'tab', 'space', 'delete', 'forward_delete', 'up', 'down', 'left', 'right', "
      "'page_up', 'page_down', 'home', 'end'. To press a key several times, make one call with 'times', never "
      "repeated single calls. NO modifier combos (no command/option/control chords).",
      {requiredParam("key", "The key to press, e.g. 'escape', 'return', 'down', 'page_down'."),
       optionalParam("times",
           "How many times to press the key in a row, 1-10, default 1. One call with times replaces repeated "
           "single-press calls.")}));

  // Project and path together name the file, and the same project name in later calls leads back
  // to the same build. Overwriting is allowed here, unlike in create_document, because code is
  // written in rounds. Since each call carries the complete contents, a small edit still means
  // sending the whole file again.
  d.push_back(tool("workspace_write_file", low,
      "Write one file into a project workspace. This is how you build websites, web apps, scripts, tools and "
      "games: as real code, file by file — never by operating a website builder through the screen or by "
      "pasting code into cloud documents. Prose documents stay with create_document. 'project' is a short "
      "name for the build (reuse the same name across calls — e.g. 'restaurant-site'); 'path' is relative "
      "inside that project (e.g. 'index.html', 'src/app.js'). Overwrites are allowed so you can iterate. "
      "Prefer ONE self-contained HTML file (inline CSS/JS) for pages and small apps. When the build is done, "
      "show it with open_url and a file:// address of the returned absolute path.",
      {requiredParam("project", "Short project name, reused across calls (e.g. 'restaurant-site')."),
       requiredParam("path", "File path relative to the project (e.g. 'index.html', 'src/app.js')."),
       requiredParam("content", "The complete file contents to write.")}));

  // Listing and reading share one tool, and the path decides: none or a folder gives a listing, a
  // file gives its contents. The project name has to be the one used with workspace_write_file.
  d.push_back(tool("workspace_read_file", low,
      "Read a file back from a project workspace, or list the project. Omit 'path' (or pass a folder) to LIST "
      "the project's files; pass a file path to read its contents.",
      {requiredParam("project", "Short project name, as used with workspace_write_file."),
       optionalParam("path", "Optional file or folder path relative to the project. Omit to list the whole project.")}));

  // No shell sits between the command and the program, so anything a shell would interpret does
  // not work. Installing and then building takes two calls, 'npm install' and then 'npm run
  // build', instead of one line joined with '&&'. Installs can outlast the default of 60 seconds,
  // so the text advises a higher timeout, up to 300.
  d.push_back(tool("workspace_exec", medium,
      "Run one build command inside a project workspace. Only these programs can run: node, npm, npx, "
      "python3, git, curl. No shell: no pipes, no '&&', no redirection — one program per call. Writes are "
      "sandboxed to the project folder. Do not start long-running development servers: build static output "
      "and open it instead. Times out after 'timeout_seconds' (default 60, max 300).",
      {requiredParam("project", "Short project name, as used with workspace_write_file."),
       requiredParam("command",
           "One command, e.g. 'npm install' or 'python3 main.py'. Allowed programs: node, npm, npx, python3, "
           "git, curl."),
       optionalParam("timeout_seconds",
           "Max seconds to wait (default 60, max 300). Use a higher value for installs/builds.")}));

  // The background counterpart of workspace_write_file for builds with many files; the size of the
  // job decides between them. Without a project name one is derived from the prompt, so a caller
  // who wants to go on in an existing project has to pass its name.
  d.push_back(tool("start_coding_task", low,
      "Start a big multi-file software build in the background with Kestro's coding agent, tracked by a "
      "floating marker. For a single page, script, or small site, use workspace_write_file directly instead "
      "— it's faster. Pass the user's request as 'prompt' in THEIR OWN WORDS with every detail they gave.",
      {requiredParam("prompt", "The full build request, preserving the user's own wording and details."),
       optionalParam("title", "Optional short label for the build."),
       optionalParam("project", "Optional project name to build in (defaults to a name derived from the prompt).")}));

  // Takes no arguments and clears all three places at once, so the caller need not remember which
  // one highlight_article used. Calling it with nothing highlighted is allowed, so no check is
  // needed first.
  d.push_back(tool("clear_highlights", low,
      "Remove every highlight Kestro painted (on the page, in its screen overlay and in its reader panel) in "
      "one call, the moment the user asks to stop or undo highlighting. Safe to call even if nothing is "
      "highlighted. Never tell the user to refresh the page or close anything themselves."));

  // 'shapes' is required even when the call only wipes, and that is why an empty array is accepted
  // together with clear 'scene'. The number of points depends on the kind: a 'rect' from [100,
  // 100] to [300, 200] is 200 wide and 100 high, while an 'arrow' has exactly two points with the
  // head at the second. The quotes inside the text are escaped so that the caller sees real JSON
  // member names.
  d.push_back(tool("draw_sketch", low,
      "Draw shapes progressively over the screen, one stroke at a time, like a tutor with a marker, to build "
      "a labelled diagram on top of the user's content. Visual only; the ink clears itself when the app or "
      "layout changes. ALL coordinates are GLOBAL screen points, origin at the TOP-LEFT of the main display "
      "(same space as point_at_rect — derive them with the conversion formula that rides every screenshot). "
      "Up to 12 shapes per call; put ONE narration beat's ink in each call, with `say` carrying the words.",
      {requiredParam("shapes",
           "JSON array of shape objects. Each has \"kind\", \"points\" (an array of [x, y] pairs in global "
           "screen points) and optional fields. Kinds: \"polygon\" (3 or more points, closed), \"line\" (2 or "
           "more points; 3 or more draw a smooth curve through them), \"arrow\" (exactly 2 points, from and "
           "to; the arrowhead is at the second), \"rect\" (2 opposite corners), \"ellipse\" (2 corners of its "
           "bounding box), \"label\" (1 anchor point and a required \"text\": a small pill that types itself "
           "out). Optional fields of any shape: \"text\" (a pill caption), \"color\" (\"amber\" (default), "
           "\"red\", \"blue\", \"green\" or \"white\"), \"dashed\" (true for a dashed outline, to frame a "
           "region), \"fill\" (true for a faint interior tint of rect, ellipse and polygon), \"persist\" "
           "(\"scene\" stays for the whole walkthrough, for one framing shape; \"step\" (default) fades after "
           "the current narration beat). An empty array is allowed only together with clear 'scene', to wipe "
           "the ink alone."),
       optionalParam("say",
           "One or two short sentences spoken aloud AS the ink draws, teaching what it shows — use the actual "
           "names and values visible on their screen. REQUIRED when teaching: silent ink is noise."),
       optionalParam("trace_with_cursor",
           "Optional 'true': after the ink lands, glide the user's real cursor once along the main shape for "
           "emphasis (it aborts instantly if they move the mouse). Use sparingly, on the one shape that "
           "matters most."),
       optionalParam("clear",
           "Optional 'scene': wipe ALL previous sketch ink first — use when moving to a new topic or after the "
           "page scrolled.")}));

  // Region packs four numbers into one string, corner first and then size: '100,200,300x150'
  // covers x from 100 to 400 and y from 200 to 350. The condition is all the watch has to judge
  // by, so it should say what to look for and where. At the default interval of 30 seconds,
  // something that shows for only a few seconds can fall between two checks.
  d.push_back(tool("watch_screen", low,
      "Start a screen watch that keeps checking the screen in the background and alerts the user (sound, "
      "speech and a notification) the moment a visible condition becomes true. It is tracked by a floating "
      "marker and keeps running after the conversation ends. Use it for any tell-me-when ask about the "
      "screen. NEVER fake a monitor instead — a web page, script, or document you build CANNOT see the user's "
      "screen. Checks run every 'interval_seconds' (default 30, min 10).",
      {requiredParam("condition", "Precise visual description of what to watch for, including where on screen it lives."),
       optionalParam("region", "Optional screen region to watch, as 'x,y,WxH' in top-left-origin screen points."),
       optionalParam("interval_seconds", "Optional seconds between checks (default 30, min 10, max 600)."),
       optionalParam("title", "Optional short label for the watch's marker.")}));

  // The name works as the key: saving 'favorite_coffee' a second time replaces the details, while
  // 'coffee' would add another fact. That is why the text asks for short, stable labels.
  d.push_back(tool("remember", low,
      "Save a durable fact about the user to long-term memory the moment it comes up, proactively and "
      "without asking. When a fact changes later, save it again with the same 'name' and the new details, "
      "and it updates in place. The user can see, edit, or delete everything in Settings → General → Memory. Never "
      "store secrets, passwords, or API keys.",
      {requiredParam("name", "A short, stable label for the fact, e.g. 'favorite_coffee' or 'sister_name'."),
       optionalParam("details", "The fact itself — one plain sentence or value."),
       optionalParam("kind",
           "One of: person, place, app, file, preference, project, habit, style, other. Defaults to other.")}));

  // Ranks by how many of the keywords a message contains, so with three keywords a message holding
  // two of them comes before one holding a single one. Unlike find_file, it does not require every
  // word to match. At most 10 messages come back, 5 by default.
  d.push_back(tool("search_imessage_history", low,
      "Search the whole message history with one contact (both sides of the one-to-one conversation) for "
      "messages matching keywords, and return the best matches with sender and time. Read-only. ALWAYS use "
      "this instead of opening or scrolling the Messages app: it reads the history directly, reaches "
      "messages far too old to scroll to, and returns the exact text to read back to the user.",
      {requiredParam("name", "Contact name, e.g. 'Sam' or 'mom'. Case-insensitive, fuzzy matched against Contacts."),
       requiredParam("query",
           "2-5 distinctive keywords likely to appear in the message, space-separated. Skip filler words. "
           "Messages matching MORE of the keywords rank higher, so if nothing comes back, retry with fewer or "
           "different words."),
       optionalParam("limit", "Max messages to return, 1-10. Defaults to 5.")}));

  // Meant as the last call of a reply, because what comes next depends on what the user does. The
  // timeout counts stillness, not total time, so with the default of 45 seconds a user who keeps
  // working can take longer than that. The new screenshot brings its own conversion formula, and
  // coordinates from the earlier one should not be reused.
  d.push_back(tool("wait_for_user_step", low,
      "Pace a guided lesson: after you mark a step and tell the user to do it, this waits until the user "
      "clicks or types (plus a short settle pause) and returns where they clicked, how the screen reads now "
      "and a fresh screenshot with a new coordinate conversion formula. Make this the LAST call in a reply. "
      "It fails after 'timeout_seconds' of stillness — then re-explain the step or offer to do it, don't "
      "blindly re-wait. Use it only to wait for the user's own step, never to wait out a loading screen (take "
      "a fresh screen_snapshot instead).",
      {requiredParam("done_when", "One short sentence: the visible change you expect when the user completes the step."),
       optionalParam("timeout_seconds",
           "Optional seconds of user stillness before giving up (default 45, min 5, max 180).")}));

  // Needs a path, which find_file can supply. Long files are cut off, so for a large workbook
  // naming one sheet is the way to reach tabs that would otherwise lie beyond the cut.
  d.push_back(tool("read_document", low,
      "Read a document file on this computer and return it as Markdown: headings, lists and tables of Word files; "
      "every tab of a workbook as tables, formula cells with formula and value; slides with speaker notes; "
      "PDF pages with the tables found on them. Handles pdf, docx, xlsx, xlsm, pptx, doc, rtf, csv, tsv, "
      "txt, md, json, html, xml, yaml. Long files are truncated, so for a big workbook pass 'sheet' to read "
      "one tab. If you don't know the exact path, call find_file first. Reads only inside the user's home "
      "folder.",
      {requiredParam("path", "Absolute path to the file (e.g. ~/Desktop/contract.docx)."),
       optionalParam("sheet",
           "Optional Excel tab name to read on its own, when the workbook is large or the user named a tab.")}));

  // Takes a brief instead of a finished text, so all wishes about length, tone and sections have
  // to be in it. The text keeps it apart from type_into_doc and deliver_document because both
  // would handle a piece that this tool already types and delivers. Minutes and words together set
  // the pace: 900 words in 45 minutes come to about 20 words a minute.
  d.push_back(tool("write_in_doc", medium,
      "Compose a piece of writing and type it into a Google Doc in front of the user, keystroke by keystroke "
      "with human pacing, occasional corrected typos and pauses. The tool opens a new document or uses the "
      "open one, places the cursor, composes the text and types it. You do NOT write the text yourself: give "
      "the brief and let the tool compose. Never combine it with Composio or type_into_doc for the same "
      "text. It returns what was typed and the doc's link; typing is not sending, so it runs without asking.",
      {requiredParam("brief",
           "What to write, in the user's own words: topic, kind of piece (essay/report/…), length, tone, "
           "audience, required sections. Include everything they said about the content."),
       optionalParam("target",
           "'new' (default) to create a fresh Google Doc, or 'current' to type into the document the user "
           "already has open in front of them."),
       optionalParam("title",
           "Optional document title (typed as the first line; a new Google Doc takes its name from it). Leave "
           "empty to let the composer choose."),
       optionalParam("minutes",
           "Optional: how many minutes the typing should take, when the user asked for a duration (e.g. "
           "'45'). Pacing slows or speeds up to land on it."),
       optionalParam("words",
           "Optional approximate word count when the user named a length ('about 800 words', 'two pages' ≈ "
           "1000)."),
       optionalParam("figures",
           "'true' to insert pictures/diagrams/charts with labeled captions where they help; 'false' "
           "(default) for text only."),
       optionalParam("citations",
           "'true' to include in-text citations and a References section; 'false' (default) otherwise.")}));

  // The destination is required, so the caller has to apply the defaults in the text when the user
  // named none, for example google_slides for a .pptx. The path is optional and falls back to the
  // most recently created document, so an older file has to be named or the wrong one is
  // delivered.
  d.push_back(tool("deliver_document", medium,
      "Put a document Kestro already created where the user wants it: Google Docs, Google Slides, Google "
      "Sheets or Google Drive (the file is uploaded), or opened locally on this computer. When the user "
      "named no destination, a .docx goes to google_docs, a .pptx to google_slides, an .xlsx to "
      "google_sheets (a PDF just opens on this computer unless they asked for Drive). This delivers a finished "
      "file: it uploads the file that already exists, so NEVER rebuild or re-create the document first. The "
      "destination must match the format (a deck for Google Slides must be a .pptx); the source file is "
      "always kept. Do NOT use this with write_in_doc — that tool types into a Google Doc itself and owns its "
      "own delivery. Uploading a file to the user's own Drive is not sharing it, so this runs without asking.",
      {requiredParam("destination",
           "Where it goes: 'google_docs', 'google_slides', 'google_sheets', 'google_drive' (upload untouched), "
           "'word' (open locally in Word), or 'desktop' (just open it here)."),
       optionalParam("path",
           "Optional absolute path of the file to deliver. Leave empty to deliver the document Kestro most "
           "recently created.")}));

  // First of the three entries outside the general list, and its slot number marks the end of that
  // list. Moving this block or its enumerator changes what all returns.
  d.push_back(tool("speak_to_user", low,
      "Say one short sentence aloud right now while you keep working; the task does not end and the user "
      "does not reply. Use it to narrate a guided walkthrough or to flag a finding mid-task. Keep it "
      "conversational and under ~25 words. At most one call between real actions — never two in a row, and "
      "never for your final answer (finish by replying normally).",
      {requiredParam("text", "The one short sentence to speak, exactly as it should be said aloud.")}));

  // Takes the request as one text, so every name and quantity the agent is to use has to be in it.
  // The entry is not part of all, so find does not return it.
  d.push_back(tool("delegate_to_agent", low,
      "Hand the user's request to Kestro's agent, which does the actual work: messages, email, connected "
      "apps, web search, files, calendar, reminders, documents, on-screen actions and multi-step tasks. Call "
      "it whenever the request needs the user's data, apps, files, screen or accounts, any action, live "
      "information or several steps. Do NOT call it for greetings or general-knowledge questions you can "
      "answer yourself — answer those directly. Pass the user's request faithfully and completely in `task` "
      "— keep names, quantities, wording, and constraints. When the user asks to explain what is on their "
      "screen, pass their wording verbatim. A request to use the cursor or pointer always means Kestro moves "
      "its own pointer. Returns the agent's result to relay to the user.",
      {requiredParam("task",
           "The user's request, complete and faithful to their words, plus any conversation context the agent "
           "needs.")}));

  // Has no parameters, so the caller cannot pick a task: the running one and those queued after it
  // are all cancelled. This is the last slot, number 53, and a tool added behind it needs its
  // enumerator between kCancelAgentTask and kSlotCount.
  d.push_back(tool("cancel_agent_task", low,
      "Stop the agent's current work immediately, the moment the user revokes or abandons a task. Cancels "
      "the running task and anything queued after it. Safe to call even if nothing is running."));

  return d;
}

// Holds the table and its shortened copy together, so a single static brings both into being.
struct Catalog {
  std::vector<ToolDefinition> definitions = buildDefinitions();
  // Members are initialised in the order they are declared, so definitions has to stay above this
  // line; declared the other way round, this would read a vector that does not exist yet. It takes
  // the range from slot 0 up to, but not including, slot 51. The entries are copies, so openApp()
  // and all()[1] are equal in content but are different objects.
  std::vector<ToolDefinition> all{definitions.begin(), definitions.begin() + kAllCount};
};

// The static is built on the first call, and the language makes other threads wait until it is
// ready. It is const and lives until the program ends, which is why the accessors can hand out
// references into it. If building the table throws, the static counts as not built and the next
// call tries again.
const Catalog& catalog() {
  static const Catalog instance;
  return instance;
}

// The enumerator converts to its number and indexes the full table, so the three entries outside
// the general list work too. There is no bounds check: kSlotCount is one past the end and must not
// be passed.
const ToolDefinition& at(Slot slot) { return catalog().definitions[slot]; }

// Takes slots instead of strings, so a renamed tool carries its new name into the sets without an
// edit there. A slot listed twice gives one entry, and the result has no order that callers could
// rely on.
std::unordered_set<std::string> namesOf(std::initializer_list<Slot> slots) {
  std::unordered_set<std::string> names;
  for (Slot slot : slots) names.insert(at(slot).name);
  return names;
}

// The description of run_app_action lists the allow-list itself, so it is written there.
std::string runAppActionDescription() { return AppleScriptCatalog::toolDescription(); }

}  // namespace

// Each accessor below ties one public name to one slot and returns a reference that stays valid
// until the program ends. A wrong slot would still compile, since they all have the same type, so
// a new accessor should be checked against the name in its push_back.
const ToolDefinition& runShortcut() { return at(kRunShortcut); }
const ToolDefinition& openApp() { return at(kOpenApp); }
const ToolDefinition& openURL() { return at(kOpenURL); }
const ToolDefinition& addReminder() { return at(kAddReminder); }
const ToolDefinition& addCalendarEvent() { return at(kAddCalendarEvent); }
const ToolDefinition& composeEmail() { return at(kComposeEmail); }
const ToolDefinition& copyToClipboard() { return at(kCopyToClipboard); }
const ToolDefinition& takeScreenshot() { return at(kTakeScreenshot); }
const ToolDefinition& findFile() { return at(kFindFile); }
const ToolDefinition& listFolder() { return at(kListFolder); }
const ToolDefinition& moveFile() { return at(kMoveFile); }
const ToolDefinition& createFolder() { return at(kCreateFolder); }
const ToolDefinition& readIMessageFrom() { return at(kReadIMessageFrom); }
const ToolDefinition& sendIMessage() { return at(kSendIMessage); }
const ToolDefinition& getRepoLastCommit() { return at(kGetRepoLastCommit); }
const ToolDefinition& openSmartReader() { return at(kOpenSmartReader); }
const ToolDefinition& highlightArticle() { return at(kHighlightArticle); }
const ToolDefinition& webSearch() { return at(kWebSearch); }
const ToolDefinition& runAppAction() { return at(kRunAppAction); }
const ToolDefinition& findCalendarEvent() { return at(kFindCalendarEvent); }
const ToolDefinition& deleteCalendarEvent() { return at(kDeleteCalendarEvent); }
const ToolDefinition& findReminder() { return at(kFindReminder); }
const ToolDefinition& deleteReminder() { return at(kDeleteReminder); }
const ToolDefinition& undoLastAction() { return at(kUndoLastAction); }
const ToolDefinition& screenSnapshot() { return at(kScreenSnapshot); }
const ToolDefinition& screenAct() { return at(kScreenAct); }
const ToolDefinition& createDocument() { return at(kCreateDocument); }
const ToolDefinition& startBackgroundTask() { return at(kStartBackgroundTask); }
const ToolDefinition& checkBackgroundTasks() { return at(kCheckBackgroundTasks); }
const ToolDefinition& resumeBackgroundTask() { return at(kResumeBackgroundTask); }
const ToolDefinition& typeIntoDoc() { return at(kTypeIntoDoc); }
const ToolDefinition& pointAtElement() { return at(kPointAtElement); }
const ToolDefinition& pointAtRect() { return at(kPointAtRect); }
const ToolDefinition& viewScreen() { return at(kViewScreen); }
const ToolDefinition& screenScroll() { return at(kScreenScroll); }
const ToolDefinition& screenZoom() { return at(kScreenZoom); }
const ToolDefinition& screenClickAt() { return at(kScreenClickAt); }
const ToolDefinition& pressKey() { return at(kPressKey); }
const ToolDefinition& workspaceWriteFile() { return at(kWorkspaceWriteFile); }
const ToolDefinition& workspaceReadFile() { return at(kWorkspaceReadFile); }
const ToolDefinition& workspaceExec() { return at(kWorkspaceExec); }
const ToolDefinition& startCodingTask() { return at(kStartCodingTask); }
const ToolDefinition& clearHighlights() { return at(kClearHighlights); }
const ToolDefinition& drawSketch() { return at(kDrawSketch); }
const ToolDefinition& watchScreen() { return at(kWatchScreen); }
const ToolDefinition& remember() { return at(kRemember); }
const ToolDefinition& searchIMessageHistory() { return at(kSearchIMessageHistory); }
const ToolDefinition& waitForUserStep() { return at(kWaitForUserStep); }
const ToolDefinition& readDocument() { return at(kReadDocument); }
const ToolDefinition& writeInDoc() { return at(kWriteInDoc); }
const ToolDefinition& deliverDocument() { return at(kDeliverDocument); }
// From here on the three accessors reach slots 51 to 53. They are the only way to these
// definitions, because all and find stop at slot 50.
const ToolDefinition& speakToUser() { return at(kSpeakToUser); }
const ToolDefinition& delegateToAgent() { return at(kDelegateToAgent); }
const ToolDefinition& cancelAgentTask() { return at(kCancelAgentTask); }

// Returns the shortened copy with its 51 entries in Slot order. The function shares its name with
// the Catalog member, and the member access picks the field.
const std::vector<ToolDefinition>& all() { return catalog().all; }

// Walks the general list from the front and compares whole names with letter case: 'open_app' is
// found at the second entry, while 'Open_App' and an empty name give no result. 'speak_to_user',
// 'delegate_to_agent' and 'cancel_agent_task' also give none, since they are not in this list.
std::optional<ToolDefinition> find(std::string_view name) {
  const auto& tools = all();
  auto it = std::find_if(tools.begin(), tools.end(), [&](const ToolDefinition& d) { return d.name == name; });
  if (it == tools.end()) return std::nullopt;
  // The optional holds a copy of the definition with its texts and parameters. Callers may keep or
  // change it without touching the table, and code that needs the shared object should use an
  // accessor instead.
  return *it;
}

// The set is made on the first call and shared by later ones. Its three names also appear in
// builtinContinuationTools, so a new workspace tool has to be considered for both lists.
const std::unordered_set<std::string>& workspaceToolNames() {
  static const auto names = namesOf({kWorkspaceWriteFile, kWorkspaceReadFile, kWorkspaceExec});
  return names;
}

const std::unordered_set<std::string>& builtinContinuationTools() {
  // Sixteen slots picked by hand, not derived from the risk class: most are low, but
  // screen_click_at, workspace_exec and deliver_document are medium. A new tool is therefore not
  // included until its slot is added here. Note that screen_act and list_folder are not members,
  // so membership cannot be inferred from a tool's neighbours in the table.
  static const auto names = namesOf({kFindCalendarEvent, kFindReminder, kScreenSnapshot, kViewScreen,
                                     kWaitForUserStep, kScreenScroll, kScreenZoom, kScreenClickAt, kPressKey,
                                     kCheckBackgroundTasks, kWorkspaceWriteFile, kWorkspaceReadFile,
                                     kWorkspaceExec, kSearchIMessageHistory, kReadDocument, kDeliverDocument});
  return names;
}

}  // namespace kestro::ToolCatalog
