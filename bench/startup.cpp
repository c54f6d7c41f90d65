// From the command to the picture: each viewer started with a file on a virtual screen, timed
// from its start to the screen's last change before 1.5 s without any (what a user waits for
// until the picture stands still). Xvfb with openbox as the window manager; an X client of our
// own watches the root window through the Damage extension.
//
// Contenders: Le Mirandel (mirandel --voir FILE) beside Debian's feh, ristretto, qimgv and eog,
// on a 4000 x 3000 JPEG, a 2000 x 1500 BMP, a 4000 x 3000 GIF and PCX (the tiled photograph of
// photograph.h) and an EMF drawing of tests/data. Paired rounds, the order turning each round;
// times are wall-clock (what is waited for), the median per contender, and the ratio the median
// of per-round peer / ours. A viewer that changes nothing on the screen, or leaves after an
// error, shows "no picture" for that file.
//
//   bench_startup [ROUNDS]       default 5 rounds
//   MIRANDEL_BENCH_DIR           where the pictures are written (default: the temporary folder)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "paired.h"
#include "photograph.h"
#include "programs.h"

// Xlib's macros (None, Bool, Status) would break Qt's headers: X comes last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr double kQuiet = 1.5;    // the screen stands still this long: the picture is there
constexpr double kGiveUp = 10.0;  // nothing settles by then: counted as no picture
constexpr const char* kDisplay = ":73";

// The environment of a viewer: ours, on the virtual screen, with Qt on X (the benchmarks run
// with the offscreen platform).
std::vector<std::string> ViewerEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
            std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.emplace_back(*e);
    env.emplace_back(std::string("DISPLAY=") + kDisplay);
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv) {
    return bench_programs::Start(argv, ViewerEnvironment());
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The screen and its watcher.
class DamageWatch {
  public:
    bool Open() {
        for (int i = 0; i < 200 && !display_; ++i) {
            display_ = XOpenDisplay(kDisplay);
            if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!display_ || !XDamageQueryExtension(display_, &damageEvent_, &damageError_))
            return false;
        damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
        XSync(display_, False);
        return true;
    }
    ~DamageWatch() {
        if (display_) XCloseDisplay(display_);
    }

    // Seconds from start to the last change seen before `quiet` seconds without any, or before
    // `limit`; negative when nothing changed. `alive` answers whether to keep watching.
    double LastChange(Clock::time_point start, double quiet, double limit,
                      const std::function<bool()>& alive = {}) {
        double last = -1;
        while (Since(start) < limit) {
            if (Drain()) last = Since(start);
            const double idle = Since(start) - std::max(last, 0.0);
            if (last >= 0 && idle >= quiet) break;
            if (last < 0 && alive && !alive()) break;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        return last;
    }

  private:
    // Whether any change came in; asks for the next ones.
    bool Drain() {
        bool changed = false;
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            changed |= event.type == damageEvent_ + XDamageNotify;
        }
        if (changed) {
            XDamageSubtract(display_, damage_, None, None);
            XFlush(display_);
        }
        return changed;
    }

    Display* display_ = nullptr;
    Damage damage_ = 0;
    int damageEvent_ = 0, damageError_ = 0;
};

struct Viewer {
    std::string name;
    std::vector<std::string> command;  // the file is added at the end
};

// One start of a viewer: seconds to its last change, NaN for no picture.
double TimeToPicture(DamageWatch& screen, const Viewer& viewer, const std::string& file) {
    screen.LastChange(Clock::now(), 0.3, 3);  // what was left settles first
    std::vector<std::string> argv = viewer.command;
    argv.push_back(file);
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv);
    bool exited = false;
    int status = 0;
    const double last = screen.LastChange(start, kQuiet, kGiveUp, [&] {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return !exited;
    });
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (!exited) Stop(pid);
    // A viewer that left with an error had nothing to show, whatever it drew on its way out.
    if (pid <= 0 || last < 0 || (exited && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)))
        return NAN;
    return last;
}

struct Case {
    std::string what, file;
};

void Measure(DamageWatch& screen, const std::vector<Viewer>& viewers, const Case& c, int rounds) {
    std::vector<std::string> names;
    for (const Viewer& v : viewers) names.push_back(v.name);
    const bench::Rounds r = bench::Interleave(
        names, rounds, [&](size_t v) { return TimeToPicture(screen, viewers[v], c.file); });
    std::printf("%s\n  %-20s %12s %9s\n", c.what.c_str(), "viewer", "median ms", "x ours");
    const auto median = [&](size_t v) {
        std::vector<double> shown;
        for (double s : r.seconds[v])
            if (!std::isnan(s)) shown.push_back(s);
        return shown.size() * 2 > r.seconds[v].size() ? bench::Median(shown) : NAN;
    };
    const double ours = median(0);
    const std::string label = c.what + " (to the picture, wall)";
    for (size_t v = 0; v < viewers.size(); ++v) {
        const double m = median(v);
        if (std::isnan(m)) {
            std::printf("  %-20s %12s\n", names[v].c_str(), "no picture");
            if (v > 0) bench::Summary(label, names[v], 0, 0);
            continue;
        }
        const double ratio = std::isnan(ours) ? 0 : r.Ratio(0, v);
        if (v == 0) {
            std::printf("  %-20s %12.0f\n", names[v].c_str(), m * 1e3);
            continue;
        }
        std::printf("  %-20s %12.0f %9.2f\n", names[v].c_str(), m * 1e3, ratio);
        bench::Summary(label, names[v], 0, ratio);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's image writers make the pictures; nothing is shown by this process.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString scratch = qEnvironmentVariableIsEmpty("MIRANDEL_BENCH_DIR")
                                ? QDir::tempPath()
                                : qEnvironmentVariable("MIRANDEL_BENCH_DIR");
    QTemporaryDir dir(scratch + "/bench_startup_XXXXXX");
    const std::vector<Case> cases{
        {"JPEG 4000x3000", bench::PhotographFile(dir.path(), 4000, 3000, "jpg")},
        {"BMP 2000x1500", bench::PhotographFile(dir.path(), 2000, 1500, "bmp")},
        {"GIF 4000x3000", bench::PhotographFile(dir.path(), 4000, 3000, "gif")},
        {"PCX 4000x3000", bench::PhotographFile(dir.path(), 4000, 3000, "pcx")},
        {"EMF drawing", MIRANDEL_TEST_DATA "/emf/lo_sine_wave_chart.emf"},
    };
    const pid_t server =
        Spawn({"Xvfb", kDisplay, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    pid_t manager = -1;
    {
        // The watcher leaves the screen before the server goes (Xlib ends a client whose server
        // vanishes).
        DamageWatch screen;
        if (server > 0 && screen.Open()) {
            manager = Spawn({"openbox"});
            screen.LastChange(Clock::now(), 1.0, 5);
            const std::vector<Viewer> viewers{
                {"Le Mirandel", {MIRANDEL_VIEWER, "--voir"}},
                {"feh", {"feh"}},
                {"ristretto", {"ristretto"}},
                {"qimgv", {"qimgv"}},
                {"eog", {"eog"}},
            };
            for (const Case& c : cases)
                if (!c.file.empty()) Measure(screen, viewers, c, rounds);
        } else {
            std::printf("== start-up: Xvfb with the Damage extension could not be started\n");
        }
    }
    Stop(manager);
    Stop(server);
    return 0;
}
