// Canonical JSON of a document of about 1 MB: the size of a large memory export or a long
// transcript, written on every save.

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A deterministic document of records mixing every value kind: nested objects whose keys are
// inserted unsorted, whole and fractional doubles, integers, booleans, nulls, ASCII and
// non-ASCII strings, slashes and characters that need escaping.
nlohmann::json makeDocument(std::size_t targetBytes) {
  nlohmann::json records = nlohmann::json::array();
  std::size_t approx = 0;
  for (int i = 0; approx < targetBytes; ++i) {
    nlohmann::json r;
    r["zeta"] = "record " + std::to_string(i) + " \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80 https://example.com/a/b";
    r["id"] = i;
    r["cost"] = 0.0001 * i;
    r["whole"] = static_cast<double>(i);
    r["ok"] = (i % 3) == 0;
    r["note"] = (i % 5) == 0 ? nlohmann::json(nullptr) : nlohmann::json("line one\nline \"two\"\ttab");
    r["tags"] = nlohmann::json::array({"alpha", "\xD0\xB1\xD0\xB5\xD1\x82\xD0\xB0", "\xE4\xB8\xAD\xE6\x96\x87", i % 7});
    r["meta"] = {{"y", {{"b", 1.5}, {"a", -2.0}}}, {"x", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"}};
    approx += r.dump().size() + 1;
    records.push_back(std::move(r));
  }
  return nlohmann::json{{"records", std::move(records)}, {"version", 3.0}};
}

const nlohmann::json& document() {
  static const nlohmann::json doc = makeDocument(1 << 20);
  return doc;
}

void BM_Canonical(benchmark::State& state) {
  const nlohmann::json& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = kestro::json::canonical(doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Canonical)->Unit(benchmark::kMillisecond);

void BM_CanonicalEscapingSlash(benchmark::State& state) {
  const nlohmann::json& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = kestro::json::canonicalEscapingSlash(doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CanonicalEscapingSlash)->Unit(benchmark::kMillisecond);

// Reference point: nlohmann's own compact dump of the same document (which writes "3.0").
void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const std::string text = kestro::json::canonical(document());
  for (auto _ : state) {
    auto parsed = kestro::json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

}  // namespace
