#pragma once
// The page's command grants and URL allow-lists, fixed when the client is built. Every grant is
// for window "main" and local pages only, the client's own native commands included: they drive
// the pairings of this computer, so the overlay and any page not of the asset store get the
// authority's refusal. Built once on start-up's context thread, read-only afterwards.

#include <framework/authority.hpp>

#include <map>
#include <string>
#include <string_view>

namespace corvanta::context {

struct GrantOrigins {
  std::string_view cloud_origin;
  std::string_view staging_origin;
  std::string_view upload_host_domain;
  int upload_host_port = 443;  // https; a development stand-in serves another port, since 443 needs root
};

// The origins of this build's settings.
GrantOrigins build_origins();

inline constexpr int opener_scope = 1;
inline constexpr int fetch_scope = 2;
inline constexpr int fetch_cancel_scope = 3;
inline constexpr int fetch_send_scope = 4;
inline constexpr int fetch_read_body_scope = 5;
inline constexpr int fetch_cancel_body_scope = 6;

std::map<std::string, framework::Grant> command_grants();
// The one grant of the five native commands.
framework::Grant native_command_grant();
std::map<int, framework::Scope> url_scopes(const GrantOrigins& origins);

framework::Authority build_authority(const GrantOrigins& origins = build_origins());

}  // namespace corvanta::context
