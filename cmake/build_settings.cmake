# Reads config/build-settings.json for the chosen profile and writes build_settings.hpp.
file(READ ${REPO_ROOT}/config/build-settings.json settings_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${REPO_ROOT}/config/build-settings.json)
string(JSON profile_json ERROR_VARIABLE profile_error GET "${settings_json}" ${CORVANTA_PROFILE})
if(profile_error)
  message(FATAL_ERROR "unknown build profile ${CORVANTA_PROFILE}")
endif()

function(settings_text key out)
  string(JSON value GET "${profile_json}" ${key})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(settings_list key out)
  string(JSON count LENGTH "${profile_json}" ${key})
  set(items "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${profile_json}" ${key} ${i})
      list(APPEND items "${item}")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(cxx_string_list items out)
  set(text "")
  foreach(item ${items})
    string(APPEND text "\"${item}\", ")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

settings_text(cloudOrigin SETTING_CLOUD_ORIGIN)
settings_text(stagingOrigin SETTING_STAGING_ORIGIN)
settings_text(loginSite SETTING_LOGIN_SITE)
settings_text(uploadHostName SETTING_UPLOAD_HOST_NAME)
settings_text(uploadHostDomain SETTING_UPLOAD_HOST_DOMAIN)
settings_text(uploadHostPort SETTING_UPLOAD_HOST_PORT)
settings_list(trustedCoordinatorOrigins coordinators)
cxx_string_list("${coordinators}" SETTING_TRUSTED_COORDINATORS)
settings_list(subscriptionSignInDomains signin_domains)
cxx_string_list("${signin_domains}" SETTING_SIGNIN_DOMAINS)
# The test driver's automation is compiled into the development profile only.
if(CORVANTA_PROFILE STREQUAL "development")
  set(SETTING_AUTOMATION 1)
else()
  set(SETTING_AUTOMATION 0)
endif()
settings_list(trustedTestRoots test_roots)
set(CORVANTA_TEST_ROOT_FILES "")
foreach(root ${test_roots})
  list(APPEND CORVANTA_TEST_ROOT_FILES ${REPO_ROOT}/${root})
endforeach()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/build_settings.hpp CONTENT [==[
#pragma once
// Generated from config/build-settings.json (profile @CORVANTA_PROFILE@); do not edit.
#include <array>
#include <string_view>

#define CORVANTA_AUTOMATION @SETTING_AUTOMATION@

namespace corvanta::build_settings {
inline constexpr std::string_view profile = "@CORVANTA_PROFILE@";
inline constexpr std::string_view cloud_origin = "@SETTING_CLOUD_ORIGIN@";
inline constexpr std::string_view staging_origin = "@SETTING_STAGING_ORIGIN@";
inline constexpr std::string_view login_site = "@SETTING_LOGIN_SITE@";
inline constexpr std::string_view upload_host_name = "@SETTING_UPLOAD_HOST_NAME@";
inline constexpr std::string_view upload_host_domain = "@SETTING_UPLOAD_HOST_DOMAIN@";
inline constexpr int upload_host_port = @SETTING_UPLOAD_HOST_PORT@;
inline constexpr std::string_view trusted_coordinator_origins[] = { @SETTING_TRUSTED_COORDINATORS@ };
inline constexpr std::string_view subscription_sign_in_domains[] = { @SETTING_SIGNIN_DOMAINS@ };
}
]==] @ONLY)
