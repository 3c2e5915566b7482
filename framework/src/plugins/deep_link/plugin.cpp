// Deep links: the URLs of the configured schemes that the application was opened with, and each
// later one that a second launch hands over, delivered as "deep-link://new-url".

#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <framework/url_scope.hpp>

#include <mutex>

#include "plugins/deep_link/registration.hpp"

namespace framework::plugins {

namespace {

class DeepLinkPlugin : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }

  std::vector<Command> commands() override {
    auto state = state_;
    return {{"get_current", {}, [state](const AppHandle&, Invoke invoke) {
               std::lock_guard lock(state->mutex);
               invoke.responder.resolve(state->current ? json(*state->current) : json());
             }}};
  }

  void setup(const AppHandle& app) override {
    const json& config = app.context().plugin_config;
    if (config.contains("deep-link") && config["deep-link"].is_object()) {
      const json& desktop = config["deep-link"].value("desktop", json::object());
      if (desktop.is_object() && desktop.contains("schemes") && desktop["schemes"].is_array())
        for (const auto& scheme : desktop["schemes"])
          if (scheme.is_string()) schemes_.push_back(scheme.get<std::string>());
    }
    // A desktop that cannot be told keeps working without deep links; nobody is there to tell.
    (void)deep_link::register_schemes(
        deep_link::registration_for(app.context().identifier, app.context().product_name, schemes_));
  }

  void on_launch_arguments(const AppHandle& app, const std::vector<std::string>& args, bool first) override {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
      auto parts = parse_url(arg);
      if (parts && std::find(schemes_.begin(), schemes_.end(), parts->scheme) != schemes_.end()) urls.push_back(arg);
    }
    if (urls.empty()) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->current = urls;
    }
    if (!first) app.emit("deep-link://new-url", urls);
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<std::vector<std::string>> current;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::string> schemes_;
};

}  // namespace

std::unique_ptr<Plugin> deep_link() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace framework::plugins
