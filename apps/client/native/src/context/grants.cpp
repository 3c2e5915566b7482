/*
 * Turns the fixed command table into the authority's grants and fills the URL scopes those grants
 * point to. Every command gets the same grant shape, window "main" and local pages only, and
 * differs only in its optional scope id. url_scopes gives the opener one allow-list and gives the
 * five fetch scopes one shared list built from the cloud, staging and upload origins.
 * build_authority joins both with the native-command grant.
 */
#include "context/grants.hpp"

#include <build_settings.hpp>

namespace corvanta::context {

namespace {

using framework::json;

// A command key and, when set, the id of the scope in url_scopes that limits its URLs; an empty
// scope attaches no scope id.
struct Granted {
  std::string_view key;
  std::optional<int> scope;
};

// Only commands that this framework provides are granted; the page calls fifteen of these.
constexpr Granted granted[] = {
    {"plugin:app|framework_version", {}},
    {"plugin:app|identifier", {}},
    {"plugin:app|name", {}},
    {"plugin:app|version", {}},
    {"plugin:deep-link|get_current", {}},
    {"plugin:dialog|message", {}},
    {"plugin:dialog|save", {}},
    {"plugin:event|emit", {}},
    {"plugin:event|emit_to", {}},
    {"plugin:event|listen", {}},
    {"plugin:event|unlisten", {}},
    {"plugin:fs|open", {}},
    {"plugin:fs|write", {}},
    {"plugin:http|fetch", fetch_scope},
    {"plugin:http|fetch_cancel", fetch_cancel_scope},
    {"plugin:http|fetch_cancel_body", fetch_cancel_body_scope},
    {"plugin:http|fetch_read_body", fetch_read_body_scope},
    {"plugin:http|fetch_send", fetch_send_scope},
    {"plugin:opener|open_url", opener_scope},
    {"plugin:os|platform", {}},
    {"plugin:resources|close", {}},
    {"plugin:secure-storage|get_item", {}},
    {"plugin:secure-storage|set_item", {}},
};

json url(std::string pattern) { return json{{"url", std::move(pattern)}}; }

std::vector<json> fetch_entries(const GrantOrigins& origins) {
  const std::string cloud(origins.cloud_origin), staging(origins.staging_origin);
  const std::string port = origins.upload_host_port == 443 ? "" : ":" + std::to_string(origins.upload_host_port);
  return {
      url(cloud + "/api/*"),
      url(staging + "/api/*"),
      url("https://*." + std::string(origins.upload_host_domain) + port + "/uploads/*"),
      url(cloud + "/browser-connect-ready.json"),
      url(staging + "/browser-connect-ready.json"),
  };
}

}  // namespace

GrantOrigins build_origins() {
  return {build_settings::cloud_origin, build_settings::staging_origin, build_settings::upload_host_domain,
          build_settings::upload_host_port};
}

std::map<std::string, framework::Grant> command_grants() {
  std::map<std::string, framework::Grant> grants;
  // emplace would keep only the first of two equal keys; the table has no duplicates.
  for (const auto& [key, scope] : granted)
    grants.emplace(std::string(key), framework::Grant{.windows = {"main"}, .local_only = true, .scope = scope});
  return grants;
}

std::map<int, framework::Scope> url_scopes(const GrantOrigins& origins) {
  const std::string cloud(origins.cloud_origin), staging(origins.staging_origin);
  std::map<int, framework::Scope> scopes;
  scopes[opener_scope].allow = {
      url("https://*"),
      url("http://127.0.0.1:*"),
      url("x-apple.systempreferences:*"),
      json{{"app", "Google Chrome"}, {"url", cloud + "/browser-connect.html*"}},
      json{{"app", "Google Chrome"}, {"url", staging + "/browser-connect.html*"}},
  };
  // All five fetch scopes get identical entries, so the start, send, read and cancel commands
  // accept the same URLs.
  for (int id : {fetch_scope, fetch_cancel_scope, fetch_send_scope, fetch_read_body_scope, fetch_cancel_body_scope})
    scopes[id].allow = fetch_entries(origins);
  return scopes;
}

framework::Grant native_command_grant() { return framework::Grant{.windows = {"main"}, .local_only = true, .scope = {}}; }

framework::Authority build_authority(const GrantOrigins& origins) {
  return framework::Authority(command_grants(), url_scopes(origins), native_command_grant());
}

}  // namespace corvanta::context
