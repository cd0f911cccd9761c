#include "core/guides/show_and_tell_surface.h"

#include "core/guides/phrase_table.h"

namespace kestro::ShowAndTellSurface {

namespace {

const WordSet& tourTools() {
  static const WordSet set{
      "screen_snapshot", "screen_act", "screen_click_at", "view_screen", "screen_scroll",
      "screen_zoom", "press_key", "point_at_element", "point_at_rect", "draw_sketch",
      "highlight_article", "clear_highlights", "open_url", "open_app", "speak_to_user",
      "wait_for_user_step"};
  return set;
}

const WordSet& teachTools() {
  static const WordSet set{
      "screen_snapshot", "view_screen", "screen_scroll", "screen_zoom", "point_at_element",
      "point_at_rect", "draw_sketch", "highlight_article", "clear_highlights", "speak_to_user",
      "wait_for_user_step"};
  return set;
}

}  // namespace

bool isTourTool(std::string_view name) { return tourTools().contains(name); }
bool isTeachTool(std::string_view name) { return teachTools().contains(name); }

}  // namespace kestro::ShowAndTellSurface
