#include <memory>

#include "app/Ostrel.h"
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
  const auto handler = std::make_unique<TOstrelMessageHandler>(platform);

  process.WriteLine("");
  process.WriteLine(StatusLine(handler->StatusCode));
  process.WriteLine("");
  switch (handler->StatusCode) {
    case TStatusCode::Executing:
      handler->Run();
      process.WriteLine("");
      process.WriteLine(handler->StatusCode == TStatusCode::Stopped
                            ? "INFO: TERMINATION REQUESTED BY ANOTHER INSTANCE"
                            : "INFO: TERMINATED FOR AN UNKNOWN REASON");
      break;
    case TStatusCode::QuitRequested:
      break;
    default:
      WriteHelp(process, ProgramFileName(platform));
      break;
  }
  return 0;
}

}  // namespace ostrel
