// The application and its main window, as commands and start-up see them.
#pragma once

namespace tallowin {

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Brings the main window forward: leaves the minimised state, shows it and
  // gives it keyboard focus. Every path that brings the window up uses this.
  // Main thread only.
  virtual void show_main_window() = 0;
  // Asks the event loop to end; the process then exits with `code`.
  // Main thread only.
  virtual void exit(int code) = 0;

  // The page's own title bar drives these. Main thread only.
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
  // Whether the window is on screen, and whether it has keyboard focus.
  virtual bool is_visible() = 0;
  virtual bool is_focused() = 0;
  // Moves the window with the pointer while its button stays down.
  virtual void start_dragging() = 0;
  // The same as any close request: the window hides.
  virtual void request_close() = 0;
};

}  // namespace tallowin
