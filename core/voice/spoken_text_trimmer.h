#pragma once
// Model replies are written for the screen. Before a reply is spoken it loses what cannot be
// spoken (code blocks, Markdown marks, link targets, bare addresses), may be cut to its first
// sentence or to a budget with an ellipsis, and forum names are rewritten to read well aloud.
// Pure functions; lengths count user-perceived characters.

#include <string>
#include <string_view>
#include <vector>

namespace kestro::SpokenTextTrimmer {

// The cleaned text, cut to `maxChars` characters (plus "…" when cut).
std::string trim(std::string_view text, int maxChars);
// The cleaned text's first sentence, cut to `capChars`; "" when nothing is left to say.
std::string firstSentence(std::string_view text, int capChars);
// "r/name" reads "the name subreddit", "u/name" reads "the user name".
std::string speakableIdentifiers(std::string_view text);
// "I listed a source on A below." and its longer forms; "" without labels.
std::string sourceLabelsLine(const std::vector<std::string>& labels);

// The steps behind trim, exposed for tests and the narrator's budget rules.
std::string strip(std::string_view text);
std::string takeFirstSentence(std::string_view text);
std::string cap(std::string_view text, int capChars);
// Fenced code blocks removed; "[label](address)" read as the label; bare addresses read as "the
// link"; inline code and emphasis read as their content. Each reads the text once, whatever it
// holds (no rereading from every "[", "```" or mark without its end), as the regular expression
// of its step would read it.
std::string removeFencedCode(std::string_view text);
std::string replaceMarkdownLinks(std::string_view text);
std::string replaceBareURLs(std::string_view text);
std::string unwrapInlineCode(std::string_view text);
std::string unwrapEmphasis(std::string_view text);

}  // namespace kestro::SpokenTextTrimmer
