// e2e-post-message TITLE NUMBER WPARAM LPARAM
//
// Posts a window message to the first top-level window titled TITLE, the way
// another program could: the end-to-end tests send the stop message with
// parameters that -quit never uses. Exit code 0 when posted, 1 when no window
// has the title, 2 on bad arguments.

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: e2e-post-message TITLE NUMBER WPARAM LPARAM\n";
    return 2;
  }
  ostrel::platform::InitNative(argc, argv);
  ostrel::platform::WindowSystem& windows = ostrel::platform::Native().windows;
  try {
    const std::string title = argv[1];
    const ostrel::platform::WindowMessage message{static_cast<std::uint32_t>(std::stoul(argv[2])),
                                                  static_cast<std::uintptr_t>(std::stoull(argv[3])),
                                                  static_cast<std::intptr_t>(std::stoll(argv[4]))};
    for (auto window = windows.TopWindow(); window; window = windows.NextWindow(*window)) {
      const int length = windows.WindowTextLength(*window);
      if (length != static_cast<int>(title.size())) continue;
      std::vector<char> text(title.size() + 1, '\0');
      windows.WindowText(*window, text.data(), length + 1);
      if (std::string(text.data()) != title) continue;
      return windows.PostWindowMessage(*window, message) ? 0 : 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "e2e-post-message: " << error.what() << "\n";
    return 2;
  }
  return 1;
}
