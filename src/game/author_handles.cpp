/*
 * Each handle comes from the active endpoints configuration when one is present, and otherwise
 * from the compiled-in defaults, looked up on every call.
 */
#include "game/author_handles.h"

#include "core/endpoints.h"

namespace corvane {

std::string reshade_author_handle() {
  auto endpoints = active_endpoints();
  return endpoints ? endpoints->reshade_author : default_endpoints().reshade_author;
}

std::string reframework_author_handle() {
  auto endpoints = active_endpoints();
  return endpoints ? endpoints->reframework_author : default_endpoints().reframework_author;
}

}  // namespace corvane
