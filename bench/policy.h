// The web view's hardware-acceleration policy for a benchmark run, from
// KELVOR_BENCH_POLICY ("on-demand", "always", "never"; unset or empty keeps
// WebKit's default). Prints the policy in force as "siyosat NAME".
#pragma once

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvor::bench {

inline void apply_policy(WebKitWebView* view) {
  static constexpr struct {
    std::string_view name;
    WebKitHardwareAccelerationPolicy policy;
  } kPolicies[] = {{"on-demand", WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND},
                   {"always", WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
                   {"never", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER}};
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const char* wanted = std::getenv("KELVOR_BENCH_POLICY");
  for (const auto& p : kPolicies) {
    if (wanted && p.name == wanted)
      webkit_settings_set_hardware_acceleration_policy(settings, p.policy);
  }
  const auto now = webkit_settings_get_hardware_acceleration_policy(settings);
  for (const auto& p : kPolicies) {
    if (p.policy == now)
      std::printf("siyosat %.*s\n", static_cast<int>(p.name.size()), p.name.data());
  }
  std::fflush(stdout);
}

}  // namespace kelvor::bench
