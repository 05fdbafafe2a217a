#include <exception>
#include <string>

#include "app/Ostrel.h"

int main(int argc, char** argv) {
  ostrel::platform::InitNative(argc, argv);
  try {
    return ostrel::RunOstrel(ostrel::platform::Native());
  } catch (const std::exception& error) {
    // Only a failed write to standard output gets here; the report goes to
    // standard error, and the exit code says that the run did not complete.
    ostrel::platform::Native().process.WriteErrorLine(std::string("ostrel: ") + error.what());
    return 1;
  }
}
