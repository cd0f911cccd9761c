/*
 * Turns content into a file of the requested format and reports failures as message texts. write
 * picks the route: plain text, a wrapped HTML page, a conversion from a scratch page, or bytes
 * built in memory for PDF, slides and workbooks. A PDF goes from PdfBody paragraphs through a
 * QTextDocument to lines that are sorted by page and painted one by one. Apart from the
 * converter's output, files are created through the atomic new-file writer, which reports an
 * existing destination instead of replacing it. PDFs and workbooks are built on a worker thread,
 * so their functions are static and touch no member.
 */
#include "app/documents/document_writer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <variant>

#include "core/documents/markdown_lite.h"
#include "core/documents/pdf_body.h"
#include "core/documents/pptx_builder.h"
#include "core/documents/xlsx_builder.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"
#include "platform/doc_converter.h"

namespace kestro {

namespace {

// US Letter in points, and the text rectangle 54 points in from every edge.
constexpr double kPageWidth = 612;
// These sizes must agree with the Letter page set in pdfBytes: the writer gets the paper from Qt,
// while line breaking and the choice of page use the numbers here.
constexpr double kPageHeight = 792;
constexpr double kMargin = 54;
// 612 - 108 leaves 504 points across, and 792 - 108 leaves 684 down.
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kTextHeight = kPageHeight - 2 * kMargin;

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string overwriteRefusal(const std::string& path) {
  return "create_document won't overwrite an existing file: " + path + ".";
}

// The system's reason at the end of a file-writer message ("cannot create /a/b: Permission denied").
std::string reason(const std::string& message) {
  // The last ": " is the one that counts, since a path may hold one too: "cannot create /a: b/c:
  // Permission denied" gives "Permission denied". A message without one is returned whole.
  const std::size_t colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

// Writes the bytes as a new file; the message of the failure, or nothing.
std::optional<std::string> writeNew(const std::string& path, std::string_view bytes, fs::FileMode mode = fs::FileMode::Default) {
  // An existing file is told apart from other failures because it gets the shared refusal with the
  // full path. The other failures name just the file and the system's reason.
  const auto error = fs::writeNewFileAtomically(path, bytes, mode);
  if (!error) return std::nullopt;
  if (error->alreadyExists) return overwriteRefusal(path);
  return "Couldn't write " + fileName(path) + ": " + reason(error->message);
}

// Both mono kinds start from the system's fixed-width font and the others from its general font.
// The style hint keeps a substitute monospaced if that font can't be matched.
QFont fontFor(PdfBody::Font kind, double size) {
  const bool mono = kind == PdfBody::Font::mono || kind == PdfBody::Font::monoSemibold;
  QFont font = QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  if (mono) font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(size);
  font.setWeight(kind == PdfBody::Font::bold           ? QFont::Bold
                 : kind == PdfBody::Font::monoSemibold ? QFont::DemiBold
                                                       : QFont::Normal);
  font.setItalic(kind == PdfBody::Font::italic);
  return font;
}

// Whether a font at hand draws `c` in `font`: the font itself or, as the text layout falls back
// to any installed font that has it, one of those. A character none of them has is set as the
// missing glyph, which the PDF shows as an empty box or nothing and a reader extracts as nothing.
// (The layout's own answer cannot tell: for a script no font covers it reports a stand-in glyph
// that looks like a real one.)
class GlyphCoverage {
 public:
  bool draws(const QFont& font, char32_t c) {
    // The answer is kept per font key and character. The `true` is a placeholder that the next
    // line replaces when the pair is new. The font itself is asked first, so the installed fonts
    // are loaded only once some character is not in its own font.
    const auto [at, fresh] = known_.try_emplace({font.key(), c}, true);
    if (fresh) at->second = QFontMetricsF(font).inFontUcs4(c) || anyFontHas(c);
    return at->second;
  }

 private:
  bool anyFontHas(char32_t c) {
    // One raw font per family, loaded on first need and reused for later characters, as opening
    // them all is slow.
    if (installed_.empty())
      for (const QString& family : QFontDatabase::families()) installed_.push_back(QRawFont::fromFont(QFont(family)));
    // A family may yield no usable raw font, so validity is checked before the character.
    for (const QRawFont& raw : installed_)
      if (raw.isValid() && raw.supportsCharacter(c)) return true;
    return false;
  }

  std::map<std::pair<QString, char32_t>, bool> known_;
  std::vector<QRawFont> installed_;
};

// The characters of the laid-out document that no font draws, in the order they first appear,
// each once. Spaces, controls and the characters that show as nothing anyway are not asked about.
std::vector<char32_t> undrawableCharacters(const QTextDocument& document) {
  // Lives for one call only: a QRawFont belongs to the thread that made it, and a PDF may be laid
  // out on a worker thread.
  GlyphCoverage coverage;
  std::vector<char32_t> missing;
  std::set<char32_t> seen;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // A fragment is a run of text with a single character format, so one font holds for all of its
    // characters.
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QFont font = fragment.charFormat().font();
      // Going through UTF-32 joins surrogate pairs, so an emoji is checked and reported as one
      // character, not two halves.
      for (const char32_t c : fragment.text().toStdU32String()) {
        // `seen` holds just the characters already found missing, which keeps a character that is
        // missing in both a heading and the body from being listed twice. Repeats of drawable ones
        // are answered from the coverage's memory.
        if (seen.contains(c) || text::isWhitespaceOrNewline(c) || text::isDefaultIgnorable(c) ||
            QChar::category(c) == QChar::Other_Control)
          continue;
        if (!coverage.draws(font, c)) {
          missing.push_back(c);
          seen.insert(c);
        }
      }
    }
  }
  return missing;
}

void fillDocument(QTextDocument& document, const std::vector<PdfBody::Paragraph>& paragraphs) {
  QTextCursor cursor(&document);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const PdfBody::Paragraph& paragraph = paragraphs[i];
    QTextBlockFormat block;
    block.setLeftMargin(paragraph.indent);
    // Qt counts the first line's indent from the left margin, while the paragraph gives it from
    // the text edge. With an indent of 18 and a first line at 0 this is -18, a hanging first line.
    block.setTextIndent(paragraph.firstLineIndent - paragraph.indent);
    block.setBottomMargin(paragraph.spacingAfter);
    block.setTopMargin(0);
    // Proportional height is a percentage, so a multiple of 1.2 becomes 120.
    block.setLineHeight(paragraph.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat characters;
    characters.setFont(fontFor(paragraph.font, paragraph.size));
    characters.setForeground(Qt::black);
    // A new document already holds one empty block. The first paragraph takes it over, as
    // inserting a block here would leave a blank paragraph at the top.
    if (i == 0) {
      cursor.setBlockFormat(block);
      cursor.setBlockCharFormat(characters);
    } else {
      cursor.insertBlock(block, characters);
    }
    cursor.insertText(QString::fromStdString(paragraph.text), characters);
  }
}

// write sends only rtf, doc and docx this way, so the default stands for docx.
platform::ConvertedFormat convertedFormat(DocumentFormat format) {
  switch (format) {
    case DocumentFormat::rtf: return platform::ConvertedFormat::rtf;
    case DocumentFormat::doc: return platform::ConvertedFormat::doc;
    default: return platform::ConvertedFormat::docx;
  }
}

}  // namespace

// The converter is kept by reference and must outlive the writer and any write still under way. An
// empty scratch folder is resolved at each conversion, not here.
SystemDocumentWriter::SystemDocumentWriter(platform::DocConverter& converter, std::string scratchFolder)
    : converter_(converter), scratchFolder_(std::move(scratchFolder)) {}

std::string SystemDocumentWriter::htmlWrap(std::string_view content, const std::optional<std::string>& title) {
  if (MarkdownLite::looksLikeFullHTML(content)) return std::string(content);
  // An empty title is treated like none, so it produces neither an empty heading nor an empty page
  // title.
  const std::optional<std::string> given = title && !title->empty() ? title : std::nullopt;
  const std::string trimmed = text::trimmed(content);
  const std::string lower = text::lowercased(trimmed);
  // The tag may stand anywhere in the text, but the text must open with "<". "<p>hi</p>" has none
  // of the three tags and is therefore handled as Markdown.
  if (lower.starts_with("<") && (text::contains(lower, "<section") || text::contains(lower, "<style") ||
                                 text::contains(lower, "<div"))) {
    // The ampersand has to be replaced first, or the one in "&lt;" would be escaped again. "R&D
    // <2>" becomes "R&amp;D &lt;2>".
    const std::string shown = text::replaceAll(text::replaceAll(given.value_or("Document"), "&", "&amp;"), "<", "&lt;");
    return "<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>" + shown + "</title></head>\n<body>\n" +
           trimmed + "\n</body>\n</html>\n";
  }
  std::string markdown(content);
  // Content that opens with its own heading gets no second one, but the title is still passed on
  // for the page.
  if (given && !content.starts_with("#")) markdown = "# " + *given + "\n\n" + markdown;
  return MarkdownLite::htmlDocument(markdown, given);
}

std::optional<std::string> SystemDocumentWriter::writeText(std::string_view textIn, const std::string& path) {
  return writeNew(path, textIn);
}

std::string SystemDocumentWriter::pdfBytes(std::string_view content, const std::optional<std::string>& title,
                                           std::vector<char32_t>* undrawable) {
  const std::optional<std::string> given = title && !title->empty() ? title : std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer lives in an inner scope so that the PDF is finished in the buffer before the
    // bytes are copied out below.
    QPdfWriter writer(&buffer);
    writer.setResolution(72);  // one device unit is one point
    // With these margins the painter's origin is the corner of the text rectangle, so positions
    // below need no margin added.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
    writer.setCreator("Kestro");
    QTextDocument document;
    // Set before any text goes in, so lines are measured at the writer's 72 units to the inch and
    // not at a screen's resolution.
    document.documentLayout()->setPaintDevice(&writer);
    // Qt's default document margin would narrow the lines and shift the text inside the page
    // margins.
    document.setDocumentMargin(0);
    // The page is the text rectangle, not the paper, so page n of the layout starts at n * 684.
    document.setPageSize(QSizeF(kTextWidth, kTextHeight));
    fillDocument(document, PdfBody::layout(content, given));
    // The fonts are read from the filled document, so this has to follow fillDocument.
    if (undrawable) *undrawable = undrawableCharacters(document);
    // Each line is drawn on the one page its top falls on: a whole block drawn page by page
    // would put the lines beyond the text rectangle into the page's content too (clipped from
    // sight, but still text a reader extracts).
    std::map<int, std::vector<std::pair<QTextLayout*, int>>> pages;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      QTextLayout* layout = block.layout();
      for (int i = 0; i < layout->lineCount(); ++i) {
        // A line's place is relative to its block, and adding the block's position gives its
        // distance from the top of the whole document.
        const double top = layout->position().y() + layout->lineAt(i).y();
        // The 0.01 absorbs rounding: a line meant for 1368 but placed at 1367.995 still goes to
        // page 2, counted from 0, instead of the foot of page 1. A top above the document counts
        // as page 0.
        pages[std::max(0, static_cast<int>(std::floor((top + 0.01) / kTextHeight)))].emplace_back(layout, i);
      }
    }
    // The highest page in use sets the count, so a page without lines in between is still put out
    // blank. A document without lines gets one page.
    const int pageCount = pages.empty() ? 1 : pages.rbegin()->first + 1;
    QPainter painter(&writer);
    painter.setPen(Qt::black);
    for (int page = 0; page < pageCount; ++page) {
      // Starting the painter has already opened the first page.
      if (page > 0) writer.newPage();
      painter.save();
      // The clip is set before the shift, so it stays fixed to the page while the text moves under
      // it.
      painter.setClipRect(QRectF(0, 0, kTextWidth, kTextHeight));
      // Brings the page's part of the document up to the origin: on page 2 a line at 1400 is drawn
      // at 1400 - 1368 = 32. Save and restore keep the shifts from adding up.
      painter.translate(0, -page * kTextHeight);
      for (const auto& [layout, line] : pages[page]) layout->lineAt(line).draw(&painter, layout->position());
      painter.restore();
    }
    painter.end();
  }
  return bytes.toStdString();
}

std::optional<std::string> SystemDocumentWriter::undrawableNote(const std::vector<char32_t>& undrawable) {
  if (undrawable.empty()) return std::nullopt;
  // Limits the length of the note: of 24 characters, 20 are named and the rest become "and 4
  // more".
  constexpr std::size_t kNamed = 20;
  std::string named;
  for (std::size_t i = 0; i < undrawable.size() && i < kNamed; ++i) {
    if (i > 0) named += ", ";
    text::appendUtf8(named, undrawable[i]);
    // At least four hexadecimal digits, padded with zeros: U+0416, but U+1F600. Qt writes the
    // digits in lower case, hence toUpper.
    named += " (" + QStringLiteral("U+%1").arg(static_cast<uint>(undrawable[i]), 4, 16, QLatin1Char('0')).toUpper().toStdString() + ")";
  }
  if (undrawable.size() > kNamed) named += ", and " + std::to_string(undrawable.size() - kNamed) + " more";
  const bool one = undrawable.size() == 1;
  const std::string them = one ? "it" : "them";
  return "The PDF is missing " + (one ? std::string("1 character") : std::to_string(undrawable.size()) + " characters") +
         " of the text, since no font on this computer can draw " + them + ": " + named + ". To keep " + them +
         ", install a font that has " + them + ", or write the document as .docx or .html.";
}

DocumentWriteOutcome SystemDocumentWriter::writePDF(std::string_view content, const std::string& path,
                                                    const std::optional<std::string>& title) {
  std::vector<char32_t> undrawable;
  const std::string bytes = pdfBytes(content, title, &undrawable);
  // The whole PDF is in memory before the destination is touched. An existing file is therefore
  // noticed only after the layout, and the note about missing characters is given only once the
  // file is written.
  const auto error = fs::writeNewFileAtomically(path, bytes, fs::FileMode::Default);
  if (!error) return {std::nullopt, undrawableNote(undrawable)};
  if (error->alreadyExists) return DocumentWriteOutcome::fromFailure(overwriteRefusal(path));
  return DocumentWriteOutcome::fromFailure("Couldn't create a PDF at " + path + ".");
}

std::optional<std::string> SystemDocumentWriter::writePPTX(std::string_view content, const std::string& path,
                                                           std::chrono::system_clock::time_point now) {
  auto parsed = PptxBuilder::parse(content);
  // A parse failure and a deck without slides end in the same message. Past the check below, the
  // result surely holds a deck, so std::get cannot throw.
  std::optional<std::string> builderError;
  if (auto* error = std::get_if<PptxBuilder::BuildError>(&parsed)) builderError = error->message;
  else if (std::get<PptxBuilder::Deck>(parsed).slides.empty()) builderError = "deck outline has no slides";
  if (builderError)
    return "Couldn't build the .pptx \u2014 " + *builderError +
           ". For pptx, 'content' must be the deck-outline JSON (a slides array, or {\"slides\":[\u2026]}), not prose.";
  return writeNew(path, PptxBuilder::build(std::get<PptxBuilder::Deck>(parsed), now));
}

std::optional<std::string> SystemDocumentWriter::writeXLSX(std::string_view content, const std::string& path) {
  auto parsed = XlsxBuilder::parse(content);
  // Same pattern as for slides: content that parses but yields no sheets is an error too, and
  // nothing is created at the path.
  std::optional<std::string> builderError;
  if (auto* error = std::get_if<XlsxBuilder::BuildError>(&parsed)) builderError = error->message;
  else if (std::get<std::vector<XlsxBuilder::Sheet>>(parsed).empty()) builderError = "no rows to write";
  if (builderError)
    return "Couldn't build the .xlsx \u2014 " + *builderError +
           ". For xlsx, 'content' must be CSV text or sheet JSON (a rows array, or {\"sheets\":[\u2026]}), or a "
           "complete openpyxl script.";
  return writeNew(path, XlsxBuilder::build(std::get<std::vector<XlsxBuilder::Sheet>>(parsed)));
}

// The arguments are taken by value because the coroutine is suspended during the conversion, when
// a caller's strings might be gone.
QCoro::Task<std::optional<std::string>> SystemDocumentWriter::writeViaConverter(std::string content, std::string path,
                                                                                DocumentFormat format) {
  const std::string folder = scratchFolder_.empty() ? QDir::tempPath().toStdString() : scratchFolder_;
  // The random name keeps conversions that run at the same time from sharing a page.
  const std::string page = folder + "/kestro-doc-" +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".html";
  // The page holds the user's words: readable by this user only, and gone when the call ends.
  if (auto error = writeNew(page, htmlWrap(content, std::nullopt), fs::FileMode::Private)) co_return error;
  const std::optional<platform::ConversionFailure> failure =
      co_await converter_.fromHtml(page, path, convertedFormat(format));
  // Removed before the result is looked at, so success and each kind of failure pass through here.
  // An error in removing is ignored and doesn't hide the conversion's outcome.
  std::error_code ignored;
  std::filesystem::remove(page, ignored);
  if (!failure) co_return std::nullopt;
  const std::string raw(rawValue(format));
  switch (failure->kind) {
    case platform::ConversionFailure::Kind::notStarted: co_return failure->converter + " failed: " + failure->detail;
    case platform::ConversionFailure::Kind::failed:
      co_return failure->converter + " couldn't make a " + raw + ": " + failure->detail;
    case platform::ConversionFailure::Kind::timedOut:
      co_return failure->converter + " couldn't make a " + raw + ": it was still working after 60 seconds";
    // The converter creates the destination itself, so it may be the one to find a file there. The
    // refusal reads the same as for the other formats.
    case platform::ConversionFailure::Kind::exists: co_return overwriteRefusal(path);
  }
  co_return std::nullopt;
}

QCoro::Task<DocumentWriteOutcome> SystemDocumentWriter::write(DocumentFormat format, std::string content,
                                                              std::string path, std::optional<std::string> title) {
  switch (format) {
    case DocumentFormat::md:
    case DocumentFormat::txt:
    case DocumentFormat::csv:
    // An absent failure makes an outcome with neither field set, which means success.
    case DocumentFormat::json: co_return DocumentWriteOutcome::fromFailure(writeText(content, path));
    case DocumentFormat::html: co_return DocumentWriteOutcome::fromFailure(writeText(htmlWrap(content, title), path));
    case DocumentFormat::rtf:
    case DocumentFormat::doc:
    case DocumentFormat::docx: {
      // The title is not handed on for converted formats.
      std::optional<std::string> failure = co_await writeViaConverter(std::move(content), std::move(path), format);
      co_return DocumentWriteOutcome::fromFailure(std::move(failure));
    }
    case DocumentFormat::pdf: {
      // Laying out a long document takes a while: off the main thread.
      QFuture<DocumentWriteOutcome> written = QtConcurrent::run(
          [content = std::move(content), path, title] { return writePDF(content, path, title); });
      co_return co_await written;
    }
    case DocumentFormat::pptx:
      co_return DocumentWriteOutcome::fromFailure(writePPTX(content, path, std::chrono::system_clock::now()));
    case DocumentFormat::xlsx: {
      // The lambda owns its content and path, so the worker doesn't depend on the coroutine's
      // variables. Awaiting the future lets the calling thread go on meanwhile.
      QFuture<std::optional<std::string>> written =
          QtConcurrent::run([content = std::move(content), path] { return writeXLSX(content, path); });
      std::optional<std::string> failure = co_await written;
      co_return DocumentWriteOutcome::fromFailure(std::move(failure));
    }
  }
  co_return DocumentWriteOutcome{};
}

}  // namespace kestro
