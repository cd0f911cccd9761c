// Masking credentials in server bodies and log lines: any bytes, no crash, and no time out on
// long inputs of markers (a private-key block without its end, runs of key prefixes).
#include "core/memory/secret_redactor.h"
#include "core/redaction/log_redaction.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  (void)kestro::SecretRedactor::redact(input);
  (void)kestro::redactForLog(input);
  return 0;
}
