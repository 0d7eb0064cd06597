// Texts that speak of the operating system: its keys, where the program
// starts from, its tray, its folders and how to repair it. One table per
// platform; the build picks the table of the platform it is made for
// (TALLOWIN_PLATFORM, else the one it is built on), so every screen says what
// is true on the computer it runs on.

export interface HelpProblemTexts {
  symptom: string;
  cause: string;
  steps: Array<string | { text: string; commands: string[] }>;
  notes: string[];
}

export interface PlatformTexts {
  /** Settings rail hint of the Startup section. */
  startupHint: string;
  /** Title and switch label of launching at sign-in. */
  launchTitle: string;
  startMinimizedHint: string;
  shortcutHint: string;
  recordingHint: string;
  /** The refusal of a shortcut without Ctrl, Alt or the system key; the core says the same. */
  needsModifier: string;
  /** How the key the shortcut text calls "Super" is shown on a key cap. */
  superKeyCap: string;
  /** Privacy policy paragraphs 1 and 7, which name the computer's own things. */
  privacyLocal: string;
  privacyDevice: string;
  helpIntro: string;
  /** The problem "closes-after-ten-seconds" of the Help section. */
  closesSoon: HelpProblemTexts;
  /** What "Copy commands" puts between commands. */
  commandBreak: string;
  /** The recorder's hint under "Screen": who asks which screen to record. */
  screenPickerHint: string;
  /** The recorder's refusals when the web view cannot record or share the screen. */
  cannotRecord: string;
  cannotShareScreen: string;
}

export const LINUX_TEXTS: PlatformTexts = {
  startupHint: "Open when you sign in",
  launchTitle: "Open Tallowin when you sign in",
  startMinimizedHint:
    "Tallowin starts in the system tray, without opening its window. On a desktop without a tray, open Tallowin again to show the window. Turn this off to open the window when you sign in.",
  shortcutHint: "Press this anywhere on your desktop to bring the Tallowin window forward, even when it is closed to the tray.",
  recordingHint: "Hold Ctrl, Alt or the Super key and press another key. Esc cancels.",
  needsModifier: "Include Ctrl, Alt or the Super key in the shortcut.",
  superKeyCap: "Super",
  privacyLocal:
    "Tallowin is a chat app for AI trainers, operated by Brackwen. This policy covers a signed-in account. Local preview stays in your user account on this computer and is not sent to the Tallowin database.",
  privacyDevice: "Unread counts and your light or dark appearance choice stay on this device. Your desktop may show a notification when a new message arrives.",
  helpIntro:
    "Problems people have run into with Tallowin on Linux, and what fixed them. For anything else, write to the contact on the page where you downloaded Tallowin.",
  closesSoon: {
    symptom:
      "The window opens normally, then disappears on its own roughly 10 seconds later, every time. Tallowin is no longer running, not even in the tray. Newer versions show a warning with these steps as soon as the window opens, and again if the app still closes.",
    cause:
      "A VPN that filters network traffic, in particular Astrill, can install a library that Linux loads into every program you start, through the file /etc/ld.so.preload or the LD_PRELOAD variable. It stays loaded even while the VPN is off or closed. When that library is in a broken state, Tallowin stops as soon as it makes its first connection to the server. Taking the library out of the preload list fixes it.",
    steps: [
      "Quit Tallowin: choose Quit in the menu of its tray icon, or, on a desktop without a tray, run “pkill -x tallowin” in a terminal. Also quit the VPN completely.",
      {
        text: "Open a terminal and look for the VPN's library (its name contains “asproxy”) in the preload list and in LD_PRELOAD.",
        commands: ["cat /etc/ld.so.preload", 'echo "$LD_PRELOAD"'],
      },
      {
        text: "Remove it from /etc/ld.so.preload; this keeps a copy of the file first and asks for your password.",
        commands: ["sudo cp /etc/ld.so.preload /etc/ld.so.preload.bak", "sudo sed -i '/asproxy/Id' /etc/ld.so.preload"],
      },
      "If LD_PRELOAD named it, remove it where your session sets the variable, usually ~/.profile, ~/.bashrc or a file in ~/.config/environment.d.",
      "Sign out of your desktop and sign in again, then open Tallowin before you open the VPN. If it stays open for a minute, the fix worked. You can then start the VPN again.",
    ],
    notes: [
      "If it comes back later, the VPN has put its library back, usually after it started or updated itself. Remove it again. In the VPN's settings, look for an application filter or app guard option and turn it off, or add Tallowin as an exception, so it stops happening.",
      "If Tallowin still closes, uninstall the VPN, sign out and in again, and check with the commands of step 2 that nothing names its library any more.",
      "Tallowin writes its own restarts to ~/.local/share/com.brackwen.tallowin/logs/watchdog.log (under $XDG_DATA_HOME instead of ~/.local/share when that is set). If that file has new lines from the time the window closed, the problem is something else: send the lines along when you report it.",
    ],
  },
  commandBreak: "\n",
  screenPickerHint: "When you start, your desktop asks which screen or window to record.",
  cannotRecord:
    "This version of the WebKitGTK web view cannot record. Update WebKitGTK and install the GStreamer plug-ins (good, bad, ugly and libav), then try again.",
  cannotShareScreen: "This version of the WebKitGTK web view cannot share the screen. Update WebKitGTK.",
};

export const WINDOWS_TEXTS: PlatformTexts = {
  startupHint: "Open when Windows starts",
  launchTitle: "Open Tallowin when Windows starts",
  startMinimizedHint: "Tallowin starts in the system tray, without opening its window. Turn this off to open the window when Windows starts.",
  shortcutHint: "Press this anywhere in Windows to bring the Tallowin window forward, even from the tray.",
  recordingHint: "Hold Ctrl, Alt or the Windows key and press another key. Esc cancels.",
  needsModifier: "Include Ctrl, Alt or the Windows key in the shortcut.",
  superKeyCap: "Win",
  privacyLocal:
    "Tallowin is a chat app for AI trainers, operated by Brackwen. This policy covers a signed-in account. Local preview stays on that Windows user account and is not sent to the Tallowin database.",
  privacyDevice: "Unread counts and your light or dark appearance choice stay on this device. Windows may show a notification when a new message arrives.",
  helpIntro:
    "Problems people have run into with Tallowin on Windows, and what fixed them. For anything else, write to the contact on the page where you downloaded Tallowin.",
  closesSoon: {
    symptom:
      "The window opens normally, then disappears on its own roughly 10 seconds later, every time. Tallowin is gone from the tray too. Newer versions show a warning with these steps as soon as the window opens, and again if the app still closes.",
    cause:
      "A VPN that filters network traffic, in particular Astrill, leaves a filter in Windows' network stack (Winsock) that stays active even while the VPN is off or closed. When that filter is in a broken state, the part of Windows that draws the Tallowin window stops as soon as the app makes its first connection to the server. Resetting the network stack removes the broken entries.",
    steps: [
      "Quit Tallowin: right-click the tray icon and choose Quit. Also quit the VPN completely, including from the tray.",
      "Open Windows Terminal or PowerShell as administrator: press the Windows key, type “terminal”, then choose Run as administrator.",
      {
        text: "Run these three commands, one after the other. Each one prints a short confirmation.",
        commands: ["netsh winsock reset", "netsh int ip reset", "ipconfig /flushdns"],
      },
      "Restart Windows. The reset only finishes after a restart.",
      "Open Tallowin before you open the VPN. If it stays open for a minute, the reset worked. You can then start the VPN again.",
    ],
    notes: [
      "If it comes back later, the VPN has put its filter back, usually after it started or updated itself. Run the same reset again. In the VPN's settings, look for an application filter or app guard option and turn it off, or add Tallowin as an exception, so it stops happening.",
      "If the commands do not help, use the full reset: open Windows Settings, go to Network & internet, Advanced network settings, then Network reset. Windows reinstalls every network adapter, including the VPN's, and restarts. You may need to enter your Wi-Fi password again.",
      "Tallowin writes its own restarts to %LOCALAPPDATA%\\com.brackwen.tallowin\\logs\\watchdog.log. If that file has new lines from the time the window closed, the problem is something else: send the lines along when you report it.",
    ],
  },
  commandBreak: "\r\n",
  screenPickerHint: "When you start, Windows asks which screen or window to record.",
  cannotRecord: "This version of Windows' web view cannot record. Update Microsoft Edge WebView2 and try again.",
  cannotShareScreen: "This version of Windows' web view cannot share the screen. Update Microsoft Edge WebView2.",
};

/** The texts of the platform this interface was built for. */
export const platformTexts: PlatformTexts = __PLATFORM__ === "windows" ? WINDOWS_TEXTS : LINUX_TEXTS;
