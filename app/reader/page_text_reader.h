#pragma once
// The page text the smart reader reads on this machine: the body text of the browser tab (the
// page-text script, kept when at least 40 characters are left after trimming), else the text of
// the window in front (kept from 40 characters as it comes). The reader's own article reading,
// the highlight tool's on-device article and the window summary all read it here.
//
// Main thread, like the browser bridge and the window text reader it stands on.

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <optional>
#include <string>

#include "core/reader/reader_records.h"

namespace kestro {

class BrowserBridge;
class WindowTextReader;

namespace platform {
class ScreenCapture;
}

class PageTextReader {
 public:
  // The longest article read on this machine, as the analysis takes it.
  static constexpr std::size_t kMaxArticleCharacters = 120'000;

  struct Services {
    BrowserBridge& browser;
    WindowTextReader& windowText;
    // Tells whether a password entry holds the keyboard; absent: it never does.
    platform::ScreenCapture* secureInput = nullptr;
  };

  explicit PageTextReader(Services services) : services_(services) {}

  // The trimmed body text of the browser's tab (of `browserLabel`, else the browser in front),
  // when the script runs and at least 40 characters are left.
  QCoro::Task<std::optional<std::string>> browserPageText(std::optional<std::string> browserLabel);

  // An article read on this machine for `address`: the tab's text of `browserLabel` (title: the
  // address's host, else `titleWithoutHost`), else the window's text (title: its application's
  // name); empty author and date, at most 120,000 characters. Nothing while a password entry
  // holds the keyboard (nothing is read then), or when neither has 40 characters.
  QCoro::Task<std::optional<ReaderArticle>> onDeviceArticle(QUrl address, std::optional<std::string> browserLabel,
                                                            std::string titleWithoutHost);

  // The text of the browser in front (when a supported browser is in front), else of the window
  // in front, cut to `limit` characters.
  QCoro::Task<std::optional<std::string>> frontmostPageText(std::size_t limit);

 private:
  bool secureInputActive() const;

  Services services_;
};

}  // namespace kestro
