// Looks at and pokes X11 windows the way a person would, for tests and
// benchmarks that run the real program under a virtual display.
//   xwin find TITLE              one line per top-level window so titled: "<id> viewable|hidden"
//   xwin focused                 the title of the window that has the input focus
//   xwin close TITLE             asks each viewable window so titled to close (WM_DELETE_WINDOW)
//   xwin shot FILE.png           the whole screen as a PNG
//   xwin wait-color RRGGBB MS    waits until a pixel of that colour shows in the screen's middle
//                                column; prints the milliseconds waited (exit 1 on time-out)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Windows of other clients come and go while we walk the tree; a window that
// vanished between listing and reading simply is not there any more, which
// Xlib's default handler would turn into exiting the tool.
int ignore_vanished_windows(Display*, XErrorEvent*) { return 0; }

std::string title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string title(name);
    XFree(name);
    return title;
  }
  return {};
}

// Top-level client windows: the root's children, or their children when a
// window manager reparents them.
void collect(Display* d, Window w, int depth, const std::string& title, std::vector<Window>& out) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    if (title_of(d, children[i]) == title)
      out.push_back(children[i]);
    else if (depth < 2)
      collect(d, children[i], depth + 1, title, out);
  }
  if (children) XFree(children);
}

bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

int shot(Display* d, const char* file) {
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* image = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 1;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, a.width, a.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      guchar* out = pixels + y * stride + x * 3;
      out[0] = (p >> 16) & 0xff;
      out[1] = (p >> 8) & 0xff;
      out[2] = p & 0xff;
    }
  XDestroyImage(image);
  gboolean saved = gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved ? 0 : 1;
}

int wait_color(Display* d, const char* hex, int limit_ms) {
  unsigned long wanted = std::strtoul(hex, nullptr, 16);
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    XImage* column = XGetImage(d, root, a.width / 2, 0, 1, a.height, AllPlanes, ZPixmap);
    bool found = false;
    for (int y = 0; column && y < a.height && !found; ++y) found = (XGetPixel(column, 0, y) & 0xffffff) == wanted;
    if (column) XDestroyImage(column);
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (found) {
      std::printf("%lld\n", static_cast<long long>(waited));
      return 0;
    }
    if (waited > limit_ms) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xwin find|focused|close|shot|wait-color ...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xwin: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_vanished_windows);
  const std::string verb = argv[1];
  int rc = 0;
  if ((verb == "find" || verb == "close") && argc == 3) {
    std::vector<Window> windows;
    collect(d, DefaultRootWindow(d), 0, argv[2], windows);
    for (Window w : windows) {
      if (verb == "find") {
        std::printf("0x%lx %s\n", w, viewable(d, w) ? "viewable" : "hidden");
      } else if (viewable(d, w)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
      }
    }
  } else if (verb == "focused") {
    Window w;
    int revert;
    XGetInputFocus(d, &w, &revert);
    // Focus may sit on a child of the top-level window.
    for (int i = 0; i < 4 && w > PointerRoot && title_of(d, w).empty(); ++i) {
      Window root, parent, *children = nullptr;
      unsigned int n;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
      if (children) XFree(children);
      w = parent;
    }
    std::printf("%s\n", w > PointerRoot ? title_of(d, w).c_str() : "");
  } else if (verb == "shot" && argc == 3) {
    rc = shot(d, argv[2]);
  } else if (verb == "wait-color" && argc == 4) {
    rc = wait_color(d, argv[2], std::atoi(argv[3]));
  } else {
    std::fprintf(stderr, "xwin: unknown use of %s\n", verb.c_str());
    rc = 2;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return rc;
}
