// The one main window: a frameless GTK window hosting the web view that shows
// the embedded interface. It serves the assets and the command calls, and
// carries events and channel messages to the page.
#pragma once

#include <functional>
#include <string>

#include "core/bridge/dispatcher.h"
#include "core/bridge/events.h"
#include "core/platform/app_window.h"
#include "core/platform/url_opener.h"
#include "core/shell/asset_source.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tallowin {

struct MainWindowOptions {
  // Lets a WebDriver session drive the web view (tests only).
  bool automation = false;
  // Gives the web view fake capture devices, a screen among them (tests only).
  bool fake_capture_devices = false;
  // Called on the main thread when the application is asked to exit.
  std::function<void(int code)> on_exit;
  // Where the web view keeps its storage, and its cache.
  std::filesystem::path data_folder;
  std::filesystem::path cache_folder;
};

class MainWindow final : public AppWindow, public EventSink {
 public:
  // Creates the window hidden and starts loading the interface from
  // `assets`, served with the policy of page_policy.h. Main thread. `opener`
  // opens links the page tries to navigate to.
  MainWindow(MainWindowOptions options, const AssetSource& assets, UrlOpener& opener);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Command calls are answered only once this is set.
  void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  void show_main_window() override;
  void exit(int code) override;
  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() override;
  bool is_visible() override;
  bool is_focused() override;
  void start_dragging() override;
  void request_close() override;

  void emit(std::string_view event, const Json& payload) override;
  void send(std::string_view channel, const Bytes& message) override;
  std::uint64_t page_generation() const override { return page_generation_; }

  GtkWindow* gtk_window() const;

  // Whether the window is visible and not minimised.
  bool shown() const;

 private:
  static void serve_asset(void* request, void* self);
  static void serve_command(void* request, void* self);
  static int on_decide_policy(WebKitWebView*, void* decision, int type, void* self);
  static int on_permission_request(WebKitWebView*, void* request, void* self);
  static void on_automation_started(WebKitWebContext*, void* session, void* self);
  static WebKitWebView* on_automation_create_view(void* session, void* self);
  static int on_delete(GtkWidget*, void* event, void* self);
  static void on_load_changed(WebKitWebView*, int event, void* self);

  void run_script(const std::string& script);

  MainWindowOptions options_;
  const AssetSource& assets_;
  UrlOpener& opener_;
  // The key of the page's event and channel hooks (bridge_script.h).
  const std::string bridge_key_;
  const std::string policy_;
  Dispatcher* dispatcher_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::uint64_t page_generation_ = 0;
};

}  // namespace tallowin
