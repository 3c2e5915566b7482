/*
 * Builds the application context once from the compiled-in constants: identity strings, the one
 * window "main", the content security policy, the deep-link schemes, the default icon and the
 * command authority for this build's origins.
 */
#include "context/configuration.hpp"

#include "context/grants.hpp"

namespace corvanta::context {

framework::WindowConfig main_window() {
  framework::WindowConfig window;
  window.label = "main";
  window.page = "index.html";
  window.title = std::string(product_name);
  window.width = 1280;
  window.height = 860;
  window.min_width = 360;
  window.min_height = 560;
  return window;
}

framework::json deep_link_config() {
  return {{"desktop", {{"schemes", {"corvanta"}}}}, {"mobile", {{{"host", "auth"}, {"scheme", {"corvanta"}}}}}};
}

framework::Context build_context(const framework::AssetStore& assets) {
  framework::Context context;
  context.product_name = std::string(product_name);
  context.version = std::string(version);
  context.identifier = std::string(identifier);
  context.windows = {main_window()};
  context.policy = std::string(content_security_policy);
  // Only the store's address is kept, so the store handed in must outlive the context.
  context.assets = &assets;
  context.plugin_config["deep-link"] = deep_link_config();
  context.default_icon = default_icon();
  context.authority = build_authority();
  return context;
}

}  // namespace corvanta::context
