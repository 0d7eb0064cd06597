// The launcher-entry count: the "Update" signal of
// com.canonical.Unity.LauncherEntry on the session bus, for the entry
// "application://com.brackwen.tallowin.desktop". Docks that know the entry show the count.
#pragma once

#include "core/platform/launcher_entry.h"

typedef struct _GDBusConnection GDBusConnection;

namespace tallowin {

class DbusLauncherEntry final : public LauncherEntry {
 public:
  DbusLauncherEntry() = default;
  ~DbusLauncherEntry() override;
  DbusLauncherEntry(const DbusLauncherEntry&) = delete;
  DbusLauncherEntry& operator=(const DbusLauncherEntry&) = delete;

  void set_count(std::uint32_t count) override;

 private:
  GDBusConnection* bus_ = nullptr;  // connected on first use
};

}  // namespace tallowin
