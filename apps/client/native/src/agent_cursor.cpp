#include "agent_cursor.hpp"

#include "agent_cursor/cursor_host.hpp"

namespace corvanta::agent_cursor {

framework::WindowConfig overlay_window_config() {
  framework::WindowConfig config;
  config.label = std::string(cursor_label);
  config.page = std::string(cursor_page);
  config.title = "";
  config.width = cursor_width;
  config.height = cursor_height;
  config.resizable = false;
  config.decorations = false;
  config.transparent = true;
  config.always_on_top = true;
  config.visible = false;
  config.focused = false;
  config.visible_on_all_workspaces = true;
  config.shadow = false;
  return config;
}

struct AgentCursor::Sequence {};

AgentCursor::AgentCursor(std::shared_ptr<CursorHost> host, CursorTimings timings)
    : host_(std::move(host)),
      cursor_state_(std::make_shared<Shared>()),
      sequence_(std::make_shared<Sequence>()),
      timings_(timings) {}

std::shared_ptr<AgentCursor> AgentCursor::create(std::shared_ptr<CursorHost> host, CursorTimings timings) {
  return std::shared_ptr<AgentCursor>(new AgentCursor(std::move(host), timings));
}

CursorState AgentCursor::state() const {
  std::lock_guard lock(cursor_state_->mutex);
  return cursor_state_->state;
}

void AgentCursor::show_at(bool, double, double) {
  std::lock_guard lock(cursor_state_->mutex);
  ++cursor_state_->state.generation;
}

void AgentCursor::hide() {
  {
    std::lock_guard lock(cursor_state_->mutex);
    ++cursor_state_->state.generation;
  }
  if (auto window = host_->find_window()) window->hide();
}

}  // namespace corvanta::agent_cursor
