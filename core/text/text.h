#pragma once
// Unicode text helpers on ICU. Every rule about characters, case, trimming and paths in Kestro
// goes through here, so that the whole program counts and cuts text the same way.
//
// All strings are UTF-8. "Characters" are user-perceived characters (extended grapheme
// clusters); "bytes" are UTF-8 bytes. Invalid UTF-8 input is treated as U+FFFD per bad sequence
// (the maximal ill-formed subpart), and texts the Unicode functions answer are always valid
// UTF-8; byte offsets they answer are offsets into the input as given. The ASCII helpers work on
// bytes and keep them as they are, and so does `standardizedPath`: Linux paths are bytes.
//
// Every function is safe to call from any thread; the ICU iterators behind them are cached per
// thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::text {

// Trims from both ends every character of general category Z (Zs, Zl, Zp), U+000A..U+000D,
// U+0085 and the tab: "white space and line breaks". The tab is white space, so it belongs to
// this wider set as well as to the narrower one below.
std::string trimmed(std::string_view s);
// `s = trimmed(s)` without a second copy of a long text.
void trimInPlace(std::string& s);
// Trims from both ends category Zs and the tab only: "white space".
std::string trimmedWhitespace(std::string_view s);
// True when the text is empty after `trimmed`.
bool isBlank(std::string_view s);

// Locale-independent full case mapping ("ß" upper-cases to "SS", "İ" lower-cases to "i" plus
// U+0307 in every locale, a final sigma becomes "ς").
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// Number of extended grapheme clusters.
std::size_t characterCount(std::string_view s);
// The first / last n characters (the whole text when it has fewer). A cut never splits a
// character: emoji sequences, flags and letters with combining marks stay whole.
std::string prefix(std::string_view s, std::size_t n);
std::string suffix(std::string_view s, std::size_t n);
// Characters [start, start + length) clamped to the text; length npos = to the end.
std::string slice(std::string_view s, std::size_t start, std::size_t length = std::string::npos);
// Byte offset of the end of the first n characters (s.size() when it has fewer).
std::size_t byteOffsetOfCharacter(std::string_view s, std::size_t n);
// Byte offsets where each character ends, in order: the last is s.size(); empty for the empty
// text. Invalid UTF-8 counts one character per bad sequence, as everywhere here.
std::vector<std::size_t> characterEnds(std::string_view s);
// UTF-8 byte length (the length of the string itself; named for readability at call sites).
inline std::size_t byteLength(std::string_view s) { return s.size(); }
// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string prefixBytes(std::string_view s, std::size_t maxBytes);

// Splits on runs of white space and line breaks (the `trimmed` set), dropping empty pieces.
std::vector<std::string> splitWhitespace(std::string_view s);
// Words by ICU word boundaries: runs that contain a letter (category L) or a digit (Nd);
// punctuation and spaces between them are dropped. "don't" and "3.14" are one word each.
std::vector<std::string> words(std::string_view s);
// Collapses every run of white space and line breaks to one space and trims the ends.
std::string collapseWhitespace(std::string_view s);
// A text from outside (a server's close reason, an error it sent) made fit for one line of a log
// or a place inside a sentence: control characters (C0, DEL and C1, so an escape sequence loses
// its ESC) become spaces, bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) are dropped, invalid UTF-8 becomes U+FFFD, white space is collapsed as by
// `collapseWhitespace`, and a line longer than `maxCharacters` keeps its first
// `maxCharacters` - 1 characters followed by "…".
std::string displayLine(std::string_view s, std::size_t maxCharacters);

// Canonical composition, and equality after it.
std::string nfc(std::string_view s);
bool nfcEqual(std::string_view a, std::string_view b);
// The text with its diacritics taken off ("café" → "cafe", "Ångström" → "Angstrom"): canonical
// decomposition, nonspacing marks dropped, composed again. Letters that are not a base letter
// plus a mark ("ø", "ß") stay as they are.
std::string withoutDiacritics(std::string_view s);

// Code point level helpers (UTF-8 decode / encode and ICU properties).
std::u32string toUtf32(std::string_view s);
// Surrogates and values above U+10FFFF are written as U+FFFD.
std::string fromUtf32(std::u32string_view s);
// Appends one code point's UTF-8 bytes, U+FFFD in the same cases as `fromUtf32`.
void appendUtf8(std::string& out, char32_t c);
bool isLetter(char32_t c);         // general category L
bool isDigit(char32_t c);          // general category Nd
bool isNumber(char32_t c);         // general category N (Nd, Nl, No)
bool isDefaultIgnorable(char32_t c);  // shown as nothing whatever the font: joiners, variation selectors, format controls
bool isMark(char32_t c);           // general category M (Mn, Mc, Me)
bool isWhitespaceOrNewline(char32_t c);  // the `trimmed` set
bool isWhitespace(char32_t c);     // the `trimmedWhitespace` set
// The code point that starts at byte `at`, or that ends at byte `end`; U+FFFD for bytes that are
// not well-formed UTF-8 there (as ICU reads each such sequence).
char32_t codePointAt(std::string_view s, std::size_t at);
char32_t codePointBefore(std::string_view s, std::size_t end);
// The byte length of the `trimmed` white-space character (the Unicode White_Space set, which
// ICU's "\s" matches) that starts at byte `at`; 0 when none starts there. For scanners that read
// UTF-8 text byte by byte.
std::size_t whitespaceOrNewlineLength(std::string_view s, std::size_t at);
bool isValidUtf8(std::string_view s);
// The text with every invalid UTF-8 sequence replaced by U+FFFD (unchanged when valid).
std::string validUtf8(std::string_view s);

// Control characters (general category Cc: C0, DEL, C1) and the characters that change the
// direction of the text around them (Bidi_Control: U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069): what a name from outside must not carry into a window or a log line.
bool holdsControlOrBidi(std::string_view s);
// The text without them (invalid UTF-8 sequences become U+FFFD).
std::string withoutControlOrBidi(std::string_view s);

// ASCII-only helpers for protocol tokens (header names, hosts, schemes).
std::string asciiLower(std::string_view s);
bool startsWith(std::string_view s, std::string_view p);
bool endsWith(std::string_view s, std::string_view p);
bool contains(std::string_view s, std::string_view p);
// Byte-wise replacement of every occurrence, left to right; an empty `from` changes nothing.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Splits on a byte; with keepEmpty the empty text gives one empty piece.
std::vector<std::string> split(std::string_view s, char sep, bool keepEmpty = false);

// The whole text read as a number the way C's strtod reads it in the "C" locale, whatever the
// process locale: an optional sign, then decimal with an optional exponent ("1e3"), hexadecimal
// ("0x1A", "0x1p4"), "inf"/"infinity" or "nan", in any case. Absent for the empty text, leading or
// trailing white space, or anything left over ("120px"). A magnitude too large reads as an
// infinity, as strtod answers it; callers that need a finite value check.
std::optional<double> posixNumber(std::string_view s);

// A number as text for a model, a file or a wire: always with a decimal point, whatever the
// process locale (Qt sets the C library's locale from the environment, and printf would then
// write "0,964"). `fixedDecimals` writes what printf's "%.Nf" writes in the "C" locale (`decimals`
// places, rounded: "0.964", "-0.500", "3"); `generalNumber` what "%.Ng" writes (`significant`
// digits, trailing zeros dropped, an exponent for very large or very small values: "1.5",
// "1e-05"). Not-a-number and the infinities read "nan", "inf" and "-inf".
std::string fixedDecimals(double value, int decimals);

// The usual reading of a text as a flag: blanks, an optional sign and leading zeros are skipped,
// then Y, y, T, t or a digit 1-9 means true; anything else is false.
bool plainBool(std::string_view s);
std::string generalNumber(double value, int significant = 6);

// Lexical path standardisation: collapses repeated slashes, removes "." components, resolves
// ".." against the preceding component (at the root it stays at the root), drops a trailing
// slash except for the root. Symbolic links are not resolved. Relative paths stay relative:
// ".." that cannot be resolved is kept at their start, and a relative path that resolves to
// nothing is ".". The empty path stays empty.
std::string standardizedPath(std::string_view path);

// `s` as one word of a POSIX shell's command line: unchanged when it holds only letters, digits
// and "_./:=@%+,-" (and is not empty), else in single quotes, each quote inside written '\''.
std::string shellQuoted(std::string_view s);

}  // namespace kestro::text
