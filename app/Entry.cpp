#include <memory>

#include "app/Ostrel.h"
#include "driver/OstrelU.h"

namespace ostrel {
namespace {

constexpr std::uint8_t kStatusExecuting = 0;
constexpr std::uint8_t kStatusQuitRequested = 2;
constexpr std::uint8_t kStatusStoppedByOther = 3;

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
  const auto handler = std::make_unique<TOstrelMessageHandler>(platform);

  process.WriteLine("");
  process.WriteLine(StatusLine(handler->StatusCode));
  process.WriteLine("");
  switch (handler->StatusCode) {
    case kStatusExecuting:
      handler->Run();
      process.WriteLine("");
      process.WriteLine(handler->StatusCode == kStatusStoppedByOther
                            ? "INFO: TERMINATION REQUESTED BY ANOTHER INSTANCE"
                            : "INFO: TERMINATED FOR AN UNKNOWN REASON");
      break;
    case kStatusQuitRequested:
      break;
    default:
      WriteHelp(process, ProgramFileName(platform));
      break;
  }
  return 0;
}

}  // namespace ostrel
