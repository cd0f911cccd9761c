#include "core/intents/delegation_intent.h"

#include "core/intents/ask_normalization.h"
#include "core/intents/composio_intent.h"
#include "core/intents/task_model_router.h"

namespace kestro::DelegationIntent {

namespace {

const PhraseTable& tourPhrases() {
  static const PhraseTable table{
      "how does this work", "how this works", "how does it work", "how it works",
      "how everything works", "how it all works", "how do i use", "how to use this", "how to use it",
      "what is this", "what s this", "what is all this", "what is that", "what does this do",
      "what does that do", "what does everything do", "what am i looking at", "what are all these",
      "explain this", "explain that", "explain everything", "explain it", "explain my screen",
      "explain the screen", "explain what", "explain to me", "full explanation",
      "explanation of what", "describe my screen", "describe the screen", "describe what",
      "teach me", "show me how", "show me around", "show me what", "give me a tour", "quick tour",
      "guided tour", "tour of this", "tour of the", "tour of my", "orient me", "get me familiar",
      "make sense of this", "help me understand", "whats going on", "what s going on",
      "what is going on", "whats happening", "what s happening", "what is happening",
      "everything going on", "going on here", "tell me everything", "walk me through",
      "take me through", "talk me through"};
  return table;
}

const PhraseTable& screenContextPhrases() {
  static const PhraseTable table{
      "screen", "on my screen", "on the screen", "this window", "this app", "this application",
      "this program", "this page", "this website", "this site", "this interface", "in front of me",
      "looking at", "open right now", "have open", "here", "cursor", "pointer"};
  return table;
}

const PhraseTable& pointerDrivePhrases() {
  static const PhraseTable table{
      "use my cursor", "use the cursor", "use your cursor", "using my cursor", "using the cursor",
      "using your cursor", "with my cursor", "with the cursor", "with your cursor", "move my cursor",
      "move the cursor", "move your cursor", "my cursor to", "the cursor to", "follow my cursor",
      "follow the cursor", "user s cursor", "use the pointer", "using the pointer",
      "with the pointer", "move the pointer", "the pointer to", "use the mouse", "using the mouse",
      "with the mouse"};
  return table;
}

const PhraseTable& annotationPhrases() {
  static const PhraseTable table{
      "circle", "highlight", "underline", "annotate", "point at", "point to", "point out",
      "point me to", "point me at", "show me where", "put a box", "put a circle", "put a ring",
      "box around", "ring around", "draw a box", "draw a circle", "draw a ring", "draw an arrow",
      "draw a line", "draw arrows", "draw over", "draw on my screen", "draw on the screen"};
  return table;
}

const PhraseTable& drawingWords() {
  static const PhraseTable table{"draw", "sketch", "mark"};
  return table;
}

const PhraseTable& questionOpeners() {
  static const PhraseTable table{
      "how does", "how do", "how can", "how is", "how are", "how much", "how many", "how long",
      "how it works", "how this works", "what is", "what s", "what are", "what does", "what do",
      "what was", "what time", "what day", "whats", "why is", "why does", "why do", "why did",
      "why are", "who is", "who are", "who was", "who won", "when is", "when does", "when did",
      "when was", "where is", "where are", "where can", "where do", "which is", "which one",
      "explain", "describe", "summarize", "summarise", "tell me about", "tell me how",
      "tell me what", "tell me why", "tell me who", "tell me when", "tell me where", "is there",
      "are there", "do i have", "does it", "can you tell me", "look up", "find out", "teach me",
      "show me around", "walk me through", "take me through", "talk me through", "whats going on",
      "what s going on", "whats happening", "what s happening", "going on here"};
  return table;
}

const PhraseTable& reportedQuestionPhrases() {
  static const PhraseTable table{
      "wants to know", "want to know", "needs to know", "wanted to know", "wants to find out",
      "wants to understand", "wants to learn", "wants an explanation", "wants an answer",
      "wants details on", "is wondering", "was wondering", "wondering who", "wondering what",
      "is curious", "curious about", "curious who", "curious what", "asked who", "asked what",
      "asked how", "asked why", "asked where", "asked when", "asked which", "asked whether",
      "asked if", "asked about", "is asking", "asking who", "asking what", "asking how",
      "asking why", "asking where", "asking about", "wants help identifying", "help identifying",
      "help identify", "identify who", "identify the person", "identify this person",
      "identify a person", "identifying a person", "identifying the person", "identifying who",
      "who this is", "who that is", "who it is", "who he is", "who she is", "who they are",
      "who the person is", "who someone is", "what this is", "what that is", "what it is",
      "what this means", "what that means", "what it means"};
  return table;
}

const PhraseTable& unfinishedWorkPhrases() {
  static const PhraseTable table{
      "still working", "still running", "still searching", "still building", "still writing",
      "still drafting", "still going", "still underway", "still in progress", "in progress",
      "not finished", "aren t finished", "isn t finished", "hasn t finished", "haven t finished",
      "not yet finished", "not done yet", "isn t done yet", "not ready yet", "isn t ready yet",
      "aren t ready yet", "let you know when", "let you know the second", "let you know the moment",
      "let you know as soon", "let you know once", "once it finishes", "when it finishes",
      "check back"};
  return table;
}

const PhraseTable& userActionPhrases() {
  static const PhraseTable table{
      "click into", "click inside", "click in the", "click on the document", "click where",
      "place your cursor", "put your cursor", "put the cursor", "then ask again",
      "then ask me again", "and ask again", "ask me again", "tell me to continue", "say continue",
      "after you click", "after you ve clicked", "i can t click", "i cannot click",
      "i couldn t click", "i can t type", "i cannot type", "i couldn t type",
      "i wasn t able to type", "i was unable to type", "wasn t able to click", "unable to click",
      "no click tool", "don t have a click", "do not have a click", "no tool to click",
      "isn t available to me", "not available to me", "i don t have a way to", "i have no way to",
      "there s no way for me to", "you ll need to", "you will need to", "you need to click",
      "you ll have to", "do that yourself", "do it yourself"};
  return table;
}

}  // namespace

bool isScreenTourTask(std::string_view text) {
  const std::string p = AskNormalization::padded(text);
  if (tourPhrases().foundIn(p) &&
      (screenContextPhrases().foundIn(p) || pointerDrivePhrases().foundIn(p))) {
    return true;
  }
  return ComposioIntent::isNavigateAndExplainAsk(text);
}

bool isCursorDriveTask(std::string_view text) {
  return pointerDrivePhrases().foundIn(AskNormalization::padded(text));
}

bool isScreenAnnotateTask(std::string_view text) {
  const std::string p = AskNormalization::padded(text);
  if (annotationPhrases().foundIn(p)) return true;
  return drawingWords().foundIn(p) && screenContextPhrases().foundIn(p);
}

bool wantsSpokenAnswer(std::string_view text) {
  if (TaskModelRouter::isDeliverableBuildTask(text)) return false;
  if (isScreenTourTask(text)) return true;
  const std::string p = AskNormalization::padded(text);
  return questionOpeners().foundIn(p) || reportedQuestionPhrases().foundIn(p);
}

bool reportsUnfinishedWork(std::string_view summary) {
  return unfinishedWorkPhrases().foundIn(AskNormalization::padded(summary));
}

bool needsUserAction(std::string_view summary) {
  return userActionPhrases().foundIn(AskNormalization::padded(summary));
}

}  // namespace kestro::DelegationIntent
