/*
 * Checks the path from a tool reply or client failure to what the caller receives, comparing whole
 * values so that kind, text and RPC payload must all agree. The first tests build replies by hand
 * and run them through outcome(). The next ones cover the mapping of client errors and the session
 * hint. The last two cover the client error's own wordings: a diagnostic that names the case, and
 * a sentence for people.
 */
#include "core/mcp/mcp_tool_result.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace MCPToolResult;
using Outcome = std::variant<std::string, MCPInvokeError>;

// The flag stays optional so a test can tell a reply without it from one that says false.
MCPCallToolResult result(std::vector<MCPContent> content, std::optional<bool> isError) {
  return {std::move(content), isError};
}

TEST(MCPToolResult, TextJoinsTextItemsOnly) {
  // The image between the two texts leaves no blank line behind, and the missing flag counts as
  // success.
  EXPECT_EQ(outcome("t", result({MCPContent::text("a"), MCPContent::unsupported("image"), MCPContent::text("b")},
                                std::nullopt)),
            Outcome(std::string("a\nb")));
  // No content is a valid empty answer when the reply isn't an error; the same reply flagged as
  // one gets the fixed message below.
  EXPECT_EQ(outcome("t", result({}, false)), Outcome(std::string()));
  EXPECT_EQ(outcome("t", result({}, true)), Outcome(MCPInvokeError::other("MCP tool returned isError")));
  EXPECT_EQ(outcome("t", result({MCPContent::text("no such file")}, true)),
            Outcome(MCPInvokeError::other("no such file")));
}

TEST(MCPToolResult, PartialSuccessOfAMultiExecuteBatch) {
  // The capital letter and the uneven spaces around the colon show that the success key is matched
  // loosely. The failed second entry doesn't cancel the first one's success.
  const std::string batch = R"({"results":[{"tool":"A","Successful" :  true},{"tool":"B","successful":false}]})";
  const Outcome partial = outcome("COMPOSIO_MULTI_EXECUTE_TOOL", result({MCPContent::text(batch)}, true));
  ASSERT_TRUE(std::holds_alternative<std::string>(partial));
  EXPECT_EQ(std::get<std::string>(partial), std::string(partialFailureNotice) + "\n" + batch);
  // A lower-case tool name and the double-l spelling of the key must be recognised as well.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      outcome("composio_multi_execute_tool", result({MCPContent::text(R"("successfull":true)")}, true))));
  // A refused session, or a tool that is not a batch, is a failure whatever the text says.
  EXPECT_EQ(outcome("COMPOSIO_MULTI_EXECUTE_TOOL", result({MCPContent::text(batch + " HTTP 401")}, true)),
            Outcome(MCPInvokeError::other(batch + " HTTP 401")));
  EXPECT_EQ(outcome("COMPOSIO_SEARCH_TOOLS", result({MCPContent::text(batch)}, true)),
            Outcome(MCPInvokeError::other(batch)));
  EXPECT_NE(partialFailureNotice.find("(PARTIAL FAILURE \u2014 read the per-tool results below."), std::string::npos);
}

TEST(MCPToolResult, ClientErrorsBecomeInvokeErrors) {
  EXPECT_EQ(mapClientError(MCPClientError::spawnFailed("refused"), "s"),
            MCPInvokeError::other("MCP transport error: refused"));
  // Code and message both survive, whereas the decode case below drops its detail in favour of a
  // fixed sentence.
  EXPECT_EQ(mapClientError(MCPClientError::rpc({-32602, "bad"}), "s"), MCPInvokeError::rpc({-32602, "bad"}));
  EXPECT_EQ(mapClientError(MCPClientError::decode("malformedJSON"), "s"),
            MCPInvokeError::other("MCP server returned an unparseable response."));
  EXPECT_EQ(mapClientError(MCPClientError::unexpectedResponse("HTTP 500"), "s"),
            MCPInvokeError::other("MCP server returned an unexpected response: HTTP 500."));
  EXPECT_EQ(mapClientError(MCPClientError::alreadyStarted(), "s"), MCPInvokeError::other("MCP internal state error."));
  // The one mapping whose result carries the server id passed as the second argument.
  EXPECT_EQ(mapClientError(MCPClientError::notRunning(), "s"), MCPInvokeError::serverNotConnected("s"));
  EXPECT_EQ(mapClientError(MCPClientError::timeout(), "s"), MCPInvokeError::timeout());
  EXPECT_EQ(mapClientError(MCPClientError::cancelled(), "s"), MCPInvokeError::cancelled());
}

TEST(MCPToolResult, SessionFailuresGetTheRefreshHintOnce) {
  // Spelled out here, so a change to the hint's wording or arrows fails this test.
  const std::string hint = "Try Settings \u2192 Integrations \u2192 Refresh Composio session.";
  EXPECT_EQ(wrapComposioAuthFailure(MCPInvokeError::serverNotConnected("composio")),
            MCPInvokeError::other("MCP server 'composio' isn't connected \u2014 the Composio session may have expired. " +
                                  hint));
  // The message is trimmed before the hint is added with one space, and the code 401 doesn't
  // appear in the result.
  EXPECT_EQ(wrapComposioAuthFailure(MCPInvokeError::rpc({401, " HTTP 401 "})), MCPInvokeError::other("HTTP 401 " + hint));
  // Text that already ends with the hint comes back unchanged, so wrapping an error twice is
  // harmless.
  EXPECT_EQ(wrapComposioAuthFailure(MCPInvokeError::other("x " + hint)), MCPInvokeError::other("x " + hint));
  // A timeout says nothing about the session, so it gets no hint.
  EXPECT_EQ(wrapComposioAuthFailure(MCPInvokeError::timeout()), MCPInvokeError::timeout());
}

TEST(MCPClientError, DiagnosticNamesTheCaseAndItsPayload) {
  // A payload is quoted in parentheses, a case without one is just its name, and an RPC error
  // labels both of its fields.
  EXPECT_EQ(MCPClientError::unexpectedResponse("HTTP 401").diagnostic(), "unexpectedResponse(\"HTTP 401\")");
  EXPECT_EQ(MCPClientError::timeout().diagnostic(), "timeout");
  EXPECT_EQ(MCPClientError::rpc({-32601, "Method not found"}).diagnostic(),
            "rpc(code: -32601, message: \"Method not found\")");
  EXPECT_EQ(MCPClientError::spawnFailed("No such file or directory").diagnostic(),
            "spawnFailed(\"No such file or directory\")");
}

// What a person reads on the server's row: a sentence for every case, never the case's name.
TEST(MCPClientError, SentenceSaysWhatWentWrong) {
  // Rows for the same case show how its payload changes the sentence. A spawn failure's text gains
  // a capital and a full stop where it lacks them, and an empty text falls back to a general
  // sentence. An unexpected response reads differently for an HTTP status than for a described
  // message.
  const struct {
    MCPClientError error;
    const char* sentence;
  } cases[] = {
      {MCPClientError::spawnFailed("The request to mcp.example.com failed: Connection refused."),
       "The request to mcp.example.com failed: Connection refused."},
      {MCPClientError::spawnFailed("no such file or directory"), "No such file or directory."},
      {MCPClientError::spawnFailed(""), "The server couldn't be started."},
      {MCPClientError::rpc({-32601, "Method not found"}),
       "The server answered with an error: Method not found (code -32601)."},
      {MCPClientError::decode("not JSON"), "The server's answer couldn't be read: not JSON."},
      {MCPClientError::unexpectedResponse("HTTP 401"), "The server answered with HTTP 401."},
      {MCPClientError::unexpectedResponse("a notification"),
       "The server's answer wasn't what Kestro expected: a notification."},
      {MCPClientError::alreadyStarted(), "The server was started twice."},
      {MCPClientError::notRunning(), "The server stopped before it answered."},
      {MCPClientError::timeout(), "The server didn't answer in time."},
      {MCPClientError::cancelled(), "Starting the server was cancelled."},
      {MCPClientError::encoding("bad UTF-8"), "A request to the server couldn't be written: bad UTF-8."},
      {MCPClientError::writeFailed("Broken pipe"), "Kestro couldn't write to the server: Broken pipe."},
  };
  // The diagnostic is printed on a mismatch because it names the failing row's case, which the
  // sentence leaves out.
  for (const auto& c : cases) EXPECT_EQ(c.error.sentence(), c.sentence) << c.error.diagnostic();
}

}  // namespace
}  // namespace kestro
