/*
 * Reads page text from the browser tab first and falls back to the window in front when the tab
 * yields nothing usable. browserPageText() turns a bridge error and a page with too little text
 * into the same empty result, so its two callers need a single test before falling back. Both cut
 * the text last, after it has been judged usable.
 */
#include "app/reader/page_text_reader.h"

#include "app/automation/browser_bridge.h"
#include "app/reader/window_text_reader.h"
#include "core/reader/page_text_rules.h"
#include "core/text/text.h"
#include "platform/screen_capture.h"

namespace kestro {

bool PageTextReader::secureInputActive() const {
  return services_.secureInput && services_.secureInput->isSecureInputActive();
}

QCoro::Task<std::optional<std::string>> PageTextReader::browserPageText(std::optional<std::string> browserLabel) {
  std::string script(PageTextRules::kScript);
  const BrowserBridge::Result<std::string> result =
      co_await services_.browser.executeJavaScript(std::move(script), std::move(browserLabel));
  const auto* text = std::get_if<std::string>(&result);
  if (!text) co_return std::nullopt;
  co_return PageTextRules::usablePageText(*text);
}

QCoro::Task<std::optional<ReaderArticle>> PageTextReader::onDeviceArticle(QUrl address,
                                                                         std::optional<std::string> browserLabel,
                                                                         std::string titleWithoutHost) {
  if (secureInputActive()) co_return std::nullopt;
  if (std::optional<std::string> page = co_await browserPageText(std::move(browserLabel))) {
    const std::string host = address.host().toStdString();
    // A file address, for example, has no host and takes the title passed in.
    co_return ReaderArticle{host.empty() ? titleWithoutHost : host, "", "",
                            text::prefix(*page, kMaxArticleCharacters), std::nullopt};
  }
  // Looked up only after the script has answered, so this is the window in front at that moment.
  const std::optional<WindowTextResult> window = services_.windowText.frontmostWindowText();
  if (!window || !PageTextRules::isUsableWindowText(window->text)) co_return std::nullopt;
  co_return ReaderArticle{window->appName, "", "", text::prefix(window->text, kMaxArticleCharacters), std::nullopt};
}

QCoro::Task<std::optional<std::string>> PageTextReader::frontmostPageText(std::size_t limit) {
  // Without a label no script runs and the window is read straight away.
  if (std::optional<std::string> label = services_.browser.frontmostBrowserLabel()) {
    // The limit does not affect whether a page counts as usable: with a limit of 10, a page of 200
    // characters gives its first 10, not nothing.
    if (std::optional<std::string> page = co_await browserPageText(std::move(label))) co_return text::prefix(*page, limit);
  }
  const std::optional<WindowTextResult> window = services_.windowText.frontmostWindowText();
  if (!window || !PageTextRules::isUsableWindowText(window->text)) co_return std::nullopt;
  co_return text::prefix(window->text, limit);
}

}  // namespace kestro
