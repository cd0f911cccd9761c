/*
 * Masks text for logging by calling the shared redactor in its log form.
 */
#include "core/redaction/log_redaction.h"

#include "core/memory/secret_redactor.h"

namespace kestro {

std::string redactForLog(std::string_view input) { return SecretRedactor::redact(input, SecretRedactor::Form::log); }

}  // namespace kestro
