#pragma once
// The application context baked into the executable: identity, the window "main", the content
// security policy, the deep-link configuration, the default icon and the command authority.
// Built once per GUI process from constants; read-only afterwards.

#include <framework/app.hpp>

#include <string_view>

namespace corvanta::context {

inline constexpr std::string_view product_name = "Corvanta";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "io.corvanta.client";
inline constexpr std::string_view package_name = "corvanta-client";

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self'; connect-src 'self' ipc: http://ipc.localhost https: http://127.0.0.1:4319; "
    "media-src 'self' blob:; object-src 'none'; frame-src 'none'; base-uri 'self'; form-action 'none'";

framework::WindowConfig main_window();

// The configuration of the deep-link service.
framework::json deep_link_config();

framework::Icon default_icon();

// The context construction routine: takes the asset store, returns the finished context.
framework::Context build_context(const framework::AssetStore& assets);

}  // namespace corvanta::context
