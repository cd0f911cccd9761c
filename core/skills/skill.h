#pragma once
// A skill: a short expert brief (how a practised person would approach a kind of task), written
// as a markdown file with front matter and matched against the user's words by its keywords.

#include <string>
#include <vector>

namespace kestro {

struct Skill {
  std::string id;                     // never empty
  std::string name;                   // shown in the settings pane and in the injected block
  std::vector<std::string> keywords;  // lower-case words or phrases that trigger the skill
  std::vector<std::string> domains;   // lower-case labels, kept as read
  std::vector<std::string> apps;      // lower-case labels, kept as read
  std::string body;                   // the guidance (markdown) without the front matter

  bool operator==(const Skill&) const = default;
};

}  // namespace kestro
