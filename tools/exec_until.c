/* Starts a program and ends as soon as it has reached a point, so that
 * hyperfine can time exec -> that point. Built by tools/bench.sh.
 *
 *   exec_until --painted CMD [ARG]...
 *       until the first top-level window that CMD maps shows content: two
 *       or more colours inside it (Xvfb -br makes the empty screen black,
 *       so the server's own background fill alone does not count).
 *   exec_until --request PORT CMD [ARG]...
 *       until the first bytes of a request reach 127.0.0.1:PORT, which this
 *       program listens on in the page server's place.
 *
 * Then CMD's process group is killed and this program exits at once (the
 * dying group is not waited for, so its teardown is not timed). The time
 * from the fork to the point, in microseconds, is appended to the file in
 * EXEC_UNTIL_LOG when that is set. With EXEC_UNTIL_CPUS set to a list of
 * cores ("2,3"), CMD runs on those alone, while this program's polling may
 * stay on others. Gives up after 30 seconds. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Pins the calling process to the cores listed in EXEC_UNTIL_CPUS. */
static void PinToListedCores(void) {
  const char *list = getenv("EXEC_UNTIL_CPUS");
  if (!list || !*list) return;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  for (char *end; *list; list = *end ? end + 1 : end) {
    const long core = strtol(list, &end, 10);
    if (end == list || core < 0 || core >= CPU_SETSIZE) _exit(126);
    CPU_SET((int)core, &cores);
  }
  if (sched_setaffinity(0, sizeof cores, &cores) != 0) _exit(126);
}

static pid_t Start(char **argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    PinToListedCores();
    execvp(argv[0], argv);
    perror(argv[0]);
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

static int Finish(pid_t pid, double started, int reached) {
  const double elapsed = Now() - started;
  kill(-pid, SIGKILL);
  if (!reached) {
    fprintf(stderr, "exec_until: not reached within the bound\n");
    return 1;
  }
  const char *log = getenv("EXEC_UNTIL_LOG");
  FILE *out = log ? fopen(log, "a") : NULL;
  if (out) {
    fprintf(out, "%.0f\n", elapsed * 1e6);
    fclose(out);
  }
  return 0;
}

static int IgnoreXErrors(Display *display, XErrorEvent *error) {
  (void)display;
  (void)error;
  return 0;
}

/* Two colours or more in the window's current contents. */
static int ShowsContent(Display *display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return 0;
  XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                            (unsigned)attributes.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  int distinct = 0;
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < attributes.height && !distinct; y += 1)
    for (int x = 0; x < attributes.width && !distinct; x += 1)
      distinct = XGetPixel(image, x, y) != first;
  XDestroyImage(image);
  return distinct;
}

static int UntilPainted(char **argv) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "exec_until: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXErrors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  const double started = Now();
  const pid_t pid = Start(argv);
  Window watched = 0;
  int reached = 0;
  while (!reached && Now() - started < 30) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !watched && event.xmap.event == root) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
            attributes.class == InputOutput && attributes.width * attributes.height >= 100)
          watched = event.xmap.window;
      }
    }
    if (watched && ShowsContent(display, watched)) reached = 1;
    if (!reached) usleep(250);
  }
  return Finish(pid, started, reached);
}

static int UntilRequest(int port, char **argv) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    perror("exec_until: listen");
    return 2;
  }
  const double started = Now();
  const pid_t pid = Start(argv);
  int reached = 0;
  struct pollfd waiting = {listener, POLLIN, 0};
  if (poll(&waiting, 1, 30000) > 0) {
    const int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    struct pollfd reading = {client, POLLIN, 0};
    char byte;
    reached = client >= 0 && poll(&reading, 1, 30000) > 0 && recv(client, &byte, 1, MSG_PEEK) == 1;
  }
  return Finish(pid, started, reached);
}

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "--painted") == 0) return UntilPainted(argv + 2);
  if (argc >= 4 && strcmp(argv[1], "--request") == 0) return UntilRequest(atoi(argv[2]), argv + 3);
  fprintf(stderr, "usage: exec_until --painted CMD... | --request PORT CMD...\n");
  return 2;
}
