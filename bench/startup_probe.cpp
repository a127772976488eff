// SPDX-License-Identifier: MIT

// Start-up and first press of unchanged programs on a real X server (Xvfb, no window
// manager): the time from starting the process to the X server mapping its window, the
// peak memory and the CPU of all its threads once it had time to paint; then, in a window that is tiempo's form, presses of its start
// button ("Iniciar", clicked through XTest) against a loopback server run here, which
// the programs get as TIEMPO_BASE_URL: the time from each click to the request reaching
// that server and the peak memory after two presses; and the peak memory, page faults
// and CPU time of the whole run once the window was closed the way a window manager
// closes it (WM_DELETE_WINDOW).
//
//     startup_probe [--runs N] [--warmup N] [--settle MS] [--presses N] PROGRAM...
//
// The programs take turns, run after run; the medians, minima and maxima are printed at
// the end, with each program's ratios to the last one given. Every program runs under
// the caller's session bus, which must be set (dbus-run-session), so that no program
// starts a bus of its own.

#include "HttpTestServer.h"
#include "Loopback.h"

#include <QFile>

// after Qt's headers: Xlib's macros (Bool, Status, None...) would break them
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>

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
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The form both tiempo and form_window show (src/ui/Unit1.ui): its size, and the middle
// of its start button, in window coordinates.
constexpr int FormWidth = 578;
constexpr int FormHeight = 372;
constexpr int StartButtonX = 24 + 81 / 2;
constexpr int StartButtonY = 32 + 41 / 2;

// How long the first press of a program may take to send its request before the
// program counts as one whose press sends nothing.
constexpr int FirstRequestWaitMs = 5000;

// What a program's window does with presses, as its first run showed.
enum class Pressing {
    NoButton,     // the window is not the form (a yardstick such as minimal_window): not pressed
    SendsNothing, // the form, whose press sends no request (form_window)
    SendsGet,     // the form, whose press sends its GET to the loopback server (tiempo)
};

struct Sample {
    double showMs = 0;
    long hwmShownKb = 0;      // VmHWM once the window was shown and had time to paint
    double cpuShownMs = 0;    // CPU of all its threads by then, from the scheduler's count
    long hwmPressedKb = -1;   // VmHWM once the second press's reply was sent and had time to show
    double firstPressMs = -1; // click → request at the server; -1 when no request was sent
    double laterPressMs = -1; // the same, median of the presses after the first
    long maxRssKb = 0;        // the whole run, from wait4
    long minorFaults = 0;     // the whole run: every page the program touched first
    double cpuMs = 0;         // the whole run, user and system
};

struct Probe {
    Display *display = nullptr;
    Window root = 0;
    Atom netWmPid = 0;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    int settleMs = 300;
    int presses = 3;
    HttpTestServer *server = nullptr;
    QByteArray reply;
    qsizetype replyBytesDue = 0; // what the server must have sent once every reply so far went out
    // a program missing here has not been run yet, or has the form and was not pressed yet
    std::map<std::string, Pressing> pressing;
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

// The CPU time all of the process's threads have had so far, in milliseconds: the sum of
// the scheduler's own count (nanoseconds, /proc/<pid>/task/<tid>/schedstat), far finer
// than the clock ticks of /proc/<pid>/stat.
double cpuNowMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    double ns = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu)
            ns += onCpu;
    }
    closedir(dir);
    return ns / 1e6;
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

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The form's size tells that the button is where the form description puts it.
bool showsTheForm(const Probe &probe, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(probe.display, window, &attributes) && attributes.width == FormWidth
           && attributes.height == FormHeight;
}

// Whether this run's window is the form is what the program's first run said.
bool checkForm(Probe &probe, Window window, const std::string &program)
{
    const bool form = showsTheForm(probe, window);
    const auto known = probe.pressing.find(program);
    if (known == probe.pressing.end()) {
        if (!form)
            probe.pressing[program] = Pressing::NoButton;
        return true;
    }
    if (form == (known->second == Pressing::NoButton)) {
        std::fprintf(stderr, "startup_probe: the window of %s %s the form's %dx%d this time, unlike in its first run\n",
                     program.c_str(), form ? "is" : "is not", FormWidth, FormHeight);
        return false;
    }
    return true;
}

// A real click through the X server, as a pointer would make it; clicked is when the
// button is let go, which is when a push button acts. False if the window is gone.
bool clickStartButton(const Probe &probe, Window window, Clock::time_point &clicked)
{
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(probe.display, window, probe.root, StartButtonX, StartButtonY, &x, &y, &child))
        return false;
    XTestFakeMotionEvent(probe.display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(probe.display, Button1, True, CurrentTime);
    XSync(probe.display, False);
    clicked = Clock::now();
    XTestFakeButtonEvent(probe.display, Button1, False, CurrentTime);
    XSync(probe.display, False);
    return true;
}

// Waits until the server has sent every reply due, so the program has all of it.
bool waitRepliesSent(const Probe &probe, Clock::time_point deadline)
{
    while (probe.server->bytesSent() < probe.replyBytesDue) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One press and what follows it up to the settle time; pressMs is left alone when the
// program's press sends nothing.
bool pressOnce(Probe &probe, Window window, const std::string &program, int press, double &pressMs)
{
    const qsizetype before = probe.server->requests().size();
    Clock::time_point clicked;
    if (!clickStartButton(probe, window, clicked)) {
        std::fprintf(stderr, "startup_probe: the window of %s is gone before press %d\n", program.c_str(), press);
        return false;
    }
    const auto known = probe.pressing.find(program);
    const bool first = known == probe.pressing.end();
    const int waitMs = first ? FirstRequestWaitMs : known->second == Pressing::SendsGet ? 20000 : 0;
    const bool arrived = probe.server->waitForRequests(int(before) + 1, waitMs);
    const double ms = msSince(clicked);
    if (first)
        probe.pressing[program] = arrived ? Pressing::SendsGet : Pressing::SendsNothing;
    else if (!arrived && known->second == Pressing::SendsGet) {
        std::fprintf(stderr, "startup_probe: press %d of %s sent no request\n", press, program.c_str());
        return false;
    }

    if (arrived) {
        const QByteArray request = probe.server->requests().at(before);
        if (!request.startsWith("GET ")) {
            std::fprintf(stderr, "startup_probe: press %d of %s sent no GET: %s\n", press, program.c_str(),
                         request.left(80).constData());
            return false;
        }
        pressMs = ms;
        probe.replyBytesDue += probe.reply.size();
        // the next connection, whichever program makes it, finds its reply waiting
        probe.server->enqueue(probe.reply);
        if (!waitRepliesSent(probe, Clock::now() + std::chrono::seconds(10))) {
            std::fprintf(stderr, "startup_probe: the reply to press %d of %s did not go out\n", press, program.c_str());
            return false;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(probe.settleMs));
    const qsizetype received = probe.server->requests().size() - before;
    if (received != (arrived ? 1 : 0)) {
        std::fprintf(stderr, "startup_probe: press %d of %s: %lld requests reached the server, %d expected\n", press,
                     program.c_str(), static_cast<long long>(received), arrived ? 1 : 0);
        return false;
    }
    return true;
}

bool runOnce(Probe &probe, const std::string &program, Sample &sample)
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
            sample.showMs = msSince(start);
            shown = event.xmap.window;
        }
    }

    int status = 0;
    rusage usage{};
    if (!shown)
        std::fprintf(stderr, "startup_probe: %s showed no window\n", program.c_str());
    bool ok = shown && checkForm(probe, shown, program);
    if (ok) {
        std::this_thread::sleep_for(std::chrono::milliseconds(probe.settleMs));
        sample.hwmShownKb = vmHwmKb(pid);
        sample.cpuShownMs = cpuNowMs(pid);
    }
    const auto known = probe.pressing.find(program);
    if (ok && (known == probe.pressing.end() || known->second != Pressing::NoButton)) {
        std::vector<double> later;
        for (int press = 1; ok && press <= probe.presses; ++press) {
            double ms = -1;
            ok = pressOnce(probe, shown, program, press, ms);
            if (press == 1)
                sample.firstPressMs = ms;
            else
                later.push_back(ms);
            if (press == 2)
                sample.hwmPressedKb = vmHwmKb(pid);
        }
        if (ok)
            sample.laterPressMs = median(later);
    }
    if (!ok) {
        kill(pid, SIGKILL);
        waitExit(pid, status, usage, Clock::now() + std::chrono::seconds(5));
        return false;
    }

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

// Characters, not bytes: the dashes below are two or three bytes each.
size_t displayWidth(const std::string &text)
{
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string &text, size_t width, bool left)
{
    const std::string fill(width > displayWidth(text) ? width - displayWidth(text) : 0, ' ');
    return left ? text + fill : fill + text;
}

std::string number(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "median (min–max)", or a dash when the figure does not apply.
std::string spread(const std::vector<double> &values, int decimals)
{
    if (values.empty())
        return "—";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return number(median(values), decimals) + " (" + number(*low, decimals) + "–" + number(*high, decimals) + ")";
}

// A dash when either figure does not apply (0).
std::string ratio(double value, double baseline)
{
    return value > 0 && baseline > 0 ? number(value / baseline, 2) : "—";
}

// The programs as the table names them: their file names, unless two share one.
std::vector<std::string> displayNames(const std::vector<std::string> &programs)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    bool clash = false;
    for (const std::string &program : programs) {
        const size_t slash = program.rfind('/');
        names.push_back(slash == std::string::npos ? program : program.substr(slash + 1));
        clash = clash || !seen.insert(names.back()).second;
    }
    return clash ? programs : names;
}

// One program's medians, for the ratios; a figure that does not apply is 0.
struct Summary {
    double showMs = 0;
    double cpuShownMs = 0;
    double cpuMs = 0;
    double hwmShownKb = 0;
    double hwmPressedKb = 0;
    double maxRssKb = 0;
    double firstPressMs = 0;
    double laterPressMs = 0;
};

void report(const Probe &probe, const std::vector<std::string> &programs,
            const std::vector<std::vector<Sample>> &samples)
{
    const std::vector<std::string> names = displayNames(programs);
    const std::vector<std::string> header = {"program",        "window ms",        "CPU shown ms", "CPU run ms",
                                             "VmHWM shown KB", "VmHWM pressed KB", "1st press ms", "later press ms",
                                             "max RSS KB",     "minor faults"};
    std::vector<std::vector<std::string>> rows;
    std::vector<Summary> summaries;
    for (size_t p = 0; p < programs.size(); ++p) {
        const Pressing pressing = probe.pressing.at(programs[p]);
        std::vector<double> show, cpuShown, cpu, hwmShown, hwmPressed, first, later, rss, faults;
        for (const Sample &s : samples[p]) {
            show.push_back(s.showMs);
            cpuShown.push_back(s.cpuShownMs);
            cpu.push_back(s.cpuMs);
            hwmShown.push_back(double(s.hwmShownKb));
            if (pressing != Pressing::NoButton)
                hwmPressed.push_back(double(s.hwmPressedKb));
            if (pressing == Pressing::SendsGet) {
                first.push_back(s.firstPressMs);
                later.push_back(s.laterPressMs);
            }
            rss.push_back(double(s.maxRssKb));
            faults.push_back(double(s.minorFaults));
        }
        rows.push_back({names[p], spread(show, 1), spread(cpuShown, 1), spread(cpu, 1), spread(hwmShown, 0),
                        spread(hwmPressed, 0), spread(first, 2), spread(later, 2), number(median(rss), 0),
                        number(median(faults), 0)});
        Summary summary;
        summary.showMs = median(show);
        summary.cpuShownMs = median(cpuShown);
        summary.cpuMs = median(cpu);
        summary.hwmShownKb = median(hwmShown);
        summary.hwmPressedKb = hwmPressed.empty() ? 0 : median(hwmPressed);
        summary.maxRssKb = median(rss);
        summary.firstPressMs = first.empty() ? 0 : median(first);
        summary.laterPressMs = later.empty() ? 0 : median(later);
        summaries.push_back(summary);
    }

    std::vector<size_t> widths;
    for (size_t c = 0; c < header.size(); ++c) {
        size_t width = displayWidth(header[c]);
        for (const auto &row : rows)
            width = std::max(width, displayWidth(row[c]));
        widths.push_back(width);
    }
    const auto printRow = [&](const std::vector<std::string> &cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c)
            line += (c ? "  " : "") + padded(cells[c], widths[c], c == 0);
        std::printf("%s\n", line.c_str());
    };
    std::printf("median (min–max) of %zu runs; press: from the click on \"Iniciar\" to its GET reaching the "
                "loopback server; VmHWM pressed: after the second press; —: no such button, or no request\n",
                samples.front().size());
    printRow(header);
    for (const auto &row : rows)
        printRow(row);

    const Summary &base = summaries.back();
    for (size_t p = 0; p < programs.size(); ++p) {
        const Summary &s = summaries[p];
        std::string line = names[p] + ":";
        if (p + 1 < programs.size())
            line = names[p] + " / " + names.back() + ": window " + ratio(s.showMs, base.showMs) + ", CPU shown "
                   + ratio(s.cpuShownMs, base.cpuShownMs) + ", CPU run " + ratio(s.cpuMs, base.cpuMs) + ", VmHWM shown "
                   + ratio(s.hwmShownKb, base.hwmShownKb) + ", VmHWM pressed "
                   + ratio(s.hwmPressedKb, base.hwmPressedKb) + ", max RSS " + ratio(s.maxRssKb, base.maxRssKb) + ";";
        else if (s.firstPressMs <= 0)
            continue;
        if (s.firstPressMs > 0)
            line += " 1st press / later presses " + ratio(s.firstPressMs, s.laterPressMs);
        else
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    Probe probe;
    int runs = 20;
    int warmup = 3;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--warmup" && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else if (arg == "--settle" && i + 1 < argc)
            probe.settleMs = std::atoi(argv[++i]);
        else if (arg == "--presses" && i + 1 < argc)
            probe.presses = std::atoi(argv[++i]);
        else
            programs.push_back(arg);
    }
    if (programs.empty() || runs < 1 || probe.presses < 2) {
        std::fprintf(stderr, "usage: startup_probe [--runs N] [--warmup N] [--settle MS] [--presses N>=2] "
                             "PROGRAM...\n");
        return 2;
    }
    // without a bus each Qt program would start one (dbus-launch), some 30 ms of its start-up
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        std::fprintf(stderr, "startup_probe: DBUS_SESSION_BUS_ADDRESS is not set: run it under dbus-run-session, "
                             "so that all programs share one session bus\n");
        return 2;
    }

    QFile replyBody(QStringLiteral(TIEMPO_BENCH_DATA "/worked_example.json"));
    if (!replyBody.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "startup_probe: cannot read %s\n", qPrintable(replyBody.fileName()));
        return 2;
    }
    probe.reply = HttpTestServer::reply(200, "OK", replyBody.readAll(),
                                        {"Content-Type: application/json; charset=utf-8", "Connection: close"});
    HttpTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "startup_probe: cannot listen on 127.0.0.1\n");
        return 2;
    }
    probe.server = &server;
    server.enqueue(probe.reply);

    probe.display = XOpenDisplay(nullptr);
    if (!probe.display) {
        std::fprintf(stderr, "startup_probe: no X display (run it under xvfb-run)\n");
        return 2;
    }
    int xtestEvent = 0;
    int xtestError = 0;
    int xtestMajor = 0;
    int xtestMinor = 0;
    if (!XTestQueryExtension(probe.display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor)) {
        std::fprintf(stderr, "startup_probe: the X server has no XTest extension to press buttons with\n");
        return 2;
    }
    XSetErrorHandler(&ignoreXError);
    probe.root = DefaultRootWindow(probe.display);
    probe.netWmPid = XInternAtom(probe.display, "_NET_WM_PID", False);
    probe.wmProtocols = XInternAtom(probe.display, "WM_PROTOCOLS", False);
    probe.wmDeleteWindow = XInternAtom(probe.display, "WM_DELETE_WINDOW", False);
    XSelectInput(probe.display, probe.root, SubstructureNotifyMask);
    XSync(probe.display, False);

    // what the programs inherit: this X server, whatever the caller's session says; the
    // loopback server as the weather service, reached directly, with a key
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    bypassProxies();
    setenv("TIEMPO_BASE_URL", server.url().toUtf8().constData(), 1);
    setenv("TIEMPO_API_KEY", "k3y", 1);

    std::vector<std::vector<Sample>> samples(programs.size());
    for (int run = 0; run < warmup + runs; ++run) {
        for (size_t p = 0; p < programs.size(); ++p) {
            Sample sample;
            if (!runOnce(probe, programs[p], sample))
                return 1;
            if (run >= warmup)
                samples[p].push_back(sample);
        }
    }
    report(probe, programs, samples);
    XCloseDisplay(probe.display);
    return 0;
}
