#pragma once
// For the live-writing tests (header only, included by *_test.cpp files): an online document in a
// browser on the sim desktop. Its text field shows what lands: typed text as itself, a line break
// for each Return, and "[picture]" for each Ctrl+V while the clipboard holds a PNG.

#include <memory>
#include <string>

#include "app/testing/event_loop.h"
#include "core/automation/input_keys.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::testing {

struct SimDocumentDesk {
  SimDocumentDesk() {
    ensureCoreApplication();
    using platform::SimAXNode;
    using Event = platform::SimInputEvents::Event;
    app = ax.addApplication(42);
    auto window = app->add(SimAXNode::make("AXWindow", "Doc"));
    field = window->add(SimAXNode::make("AXTextArea"));
    field->value = std::string();
    app->focusedWindow = window;
    app->focusedElement = field;
    workspace.activate(platform::SimWorkspace::app("/usr/bin/chromium", "Chromium", 42));
    input.setOnPost([this](std::size_t) {
      const Event& e = input.events().back();
      std::string value = fieldText();
      if (e.type == Event::Type::Text) value += e.text;
      const bool keyDown = e.type == Event::Type::Key && e.down;
      if (keyDown && !e.modifiers && e.keySym == InputKeys::keySym(KeyPressCommand::return_)) value += "\n";
      if (keyDown && e.modifiers && e.keySym == 0x76) {  // Ctrl+V
        auto formats = clipboard.snapshot().formats;
        if (!formats.empty() && formats[0].first == "image/png") value += "[picture]";
      }
      field->value = value;
    });
  }
  std::string fieldText() const { return std::get<std::string>(*field->value); }

  platform::SimAccessibility ax;
  platform::SimWorkspace workspace;
  platform::SimInputEvents input;
  platform::SimClipboard clipboard;
  std::shared_ptr<platform::SimAXNode> app, field;
};

}  // namespace kestro::testing
