// system_proxy.h — the manual proxy the system's own settings configure for
// the current user. On Windows the Internet Settings (ProxyEnable,
// ProxyServer, ProxyOverride under HKCU); elsewhere none: there proxies come
// from the environment variables alone.
#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// The two values as stored; what they mean is decided above this layer.
struct ManualProxySettings {
  std::string server;  // "host:port", or per protocol "http=host:port;https=host:port;..."
  std::string bypass;  // ";"-separated host patterns ("*.example.com", "<local>"); may be empty
};

// Nothing when no manual proxy is switched on or none is named.
std::optional<ManualProxySettings> manual_proxy_settings();

}  // namespace corvane::platform
