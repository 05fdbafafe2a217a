#include <cstdlib>
#include <memory>

#include "app/Ostrel.h"
#include "common/IoError.h"
#include "driver/OstrelU.h"

namespace ostrel {
namespace {

// The file name part of the invoked program name, the way the user knows it.
std::string ProgramFileName(const platform::Platform& platform) {
  const std::string invoked = platform.process.InvokedName();
  const std::size_t folderEnd = invoked.find_last_of(platform.files.FolderSeparators());
  return folderEnd == std::string::npos ? invoked : invoked.substr(folderEnd + 1);
}

}  // namespace

int RunOstrel(platform::Platform& platform) {
  platform::Process& process = platform.process;
  WriteBanner(process);
  // Destroying the handler shuts down, also when writing the report fails.
  auto handler = std::make_unique<TOstrelMessageHandler>(platform);

  process.WriteLine("");
  process.WriteLine(StatusLine(handler->StatusCode));
  process.WriteLine("");
  switch (handler->StatusCode) {
    case TStatusCode::Executing: {
      handler->Run();
      // Through the console's queue, after every record it still holds.
      TConsoleQueue& console = handler->Recorder.Console();
      console.Post("");
      console.Post(handler->StatusCode == TStatusCode::Stopped
                       ? "INFO: TERMINATION REQUESTED BY ANOTHER INSTANCE"
                       : "INFO: TERMINATED FOR AN UNKNOWN REASON");
      switch (console.Finish(TConsoleQueue::kGracePeriod)) {
        case TConsoleQueue::TOutcome::Shown:
          break;
        case TConsoleQueue::TOutcome::Failed:
          // As when the status line itself cannot be written.
          throw IoError(console.Failure().value_or("cannot write to standard output"));
        case TConsoleQueue::TOutcome::Stuck:
          // The console took nothing within the grace period: its writer is
          // still inside a write, which on Windows holds the C runtime's lock
          // on standard output, and the runtime's own exit would wait for it
          // when it flushes the streams. Shut down (the logs are closed), then
          // end without the runtime's clean-up; nothing of it is needed.
          handler.reset();
          std::_Exit(0);
      }
      break;
    }
    case TStatusCode::QuitRequested:
      break;
    default:
      WriteHelp(process, ProgramFileName(platform));
      break;
  }
  // After everything else, so that the cause is the last thing on the screen.
  if (!handler->Explanation.empty()) process.WriteErrorLine(handler->Explanation);
  return 0;
}

}  // namespace ostrel
