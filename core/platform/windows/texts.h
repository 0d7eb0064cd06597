// The Windows table of platform texts (platform/texts.h). The network filter
// here is a Winsock catalog entry of a filtering VPN.
#pragma once

namespace tallowin {

inline constexpr PlatformTexts kPlatformTexts{
    .shortcut_needs_modifier = "Include Ctrl, Alt or the Windows key in the shortcut.",
    .network_filter_warning =
        "Astrill VPN (or another VPN that filters traffic) left a filter in Windows' network stack that makes "
        "Tallowin close on its own about 15 seconds after it opens.\n"
        "\n"
        "To fix it: quit Tallowin and the VPN, open Windows Terminal as administrator, and run these three "
        "commands:\n"
        "\n"
        "    netsh winsock reset\n"
        "    netsh int ip reset\n"
        "    ipconfig /flushdns\n"
        "\n"
        "Then restart Windows and open Tallowin before the VPN. The same steps are under Settings > Help in "
        "Tallowin.",
    .network_filter_found =
        "found Astrill's Winsock component (ASProxy64.dll) in the catalog; Tallowin will crash at its first "
        "network use",
};

}  // namespace tallowin
