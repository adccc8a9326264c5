/* The floor for "exec to a window on screen": a bare Xlib program that opens
 * a window the panel's size in the bottom-right corner, paints one string
 * when exposed, and waits to be killed. Built by tools/bench.sh. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "bare_window: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const unsigned width = 249, height = 81;
  const int x = DisplayWidth(display, screen) - (int)width - 2;
  const int y = DisplayHeight(display, screen) - (int)height - 2;
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 1,
                                      BlackPixel(display, screen), WhitePixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  GC gc = DefaultGC(display, screen);
  const char *text = "2026-12-21 23:59:58";
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      XDrawString(display, window, gc, 10, 40, text, (int)strlen(text));
      XFlush(display);
    }
  }
}
