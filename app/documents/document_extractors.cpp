/*
 * Holds Python programs as string constants; DocumentReader picks one by file extension and runs
 * it through PyDocRunner. Each gathers its output in a `lines` list, where an empty string becomes
 * a blank line, and prints only at the very end, so a script that raises midway prints no partial
 * text. Pipes inside table cells are escaped, or they would read as column borders. The raw
 * literals hand backslashes to Python untouched: escapes such as "\\|" are resolved by Python, not
 * by C++.
 */
#include "app/documents/document_extractors.h"

namespace kestro::DocumentExtractors {

// Walks the body's XML children rather than python-docx's separate paragraph and table lists,
// which would lose how the two interleave. Other elements, such as section properties, are passed
// over. A heading's level comes from the digits in its style name, capped at 6: "Heading 2" gives
// "##", and a heading style without digits gives "#". Line breaks within a cell become spaces so
// that a row stays on one line. Short rows are padded to the widest: with a width of 3, a row of 2
// cells gains one empty cell.
const std::string_view word = R"PY(import os
import warnings

from docx import Document
from docx.table import Table
from docx.text.paragraph import Paragraph

warnings.filterwarnings("ignore")

document = Document(os.environ["KESTRO_DOC_IN"])
lines = []


def cell_text(cell):
    return cell.text.strip().replace("|", "\\|").replace("\n", " ")


for child in document.element.body.iterchildren():
    tag = child.tag.rsplit("}", 1)[-1]
    if tag == "p":
        paragraph = Paragraph(child, document)
        text = paragraph.text.strip()
        if not text:
            continue
        style = (paragraph.style.name if paragraph.style is not None else "").lower()
        if style.startswith("heading"):
            digits = "".join(c for c in style if c.isdigit())
            level = min(int(digits), 6) if digits else 1
            lines.append("#" * level + " " + text)
        elif style.startswith("list"):
            lines.append("- " + text)
        else:
            lines.append(text)
        lines.append("")
    elif tag == "tbl":
        rows = [[cell_text(cell) for cell in row.cells] for row in Table(child, document).rows]
        if not rows:
            continue
        width = max(len(row) for row in rows)
        rows = [row + [""] * (width - len(row)) for row in rows]
        lines.append("| " + " | ".join(rows[0]) + " |")
        lines.append("|" + "---|" * width)
        for row in rows[1:]:
            lines.append("| " + " | ".join(row) + " |")
        lines.append("")

print("\n".join(lines).strip())
)PY";

// Opens the workbook twice, because openpyxl gives either formulas or the values last saved for
// them, not both. A cell holding =SUM(A1:A3) with a saved 6 prints as "=SUM(A1:A3) → 6"; with no
// saved value, or when the second load fails, the formula stands alone. Trailing empty cells are
// dropped and wholly empty rows skipped, so the rule under the header takes its width from the
// first row with content, and only printed rows count towards MAX_ROWS. An unknown tab name prints
// the list of tabs instead of failing.
const std::string_view workbook = R"PY(import os
import warnings

import openpyxl

warnings.filterwarnings("ignore")

path = os.environ["KESTRO_DOC_IN"]
wanted = os.environ.get("KESTRO_DOC_SHEET", "")
MAX_ROWS = 200

book = openpyxl.load_workbook(path)
try:
    cached = openpyxl.load_workbook(path, data_only=True)
except Exception:
    cached = None


def cell_text(sheet_name, cell):
    value = cell.value
    if value is None:
        return ""
    text = str(value)
    if not text.startswith("="):
        return text
    if cached is not None:
        saved = cached[sheet_name][cell.coordinate].value
        if saved is not None:
            return text + " \u2192 " + str(saved)
    return text


lines = []
for name in ([wanted] if wanted else book.sheetnames):
    if name not in book.sheetnames:
        lines.append("No tab named " + name + ". Tabs: " + ", ".join(book.sheetnames))
        continue
    sheet = book[name]
    lines.append("## %s (%d rows x %d cols)" % (name, sheet.max_row, sheet.max_column))
    lines.append("")
    written = 0
    for row in sheet.iter_rows():
        cells = [cell_text(name, cell) for cell in row]
        while cells and cells[-1] == "":
            cells.pop()
        if not cells:
            continue
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
        if written == 0:
            lines.append("|" + "---|" * len(cells))
        written += 1
        if written == MAX_ROWS:
            lines.append("")
            lines.append("(stopped after %d rows of %d)" % (MAX_ROWS, sheet.max_row))
            break
    lines.append("")

print("\n".join(lines).strip())
)PY";

// Takes the slide order from presentation.xml, as part names needn't follow it. relationships()
// maps each id to a type and a package path: from ppt/slides/slide1.xml, the target
// "../notesSlides/notesSlide1.xml" becomes "ppt/notesSlides/notesSlide1.xml", while a leading
// slash counts from the package root. External targets name no part and are skipped; a part
// without a .rels file has no relationships. Shapes nested in groups aren't visited, since only
// the tree's direct children are. In the notes, just the "body" placeholder is read, which leaves
// out things like the slide number.
const std::string_view slides = R"PY(import os
import posixpath
import warnings
import zipfile
import xml.etree.ElementTree as ET

warnings.filterwarnings("ignore")

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}Relationship"
NOTES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide"

package = zipfile.ZipFile(os.environ["KESTRO_DOC_IN"])


def relationships(part):
    folder, name = posixpath.split(part)
    try:
        root = ET.fromstring(package.read(posixpath.join(folder, "_rels", name + ".rels")))
    except KeyError:
        return {}
    found = {}
    for rel in root.iter(REL):
        if rel.get("TargetMode") == "External":
            continue
        target = rel.get("Target", "")
        target = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        found[rel.get("Id")] = (rel.get("Type", ""), target)
    return found


def paragraph_text(paragraph):
    return "".join(t.text or "" for run in paragraph.findall(A + "r") for t in run.findall(A + "t"))


def frame_text(body):
    return "\n".join(paragraph_text(p) for p in body.findall(A + "p"))


presentation = ET.fromstring(package.read("ppt/presentation.xml"))
links = relationships("ppt/presentation.xml")
order = [links[s.get(R + "id")][1] for s in presentation.iter(P + "sldId") if s.get(R + "id") in links]

lines = []
for number, part in enumerate(order, 1):
    lines.append("## Slide %d" % number)
    slide = ET.fromstring(package.read(part))
    tree = slide.find(P + "cSld/" + P + "spTree")
    for shape in list(tree) if tree is not None else []:
        body = shape.find(P + "txBody")
        if shape.tag == P + "sp" and body is not None:
            for paragraph in body.findall(A + "p"):
                text = paragraph_text(paragraph).strip()
                if text:
                    lines.append(text)
        table = shape.find(".//" + A + "tbl") if shape.tag == P + "graphicFrame" else None
        if table is not None:
            for row in table.findall(A + "tr"):
                cells = []
                for cell in row.findall(A + "tc"):
                    body = cell.find(A + "txBody")
                    text = frame_text(body) if body is not None else ""
                    cells.append(text.strip().replace("|", "\\|"))
                lines.append("| " + " | ".join(cells) + " |")
    for kind, target in relationships(part).values():
        if kind != NOTES:
            continue
        notes = ET.fromstring(package.read(target))
        for shape in notes.iter(P + "sp"):
            placeholder = shape.find(P + "nvSpPr/" + P + "nvPr/" + P + "ph")
            body = shape.find(P + "txBody")
            if placeholder is not None and placeholder.get("type") == "body" and body is not None:
                text = frame_text(body).strip()
                if text:
                    lines.append("Notes: " + text)
                break
    lines.append("")

print("\n".join(lines).strip())
)PY";

// Writes a "## Page N" heading even for a page without text, so a scan still prints something. The
// reader's holdsPageText tells such output from real text by matching the heading and the stop
// line, so changing either format here means changing its pattern too. A 55-page file ends with
// "(stopped after 40 pages of 55)".
const std::string_view pdf = R"PY(import os
import warnings

from pypdf import PdfReader

warnings.filterwarnings("ignore")

reader = PdfReader(os.environ["KESTRO_DOC_IN"])
MAX_PAGES = 40
count = len(reader.pages)
lines = []
for index in range(min(count, MAX_PAGES)):
    lines.append("## Page %d" % (index + 1))
    text = (reader.pages[index].extract_text() or "").strip()
    if text:
        lines.append(text)
    lines.append("")
if count > MAX_PAGES:
    lines.append("(stopped after %d pages of %d)" % (MAX_PAGES, count))

print("\n".join(lines).strip())
)PY";

}  // namespace kestro::DocumentExtractors
