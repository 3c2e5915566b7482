#include "context/grants.hpp"

#include <build_settings.hpp>

namespace corvanta::context {

namespace {

using framework::json;

struct Service {
  const char* name;
  std::vector<const char*> commands;
};

// Every granted command, by service. Only the page of window "main" may call them.
const std::vector<Service>& granted() {
  static const std::vector<Service> services = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
               "version", "framework_version"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"message", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"open", "write"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"opener", {"open_url"}},
      {"os", {"platform"}},
      {"resources", {"close"}},
      {"secure-storage", {"get_item", "set_item"}},
      {"window", {"internal_toggle_maximize", "is_focused", "is_maximized", "is_visible", "scale_factor", "theme",
                  "title", "inner_size", "outer_size"}},
  };
  return services;
}

json url(std::string pattern) { return {{"url", std::move(pattern)}}; }

std::vector<json> fetch_entries() {
  const std::string cloud(build_settings::cloud_origin);
  const std::string staging(build_settings::staging_origin);
  const std::string upload_domain(build_settings::upload_host_domain);
  return {
      url(cloud + "/api/*"),
      url(staging + "/api/*"),
      url("https://*." + upload_domain + "/uploads/*"),
      url(cloud + "/browser-connect-ready.json"),
      url(staging + "/browser-connect-ready.json"),
  };
}

std::vector<json> opener_entries() {
  const std::string cloud(build_settings::cloud_origin);
  const std::string staging(build_settings::staging_origin);
  return {
      url("https://*"),
      url("http://127.0.0.1:*"),
      url("x-apple.systempreferences:*"),
      {{"app", "Google Chrome"}, {"url", cloud + "/browser-connect.html*"}},
      {{"app", "Google Chrome"}, {"url", staging + "/browser-connect.html*"}},
  };
}

}  // namespace

framework::Authority build_authority() {
  const std::map<std::string, int> scoped = {
      {"plugin:opener|open_url", 1},         {"plugin:http|fetch", 2},
      {"plugin:http|fetch_cancel", 3},       {"plugin:http|fetch_send", 4},
      {"plugin:http|fetch_read_body", 5},    {"plugin:http|fetch_cancel_body", 6},
  };
  std::map<std::string, framework::Grant> grants;
  for (const auto& service : granted()) {
    for (const char* command : service.commands) {
      std::string key = std::string("plugin:") + service.name + "|" + command;
      framework::Grant grant{{"main"}, true, std::nullopt};
      if (auto found = scoped.find(key); found != scoped.end()) grant.scope = found->second;
      grants.emplace(std::move(key), std::move(grant));
    }
  }
  std::map<int, framework::Scope> scopes;
  scopes[1] = {opener_entries(), {}};
  for (int id = 2; id <= 6; ++id) scopes[id] = {fetch_entries(), {}};
  return framework::Authority(std::move(grants), std::move(scopes));
}

}  // namespace corvanta::context
