// SPDX-License-Identifier: MIT

// Start-up of unchanged programs on a real X server (Xvfb, no window manager): the time
// from starting the process to the X server mapping its window, the peak memory by
// then, and the peak memory, page faults and CPU time of the whole run once the window
// was closed the way a window manager closes it (WM_DELETE_WINDOW).
//
//     startup_probe [--runs N] [--warmup N] [--settle MS] PROGRAM...
//
// The programs take turns, run after run; the medians are printed at the end.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double showMs = 0;
    long hwmShownKb = 0;  // VmHWM once the window was shown and had time to paint
    long maxRssKb = 0;    // the whole run, from wait4
    long minorFaults = 0; // the whole run: every page the program touched first
    double cpuMs = 0;     // the whole run, user and system
};

struct Probe {
    Display *display = nullptr;
    Window root = 0;
    Atom netWmPid = 0;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
};

// A window may be gone by the time its properties are asked for; that is no reason to stop.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

long vmHwmKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

long windowPid(const Probe &probe, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(probe.display, window, probe.netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data)
            == Success
        && data && format == 32 && count == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Waits for the next X event until deadline; false on time-out.
bool nextEvent(Display *display, XEvent &event, Clock::time_point deadline)
{
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(std::min<long long>(left, 100)));
    }
    XNextEvent(display, &event);
    return true;
}

bool waitExit(pid_t pid, int &status, rusage &usage, Clock::time_point deadline)
{
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool runOnce(const Probe &probe, const std::string &program, int settleMs, Sample &sample)
{
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "startup_probe: cannot start %s\n", program.c_str());
        return false;
    }

    Window shown = 0;
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    XEvent event;
    while (!shown && nextEvent(probe.display, event, deadline)) {
        if (event.type == MapNotify && event.xmap.event == probe.root && !event.xmap.override_redirect
            && windowPid(probe, event.xmap.window) == long(pid)) {
            sample.showMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            shown = event.xmap.window;
        }
    }

    int status = 0;
    rusage usage{};
    if (!shown) {
        std::fprintf(stderr, "startup_probe: %s showed no window\n", program.c_str());
        kill(pid, SIGKILL);
        waitExit(pid, status, usage, Clock::now() + std::chrono::seconds(5));
        return false;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    sample.hwmShownKb = vmHwmKb(pid);

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = shown;
    close.xclient.message_type = probe.wmProtocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(probe.wmDeleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(probe.display, shown, False, NoEventMask, &close);
    XFlush(probe.display);
    if (!waitExit(pid, status, usage, Clock::now() + std::chrono::seconds(10))) {
        std::fprintf(stderr, "startup_probe: %s did not exit after its window was closed\n", program.c_str());
        kill(pid, SIGKILL);
        waitExit(pid, status, usage, Clock::now() + std::chrono::seconds(5));
        return false;
    }
    // events of this run's other windows must not reach the next run
    while (XPending(probe.display))
        XNextEvent(probe.display, &event);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_probe: %s ended with status %d\n", program.c_str(), status);
        return false;
    }
    sample.maxRssKb = usage.ru_maxrss;
    sample.minorFaults = usage.ru_minflt;
    sample.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                   + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 20;
    int warmup = 3;
    int settleMs = 300;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--warmup" && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else if (arg == "--settle" && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else
            programs.push_back(arg);
    }
    if (programs.empty() || runs < 1) {
        std::fprintf(stderr, "usage: startup_probe [--runs N] [--warmup N] [--settle MS] PROGRAM...\n");
        return 2;
    }

    Probe probe;
    probe.display = XOpenDisplay(nullptr);
    if (!probe.display) {
        std::fprintf(stderr, "startup_probe: no X display (run it under xvfb-run)\n");
        return 2;
    }
    XSetErrorHandler(&ignoreXError);
    probe.root = DefaultRootWindow(probe.display);
    probe.netWmPid = XInternAtom(probe.display, "_NET_WM_PID", False);
    probe.wmProtocols = XInternAtom(probe.display, "WM_PROTOCOLS", False);
    probe.wmDeleteWindow = XInternAtom(probe.display, "WM_DELETE_WINDOW", False);
    XSelectInput(probe.display, probe.root, SubstructureNotifyMask);
    XSync(probe.display, False);
    // the programs talk to this X server, whatever the caller's session says
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    std::vector<std::vector<Sample>> samples(programs.size());
    for (int run = 0; run < warmup + runs; ++run) {
        for (size_t p = 0; p < programs.size(); ++p) {
            Sample sample;
            if (!runOnce(probe, programs[p], settleMs, sample))
                return 1;
            if (run >= warmup)
                samples[p].push_back(sample);
        }
    }

    std::printf("%-36s %9s %9s %15s %11s %13s %11s\n", "program", "show ms", "min ms", "VmHWM shown KB", "max RSS KB",
                "minor faults", "CPU ms");
    std::vector<double> show(programs.size()), hwm(programs.size()), rss(programs.size());
    for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> ms, hwms, rsss, faults, cpu;
        for (const Sample &s : samples[p]) {
            ms.push_back(s.showMs);
            hwms.push_back(double(s.hwmShownKb));
            rsss.push_back(double(s.maxRssKb));
            faults.push_back(double(s.minorFaults));
            cpu.push_back(s.cpuMs);
        }
        show[p] = median(ms);
        hwm[p] = median(hwms);
        rss[p] = median(rsss);
        std::printf("%-36s %9.1f %9.1f %15.0f %11.0f %13.0f %11.1f\n", programs[p].c_str(), show[p],
                    *std::min_element(ms.begin(), ms.end()), hwm[p], rss[p], median(faults), median(cpu));
    }
    for (size_t p = 1; p < programs.size(); ++p) {
        std::printf("%s / %s: time %.2f, VmHWM %.2f, max RSS %.2f (goal <= 1.2 each)\n", programs[0].c_str(),
                    programs[p].c_str(), show[0] / show[p], hwm[0] / hwm[p], rss[0] / rss[p]);
    }
    XCloseDisplay(probe.display);
    return 0;
}
