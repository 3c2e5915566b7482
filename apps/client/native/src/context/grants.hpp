#pragma once
// The capability grants of window "main" and the URL allow-lists of the opener and the HTTP
// service, resolved at build time from the build settings. The application's own commands carry
// no grants and pass unchecked.

#include <framework/authority.hpp>

namespace corvanta::context {

framework::Authority build_authority();

}  // namespace corvanta::context
