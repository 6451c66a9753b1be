// Start-up figures of the whole program on the X11 display in DISPLAY: the
// time from exec to the main window's first view painted, the memory of the
// process tree once it has settled, and the CPU it uses while idle.
//
//   measure_startup [--runs N] [--settle SECONDS] [--idle SECONDS] PROGRAM
//
// "Painted" is what a user would see: the main window ("Quillora") mapped
// and the lower three quarters of its content, the web view's part, showing
// more than a handful of colours (text and controls, not an empty
// background). A few rows of the window are read from the X server every
// 10 ms.
//
// Each run starts PROGRAM, waits for the paint, lets it settle, reads RSS,
// PSS and anonymous memory of every process of its tree and the pages the
// tree holds resident, each counted once however many of its processes map
// it (reading page frames needs CAP_SYS_ADMIN), then counts the CPU time,
// wake-ups (voluntary context switches) and preemptions of every thread of
// the tree over the idle period, and ends the program with SIGTERM. A first
// run only warms the caches and is not counted.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kMainTitle = "Quillora";
constexpr int kPaintedColours = 8;
constexpr int kSampledRows = 24;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kPaintPatience = std::chrono::seconds(30);

struct Options {
  int runs = 5;
  int settle_seconds = 8;
  int idle_seconds = 10;
  std::string program;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The viewable window named `title` anywhere below `window` (a window
// manager puts clients into frames of its own), or 0.
::Window find_viewable(Display* display, ::Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool match = std::string(name) == title;
    XFree(name);
    XWindowAttributes attributes{};
    if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
      return window;
    }
  }
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = find_viewable(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

// More than a background: the web view's part of the window shows text or
// controls. Only a few rows are read, so that the X server stays free for
// the program being measured.
bool painted(Display* display, ::Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 4 || attributes.height < 4) {
    return false;
  }
  std::set<unsigned long> colours;
  for (int row = 0; row < kSampledRows && static_cast<int>(colours.size()) < kPaintedColours; ++row) {
    const int y = attributes.height / 4 + row * (attributes.height * 3 / 4) / kSampledRows;
    XImage* image = XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
    if (!image) return false;
    for (int x = 0; x < image->width; ++x) colours.insert(XGetPixel(image, x, 0));
    XDestroyImage(image);
  }
  return static_cast<int>(colours.size()) >= kPaintedColours;
}

std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> tree{pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(tree[i]) + "/task", error)) {
      std::istringstream children(read_file(task.path() / "children"));
      for (pid_t child = 0; children >> child;) tree.push_back(child);
    }
  }
  return tree;
}

std::string process_name(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// kB values of /proc/<pid>/smaps_rollup by field name.
std::map<std::string, long> memory_of(pid_t pid) {
  std::map<std::string, long> fields;
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream parts(line);
    std::string key;
    long value = 0;
    if (parts >> key >> value && key.back() == ':') fields[key.substr(0, key.size() - 1)] = value;
  }
  return fields;
}

// The physical pages resident in the processes of `tree`, each counted once;
// none when the page frames cannot be read.
std::optional<std::size_t> resident_pages_once(const std::vector<pid_t>& tree) {
  constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
  constexpr std::uint64_t kFrameMask = (std::uint64_t{1} << 55) - 1;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  std::unordered_set<std::uint64_t> frames;
  bool frames_readable = false;
  for (const pid_t pid : tree) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    const int pagemap = ::open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) continue;
    std::vector<std::uint64_t> entries;
    for (std::string line; std::getline(maps, line);) {
      unsigned long start = 0;
      unsigned long end = 0;
      if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || line.ends_with("[vsyscall]")) continue;
      entries.resize((end - start) / page_size);
      const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
      if (::pread(pagemap, entries.data(), bytes, static_cast<off_t>(start / page_size * sizeof(std::uint64_t))) !=
          bytes) {
        continue;
      }
      for (const std::uint64_t entry : entries) {
        if ((entry & kPresent) == 0) continue;
        // Without the capability every frame reads as 0.
        if ((entry & kFrameMask) != 0) frames_readable = true;
        frames.insert(entry & kFrameMask);
      }
    }
    ::close(pagemap);
  }
  if (!frames_readable) return std::nullopt;
  return frames.size() * static_cast<std::size_t>(page_size);
}

struct ThreadUse {
  std::string process;
  std::string thread;
  long ticks = 0;      // user and system time, in clock ticks
  long wakeups = 0;    // voluntary context switches: each sleep ends in a wake-up
  long preempted = 0;  // involuntary ones: other work took the core, as load has it
};

std::map<std::string, ThreadUse> thread_use(const std::vector<pid_t>& tree) {
  std::map<std::string, ThreadUse> use;
  for (const pid_t pid : tree) {
    std::error_code error;
    const std::string process = process_name(pid);
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      ThreadUse entry{process, read_file(task.path() / "comm"), 0, 0, 0};
      if (!entry.thread.empty() && entry.thread.back() == '\n') entry.thread.pop_back();
      const std::string stat = read_file(task.path() / "stat");
      const auto name_end = stat.rfind(')');
      if (name_end == std::string::npos) continue;
      std::istringstream fields(stat.substr(name_end + 2));
      std::vector<std::string> values;
      for (std::string value; fields >> value;) values.push_back(value);
      // After the name: state is field 3, utime 14 and stime 15.
      if (values.size() > 12) entry.ticks = std::stol(values[11]) + std::stol(values[12]);
      std::istringstream status(read_file(task.path() / "status"));
      for (std::string line; std::getline(status, line);) {
        const auto count = [&] { return std::stol(line.substr(line.find(':') + 1)); };
        if (line.starts_with("voluntary_ctxt_switches:")) entry.wakeups = count();
        if (line.starts_with("nonvoluntary_ctxt_switches:")) entry.preempted = count();
      }
      use[std::to_string(pid) + "/" + task.path().filename().string()] = entry;
    }
  }
  return use;
}

pid_t start(const Options& options, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(options.program.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Milliseconds from exec to the painted main window; none when it did not
// come within the patience or the program ended.
std::optional<double> wait_for_paint(Display* display, pid_t pid, Clock::time_point started) {
  const ::Window root = DefaultRootWindow(display);
  ::Window main = 0;
  while (Clock::now() - started < kPaintPatience) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;
    if (!main) main = find_viewable(display, root, kMainTitle);
    if (main && painted(display, main)) {
      return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

void print_memory(const std::vector<pid_t>& tree) {
  long rss = 0;
  long pss = 0;
  long anonymous = 0;
  std::printf("%8s %10s %10s %10s  %s\n", "pid", "RSS (kB)", "PSS (kB)", "anon (kB)", "process");
  for (const pid_t pid : tree) {
    auto fields = memory_of(pid);
    if (fields.empty()) continue;
    std::printf("%8d %10ld %10ld %10ld  %s\n", pid, fields["Rss"], fields["Pss"], fields["Anonymous"],
                process_name(pid).c_str());
    rss += fields["Rss"];
    pss += fields["Pss"];
    anonymous += fields["Anonymous"];
  }
  std::printf("whole tree: RSS %ld MB, PSS %ld MB, anonymous %ld MB\n", rss / 1024, pss / 1024, anonymous / 1024);
  if (const auto resident = resident_pages_once(tree)) {
    std::printf("whole tree, each page once: %zu MB resident\n", *resident >> 20);
  } else {
    std::printf("whole tree, each page once: unknown (reading page frames needs CAP_SYS_ADMIN)\n");
  }
}

void print_idle(const std::map<std::string, ThreadUse>& before, const std::map<std::string, ThreadUse>& after,
                int seconds) {
  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  double cpu = 0;
  double wakeups = 0;
  double preempted = 0;
  std::vector<std::pair<double, std::string>> busy;
  for (const auto& [id, now] : after) {
    const auto then = before.find(id);
    const bool known = then != before.end();
    const long ticks = now.ticks - (known ? then->second.ticks : 0);
    const long woke = now.wakeups - (known ? then->second.wakeups : 0);
    const long taken = now.preempted - (known ? then->second.preempted : 0);
    cpu += static_cast<double>(ticks) * tick;
    wakeups += static_cast<double>(woke);
    preempted += static_cast<double>(taken);
    if (woke + taken > 0) {
      char line[200];
      std::snprintf(line, sizeof line, "%-14s %-16s %6.1f wake-ups/s %5.1f preempted/s %5.2f %% CPU",
                    now.process.c_str(), now.thread.c_str(), static_cast<double>(woke) / seconds,
                    static_cast<double>(taken) / seconds, 100.0 * static_cast<double>(ticks) * tick / seconds);
      busy.emplace_back(static_cast<double>(woke) + static_cast<double>(taken) / 1000, line);
    }
  }
  // A wake-up is a sleep that ended; a thread preempted by other work did not
  // sleep, and how often that happens depends on the machine's load.
  std::printf("idle over %d s: %.2f %% of one core, %.1f wake-ups/s (and %.1f preemptions/s)\n", seconds,
              100.0 * cpu / seconds, wakeups / seconds, preempted / seconds);
  std::sort(busy.rbegin(), busy.rend());
  for (std::size_t i = 0; i < busy.size() && i < 8; ++i) std::printf("  %s\n", busy[i].second.c_str());
}

int usage() {
  std::fprintf(stderr, "usage: measure_startup [--runs N] [--settle SECONDS] [--idle SECONDS] PROGRAM\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--runs" || argument == "--settle" || argument == "--idle") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value < 1) return usage();
      (argument == "--runs" ? options.runs : argument == "--settle" ? options.settle_seconds : options.idle_seconds) =
          value;
    } else if (options.program.empty() && !argument.starts_with("--")) {
      options.program = argument;
    } else {
      return usage();
    }
  }
  if (options.program.empty()) return usage();
  Display* display = XOpenDisplay(nullptr);
  // Windows come and go while the tree is searched.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (!display) {
    std::fprintf(stderr, "measure_startup: cannot open the X11 display\n");
    return 1;
  }
  const fs::path log = fs::temp_directory_path() / ("measure_startup." + std::to_string(::getpid()) + ".log");

  std::vector<double> starts;
  for (int run = 0; run <= options.runs; ++run) {
    const auto started = Clock::now();
    const pid_t pid = start(options, log);
    if (pid < 0) {
      std::fprintf(stderr, "measure_startup: cannot start %s\n", options.program.c_str());
      return 1;
    }
    const auto paint = wait_for_paint(display, pid, started);
    if (!paint) {
      stop(pid);
      std::fprintf(stderr, "measure_startup: the main window was not painted; the program said:\n%s",
                   read_file(log).c_str());
      return 1;
    }
    if (run == 0) {
      stop(pid);
      continue;
    }
    starts.push_back(*paint);
    std::printf("run %d: main window painted %.0f ms after exec\n", run, *paint);
    if (run == options.runs) {
      std::this_thread::sleep_for(std::chrono::seconds(options.settle_seconds));
      const auto tree = process_tree(pid);
      print_memory(tree);
      const auto before = thread_use(process_tree(pid));
      std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
      print_idle(before, thread_use(process_tree(pid)), options.idle_seconds);
    }
    stop(pid);
  }
  std::sort(starts.begin(), starts.end());
  std::printf("start to first paint: median %.0f ms, slowest %.0f ms over %zu runs\n", starts[starts.size() / 2],
              starts.back(), starts.size());
  XCloseDisplay(display);
  fs::remove(log);
  return 0;
}
