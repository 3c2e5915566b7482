// The companion built from the application: its folders, its events and the overlay cursor.
#include "agent_cursor.hpp"
#include "computer_companion/companion.hpp"
#include "computer_companion/helper_folder.hpp"

namespace corvanta::computer_companion {

namespace {

class OverlayPointer final : public PointerDisplay {
 public:
  explicit OverlayPointer(std::shared_ptr<agent_cursor::AgentCursor> cursor) : cursor_(std::move(cursor)) {}
  void show_at(bool press, double x, double y) override { cursor_->show_at(press, x, y); }
  void hide() override { cursor_->hide(); }

 private:
  std::shared_ptr<agent_cursor::AgentCursor> cursor_;
};

}  // namespace

Companion Companion::create(framework::AppHandle app) {
  CompanionSettings settings;
  // The framework's reason for having no folder reaches no one; the temporary folder serves.
  settings.data_dir = app.app_data_dir().value_or(fallback_folder());
  settings.cache_dir = app.app_cache_dir().value_or(fallback_folder());
  settings.emit = [app](std::string_view event, const json& payload) { app.emit(event, payload); };
  settings.cursor = std::make_shared<OverlayPointer>(agent_cursor::AgentCursor::create(app));
  settings.keychain = system_keychain();
  settings.helper.folder = helper_folder();
  settings.relay.executor = app.runtime().executor();
  Companion companion = create(std::move(settings));
  companion.inner->app = app;
  return companion;
}

}  // namespace corvanta::computer_companion
