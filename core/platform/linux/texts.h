// The Linux table of platform texts (platform/texts.h). The network filter
// here is a library of a filtering VPN preloaded into every program through
// /etc/ld.so.preload or LD_PRELOAD.
#pragma once

namespace tallowin {

inline constexpr PlatformTexts kPlatformTexts{
    .shortcut_needs_modifier = "Include Ctrl, Alt or the Super key in the shortcut.",
    .network_filter_warning =
        "Astrill VPN (or another VPN that filters traffic) left a library that Linux loads into every program "
        "(through /etc/ld.so.preload or LD_PRELOAD), and it makes Tallowin close on its own about 15 seconds "
        "after it opens.\n"
        "\n"
        "To fix it: quit Tallowin and the VPN, open a terminal, and take the VPN's library out of the preload "
        "list (this asks for your password):\n"
        "\n"
        "    sudo sed -i '/asproxy/Id' /etc/ld.so.preload\n"
        "\n"
        "If LD_PRELOAD names the library too, remove it where your session sets it. Then sign out, sign in again "
        "and open Tallowin before the VPN. The same steps are under Settings > Help in Tallowin.",
    .network_filter_found =
        "found Astrill's network filter library in the preload list (/etc/ld.so.preload or LD_PRELOAD); "
        "Tallowin will crash at its first network use",
};

}  // namespace tallowin
