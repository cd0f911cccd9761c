#pragma once
// The newest commit of one of the user's git repositories, in one sentence: the repository is
// found by name among a small table and the direct children of a few project folders, git is run
// once (at most 10 seconds) with every way the repository's configuration names a program for it
// closed, and the commit date is phrased relative to now.

#include "app/base/cancellation_token.h"
#include "app/tools/tool_environment.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct GitBridgeResult {
  bool ok = false;
  std::string humanMessage;
  friend bool operator==(const GitBridgeResult&, const GitBridgeResult&) = default;
};

class GitBridge {
 public:
  static constexpr std::chrono::seconds kTimeLimit{10};
  static constexpr std::string_view kPrettyFormat = "--pretty=format:%H%x01%an%x01%aI%x01%s";

  struct CommitInfo {
    std::string hash;
    std::string author;
    std::string dateRaw;
    std::optional<std::chrono::system_clock::time_point> date;
    std::string subject;
    friend bool operator==(const CommitInfo&, const CommitInfo&) = default;
  };

  explicit GitBridge(ToolEnvironment environment, QString gitProgram = QStringLiteral("/usr/bin/git"));

  // Without a name (or with an empty one) the product's own repository, "Kestro".
  // A cancelled token stops git with its process group.
  QCoro::Task<GitBridgeResult> describeLastCommit(std::optional<std::string> repoName,
                                                  CancellationToken cancel = {}) const;
  // The folder of the named repository (whole names, letter case ignored), or nothing.
  std::optional<std::string> resolveRepoPath(std::string_view name) const;
  static std::optional<CommitInfo> parseLastCommitLine(std::string_view line);

  // Lower-case name -> folder: the product's own checkout.
  const std::map<std::string, std::string>& knownRepoPaths() const { return known_; }
  // ~/Projects, ~/src, ~/Code, ~/Developer, searched in this order.
  const std::vector<std::string>& searchRoots() const { return roots_; }

 private:
  ToolEnvironment env_;
  QString git_;
  std::map<std::string, std::string> known_;
  std::vector<std::string> roots_;
};

}  // namespace kestro
