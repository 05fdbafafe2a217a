// ostrel-live: follows an output log as Ostrel writes it and shows the drive
// live, on a page in the browser or in the terminal.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LiveServer.h"
#include "LiveStore.h"
#include "LogFollower.h"
#include "Options.h"
#include "SystemRandom.h"
#include "TtyPanel.h"
#include "common/Version.h"

namespace {

using namespace std::chrono_literals;
using ostrel::live::Clock;

// How often the log is looked at: well inside the second in which a record
// should reach the page, and at no cost worth naming.
constexpr auto kLookEvery = 200ms;

// Looks at the log at its pace until asked to stop; waits, never spins.
void LookOnce(ostrel::live::LogFollower& follower, ostrel::live::LiveStore& store) {
  const auto update = follower.Look();
  store.Apply(update, follower.SkippedLines(), Clock::now());
}

void FollowLog(std::stop_token stop, ostrel::live::LogFollower& follower,
               ostrel::live::LiveStore& store) {
  std::mutex mutex;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, kLookEvery, [] { return false; });
    lock.unlock();
    LookOnce(follower, store);
  }
}

void RunTty(ostrel::live::LiveStore& store) {
  const bool ansi = ostrel::live::StdoutIsAnsiTerminal();
  std::string lastLine;
  std::uint64_t version = store.Version();
  for (;;) {
    const auto status = store.Status(Clock::now());
    if (ansi) {
      // Home, clear, the panel: redrawn in place once a second.
      std::cout << "\x1b[H\x1b[2J" << ostrel::live::PanelText(status, store.Thresholds())
                << std::flush;
    } else {
      const std::string line = ostrel::live::PanelLine(status);
      if (line != lastLine) std::cout << line << std::endl;
      lastLine = line;
    }
    version = store.WaitForChange(version, 1s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  const auto options = ostrel::live::ParseOptions(args, error);
  if (!options) {
    std::cerr << "ostrel-live: " << error << '\n';
    return 2;
  }
  if (options->help) {
    std::cout << ostrel::live::kHelpText;
    return 0;
  }
  if (options->version) {
    std::cout << "ostrel-live " << ostrel::kVersion << '\n';
    return 0;
  }
  ostrel::live::LiveStore store(options->thresholds, options->staleSeconds);
  // The first look before anything is shown, so that nothing says "not
  // there" of a log that is.
  ostrel::live::LogFollower logFollower(options->log);
  LookOnce(logFollower, store);
  std::jthread follower(FollowLog, std::ref(logFollower), std::ref(store));
  if (options->tty) {
    RunTty(store);
    return 0;
  }
  ostrel::live::LiveServer server(store, {std::filesystem::path(options->log).filename().string(),
                                          options->tiles, options->staleSeconds});
  if (!server.Bind(options->listen)) {
    std::cerr << "ostrel-live: cannot listen on " << options->listen.host << ':'
              << options->listen.port << " (address in use or not this machine's)\n";
    follower.request_stop();
    return 1;
  }
  // The URL alone on standard output, for people and for the scripts that
  // start the tool.
  std::cout << server.Url() << std::endl;
  std::cerr << "ostrel-live: following " << options->log << "; open the URL above\n";
  if (!server.Run()) {
    std::cerr << "ostrel-live: the server stopped\n";
    return 1;
  }
  return 0;
}
