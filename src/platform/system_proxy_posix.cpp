#include "platform/system_proxy.h"

namespace corvane::platform {

// A Wine prefix's registry may name a proxy, but it is Wine's programs' and
// not this system's: the environment alone configures proxies here.
std::optional<ManualProxySettings> manual_proxy_settings() { return std::nullopt; }

}  // namespace corvane::platform
