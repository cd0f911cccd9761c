/*
 * Builds the prompt for speaking a task's result by walking through the possible outcomes and
 * returning at the first that fits. Bad or open outcomes are tested before good ones, so a text
 * that claims completion is reached only when the earlier checks have passed. Two inputs are
 * judged from wording: the task, for whether it wants a spoken answer, and the summary, for
 * whether it asks something of the user or reports open work. In each case the instruction comes
 * first, in parentheses, and the whole summary follows as the last part.
 */
#include "core/realtime/spoken_completion_directive.h"

#include "core/intents/delegation_intent.h"
#include "core/text/text.h"

namespace kestro {

std::string spokenCompletionDirective(std::string_view summaryText, std::string_view task, bool conversationMovedOn,
                                      bool succeeded, bool pendingConnection) {
  // The cut applies only to the quoted name; the check for a spoken answer below still sees the
  // whole task.
  const std::string head = text::prefix(task, 120);
  const std::string summary(summaryText);
  const bool spoken = DelegationIntent::wantsSpokenAnswer(task);
  // This comes first because a paused task may also arrive with succeeded false, and the failure
  // text would then tell the user that it did not go through.
  if (pendingConnection) {
    return "(The task \"" + head + "\" is PAUSED, not failed: it needs an app account connected, and Kestro already OPENED the sign-in page in the user's browser. In ONE short sentence, tell them to finish the sign-in in the browser and that you'll pick the task back up automatically the moment it connects. Do NOT call the task failed, do NOT say nothing happened, do NOT read any link aloud, and do NOT ask them to repeat the request.)\nStall context for your reference only (do not speak it):\n" + summary;
  }
  // Placed ahead of the failure check, so a report that asks something of the user gets this text
  // whether or not the task succeeded. For a question the summary is itself the answer, and its
  // wording is not searched for such requests.
  if (!spoken && DelegationIntent::needsUserAction(summary)) {
    return "(The task \"" + head + "\" is NOT done: the agent stopped and needs something from the user before it can finish. In one or two short sentences, say plainly that it isn't done yet and what it needs \u2014 from the report below, in your own words. Do NOT say it is done, do NOT say it's on their screen, and do NOT invent a result.)\nReport for your reference only (do not read it aloud):\n" + summary;
  }
  // From here on the task counts as succeeded. A failed question also ends here, since the spoken
  // cases come later.
  if (!succeeded) {
    return "(The task \"" + head + "\" did NOT complete \u2014 nothing was opened, changed, or sent, and there is nothing new on the user's screen from it. Tell them plainly, in one or two short sentences, that it didn't go through, and say why using the reason below in your own words. Do NOT say it is done, do NOT say it's on their screen, and do NOT invent a result. If the reason suggests a retry would help, offer that in the same breath.)\nReason it failed:\n" + summary;
  }
  // A run can succeed and still return only a progress note, such as "The export is still
  // running". Without this check it would reach the texts below that call the task finished.
  // Questions are again left out, because an answer may use the same words.
  if (!spoken && DelegationIntent::reportsUnfinishedWork(summary)) {
    // The aside is either a full sentence with a trailing space or empty, so the text around it
    // joins up properly both ways.
    const std::string aside = conversationMovedOn ? std::string("Give it as a brief aside about the earlier task (e.g. \"Quick update: that's still in the works.\"), then return to what the user was just asking about. ") : std::string();
    return "(The agent came back with a STATUS REPORT \u2014 the work it describes is still in progress, NOT a completed result. In ONE short sentence, tell the user where things actually stand per the report below \u2014 e.g. \"Not done yet \u2014 still working on it; I'll tell you the moment it's ready.\" " + aside + "Never say it is done, never say it's on their screen, and never invent a result the report doesn't contain. If the report says some part DID finish, you may name that part \u2014 only that part.)\nStatus report for your reference only (do not speak it):\n" + summary;
  }
  // The question is quoted here because the talk has moved on and the user needs to know which one
  // is being answered; the next case leaves the quote out.
  if (spoken && conversationMovedOn) {
    return "(The user's earlier question \u2014 \"" + head + "\" \u2014 has been answered below. They have said other things since, so first flag it in a few words (e.g. \"Quick answer to your earlier question:\"), then SPEAK the answer itself conversationally, covering its substance faithfully. Then return to what they were just asking about.)\nAnswer to deliver:\n" + summary;
  }
  if (spoken) {
    return "(This was a question, and the result below IS the answer the user is waiting to hear. SPEAK the answer itself \u2014 natural, conversational, covering all of its substance \u2014 as if you had just worked it out. If things were pointed at on screen during the work, cover what they were. Do NOT compress it to a completion ping, never say \"it's on your screen\" in place of answering, and never end by asking whether to continue or offering to go deeper. No markdown, no URLs.)\nAnswer to deliver:\n" + summary;
  }
  if (conversationMovedOn) {
    return "(A background task you were running \u2014 \"" + head + "\" \u2014 just finished. Its full result is now shown to the user on screen as text. In ONE short sentence, give a brief aside like \"Quick update: that earlier task is done, the details are on your screen,\" then return to what the user was just asking about. Your aside must stay TRUE to the result below \u2014 if it says a step didn't happen or still needs the user, say that instead of an unqualified \"done\". Do NOT read the result aloud.)\nResult for your reference only (do not speak it):\n" + summary;
  }
  // Reached only by a succeeded, unspoken task whose summary matched neither wording check, while
  // the conversation is still on it.
  return "(This task is done and its full result is now shown to the user on screen as text. Say ONE short, warm sentence letting them know it's finished and the details are on their screen \u2014 e.g. \"Done, it's on your screen.\" Your sentence must stay TRUE to the result below \u2014 if it says a step didn't happen, was skipped, or still needs the user, say that plainly instead of an unqualified \"done\". Do NOT read the result aloud; it's already visible.)\nResult for your reference only (do not speak it):\n" + summary;
}

}  // namespace kestro
