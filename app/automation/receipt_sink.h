#pragma once
// Where the automation services and screen tools record their receipts. The application binds
// it to ReceiptLog::append; tests record what would have been written.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

using ReceiptDetail = std::map<std::string, std::string>;
using ReceiptSink = std::function<void(std::string_view kind, const ReceiptDetail& detail, bool success,
                                       std::optional<std::string> errorMessage)>;

}  // namespace kestro
