// The web inbox's page, style sheet and script, built into the program from
// gateway/web/ when it is compiled.
#pragma once

#include <span>
#include <string_view>

namespace brevio::gateway {

struct WebAsset {
  std::string_view path;  // "/", "/inbox.css", ...
  std::string_view content_type;
  std::string_view body;
};

std::span<const WebAsset> WebAssets();

}  // namespace brevio::gateway
