// Credential masking as the logs and memory extraction apply it: a 24,000-character text that
// holds credentials among ordinary prose and JSON, and a private-key block of that length whose
// end marker was cut off. Target: at most 3 ms each.

#include "core/memory/secret_redactor.h"
#include "core/redaction/log_redaction.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string& textWithCredentials() {
  static const std::string text = [] {
    const std::string pieces[] = {
        "The user asked to move the quarterly report into the shared folder and rename it. ",
        R"({"api_key":"0123456789abcdef","model":"claude","max_tokens":1024} )",
        "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk ",
        "risk-assessment task-management week_planning sk-ant-api03-AbCdEf0123456789 ",
        "keys: ghp_0123456789abcdefghij0123 AKIAIOSFODNN7EXAMPLE tvly-dev-0123456789abcdef ",
        "Basic dXNlcjpwYXNzd29yZA== and a café \xE2\x80\x94 naïve résumé in prose.\n",
    };
    std::string out;
    for (int i = 0; out.size() < 24000; ++i) out += pieces[i % 6];
    out.resize(24000);
    return out;
  }();
  return text;
}

const std::string& openPrivateKeyBlock() {
  static const std::string text = [] {
    std::string out = "-----BEGIN RSA PRIVATE KEY-----\n";
    while (out.size() < 24000) out += "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKjMzEfYyjiWA4R\n";
    out.resize(24000);
    return out;
  }();
  return text;
}

void BM_RedactTextWithCredentials(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestro::SecretRedactor::redact(textWithCredentials()));
}
BENCHMARK(BM_RedactTextWithCredentials)->Unit(benchmark::kMillisecond);

void BM_RedactOpenPrivateKeyBlock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestro::SecretRedactor::redact(openPrivateKeyBlock()));
}
BENCHMARK(BM_RedactOpenPrivateKeyBlock)->Unit(benchmark::kMillisecond);

// The logs' form adds the receipt's own shapes and Basic credentials to the same passes.
void BM_RedactForLogTextWithCredentials(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestro::redactForLog(textWithCredentials()));
}
BENCHMARK(BM_RedactForLogTextWithCredentials)->Unit(benchmark::kMillisecond);

void BM_RedactForLogOpenPrivateKeyBlock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestro::redactForLog(openPrivateKeyBlock()));
}
BENCHMARK(BM_RedactForLogOpenPrivateKeyBlock)->Unit(benchmark::kMillisecond);

}  // namespace

// Inputs built to make a pattern read the rest of the text from each of many starting points:
// 1 MB each, every log line and every turn passes the redactor. Target: under 50 ms each.
namespace {

std::string repeatedTo(std::size_t size, const std::string& piece) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

const std::vector<std::pair<const char*, std::string>>& adversarialInputs() {
  static const auto* inputs = new std::vector<std::pair<const char*, std::string>>{
      {"one run of eyJ", repeatedTo(1 << 20, "eyJ")},
      {"eyJ runs with one dot", repeatedTo(1 << 20, "eyJabc.eyJdef")},
      {"credential keys without values", repeatedTo(1 << 20, "password:\"token=\\\"")},
      {"key prefixes", repeatedTo(1 << 20, "sk-ghp_xoxb-AKIAntn_lin_api_")},
      {"bearers without tokens", repeatedTo(1 << 20, "Bearer Basic ")},
      {"api key labels", repeatedTo(1 << 20, "api_key:")},
      {"begin markers", repeatedTo(1 << 20, "-----BEGIN PRIVATE KEY-----\n")},
      {"credentials in prose", repeatedTo(1 << 20, textWithCredentials())},
      {"authorization schemes without credentials", repeatedTo(1 << 20, "Authorization: Token ")},
      {"passwords said without values", repeatedTo(1 << 20, "my password is ")},
  };
  return *inputs;
}

void BM_RedactAdversarialMegabyte(benchmark::State& state) {
  const auto& [name, input] = adversarialInputs().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(kestro::SecretRedactor::redact(input));
}
BENCHMARK(BM_RedactAdversarialMegabyte)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_RedactForLogAdversarialMegabyte(benchmark::State& state) {
  const auto& [name, input] = adversarialInputs().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(kestro::redactForLog(input));
}
BENCHMARK(BM_RedactForLogAdversarialMegabyte)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace
