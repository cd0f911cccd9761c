// The documents Kestro writes and reads: a large CSV as a workbook, the zip container and its
// CRC-32, a Markdown page, a long PDF, and a huge log file read for the model (time, and the
// memory it costs on top of what the process held).

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

#include "app/documents/document_writer.h"
#include "core/documents/markdown_lite.h"
#include "core/documents/xlsx_builder.h"
#include "core/documents/zip_archive.h"
#include "core/tools/clipped_file.h"
#include "platform/pdf_reader.h"

namespace {

using namespace kestro;

// The PDF writer lays text out with Qt's fonts: a GUI application, offscreen.
QGuiApplication& application() {
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // static like the application itself.
  static int argc = 1;
  static char name[] = "documents_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Built on the first call and shared by later ones, since a process may hold just one
  // application object. The platform plugin is chosen in this constructor, so the variable has to
  // be set before it; a value already in the environment is kept.
  static QGuiApplication app(argc, argv);
  return app;
}

void BM_CsvToXlsx50000Rows(benchmark::State& state) {
  // Made once, however often the benchmark library calls this function. Row 5 reads 5,Customer
  // 5,Zürich,15.25,0.5,2026-03-6,0075,"note, with comma": it mixes numbers, non-ASCII text, a code
  // with leading zeros and a quoted comma that belongs to its field.
  static const std::string csv = [] {
    std::string out = "id,name,city,amount,rate,date,code,note\n";
    for (int i = 0; i < 50000; ++i)
      out += std::to_string(i) + ",Customer " + std::to_string(i % 977) + ",Z\u00fcrich," + std::to_string(i * 3) +
             ".25,0." + std::to_string(i % 100) + ",2026-03-" + std::to_string(1 + i % 28) + ",007" +
             std::to_string(i % 10) + ",\"note, with comma\"\n";
    return out;
  }();
  for (auto _ : state) {
    // Parsing and building are timed together. If parse returned its other alternative, std::get
    // would throw std::bad_variant_access and end the run.
    auto sheets = XlsxBuilder::parse(csv);
    benchmark::DoNotOptimize(XlsxBuilder::build(std::get<std::vector<XlsxBuilder::Sheet>>(sheets)));
  }
  // The rate counts bytes of CSV read, not bytes of workbook made.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(csv.size()));
}
BENCHMARK(BM_CsvToXlsx50000Rows)->Unit(benchmark::kMillisecond);

void BM_ZipWithCrc10Megabytes(benchmark::State& state) {
  static const std::string data = [] {
    std::string out(10'000'000, '\0');
    // The cast keeps bits 24 to 31 of the product: i = 1 gives 0x9E, and i = 2 gives 0x13C, cut to
    // 0x3C. The data is therefore varied and the same in every run.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 2654435761u) >> 24);
    return out;
  }();
  for (auto _ : state) {
    // A new archive for each iteration, so that entries don't pile up and every pass does the same
    // work.
    ZipArchive zip;
    zip.addFile("xl/worksheets/sheet1.xml", data);
    benchmark::DoNotOptimize(zip.finalized());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZipWithCrc10Megabytes)->Unit(benchmark::kMillisecond);

void BM_MarkdownPageOfOneMegabyte(benchmark::State& state) {
  // Whole units are appended until the size reaches a million bytes, so the text never stops in
  // the middle of a table or a code fence.
  static const std::string markdown = [] {
    const std::string unit =
        "## Section\n\nA paragraph with **bold**, *italic*, `code` and [a link](https://example.com/a?b=c) in it, "
        "caf\u00e9 & <tags>.\n\n- first item\n- second item\n\n1. one\n2. two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
        "> a quote\n\n```\nlet x = 1 < 2;\n```\n\n";
    std::string out;
    while (out.size() < 1'000'000) out += unit;
    return out;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownLite::htmlDocument(markdown, std::string("Report")));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(markdown.size()));
}
BENCHMARK(BM_MarkdownPageOfOneMegabyte)->Unit(benchmark::kMillisecond);

// The Markdown both PDF benchmarks use, so that writing and reading are measured on the same
// document. The string is static, so the reference stays valid after the call.
const std::string& fortyPageReport() {
  static const std::string markdown = [] {
    std::string out = "# Annual report\n\n";
    for (int i = 1; i <= 700; ++i) {
      out += "Paragraph " + std::to_string(i) + " tells how the **year** went, in plain words that fill a line or two of "
             "the page, with a [link](https://example.com) and `code`.\n\n";
      // A heading and a short list follow every sixtieth paragraph: 700 paragraphs give 11 parts,
      // the last after paragraph 660.
      if (i % 60 == 0) out += "## Part " + std::to_string(i / 60) + "\n\n- a point\n- another point\n\n";
    }
    return out;
  }();
  return markdown;
}

void BM_PdfOfFortyPages(benchmark::State& state) {
  // The application has to exist before the writer touches any font.
  application();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string pdf = SystemDocumentWriter::pdfBytes(fortyPageReport(), std::nullopt);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf);
  }
  // How many pages the document has, read back by poppler.
  state.counters["pages"] =
      platform::makeSystemPdfReader()->pageCount(SystemDocumentWriter::pdfBytes(fortyPageReport(), std::nullopt)).value_or(0);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PdfOfFortyPages)->Unit(benchmark::kMillisecond);

void BM_ReadFortyPagePdf(benchmark::State& state) {
  application();
  // The PDF is written once and the reader made once, both outside the loop, so only the text
  // extraction is timed.
  const std::string pdf = SystemDocumentWriter::pdfBytes(fortyPageReport(), std::nullopt);
  auto reader = platform::makeSystemPdfReader();
  for (auto _ : state) benchmark::DoNotOptimize(reader->pageTexts(pdf));
}
BENCHMARK(BM_ReadFortyPagePdf)->Unit(benchmark::kMillisecond);

// The process's resident memory now and at its peak, in KiB (/proc/self/status).
std::pair<long, long> residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long now = 0, peak = 0;
  // Goes through the file word by word. After "VmRSS:" the next word is read as the number, and
  // its unit "kB" then comes round as a key that matches nothing. A field that isn't found leaves
  // its value at 0.
  while (status >> key) {
    long value = 0;
    if (key == "VmRSS:" && status >> value) now = value;
    else if (key == "VmHWM:" && status >> value) peak = value;
  }
  return {now, peak};
}

void BM_ReadLogOf200Megabytes(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "kestro-bench-200mb.log").string();
  {
    // The stream lives in a block of its own, so it is flushed and closed before the file is
    // opened for reading.
    std::ofstream log(path, std::ios::binary);
    const std::string line = "2026-03-05T14:07:09Z INFO request handled in 12 ms for caf\u00e9 client 42\n";
    for (std::size_t written = 0; written < 200'000'000; written += line.size()) log << line;
  }
  double extraKiB = 0;
  for (auto _ : state) {
    // The peak is reset to what is held now, so only this read's own memory shows.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Taken after the reset and before the open: the peak read later, less this figure, is what
    // the read added. The temporary stream above is destroyed at the end of its statement, so the
    // reset has been written by now.
    const long before = residentKiB().first;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ToolOutputBudget::ClippedFile read = ToolOutputBudget::clipFile(fd, 12000);
    ::close(fd);
    benchmark::DoNotOptimize(read.text);
    // Keeps the largest growth of all iterations, in KiB; the counter below turns it into MiB.
    extraKiB = std::max(extraKiB, static_cast<double>(residentKiB().second - before));
  }
  state.counters["extra_MiB"] = extraKiB / 1024;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 200'000'000);
  // Without this, each run would leave some 200 MB in the temporary directory.
  std::filesystem::remove(path);
}
// The fixed count also spares the library's trial calls to find one, each of which would write the
// log again.
BENCHMARK(BM_ReadLogOf200Megabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
