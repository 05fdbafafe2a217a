// Linked in place of DatabasePostgres.cpp where libpq is not there: the
// option is refused when the command line is read (see Options.cpp).
#include "Database.h"
#include "MapRun.h"

namespace ostrel::map {

bool DatabaseAvailable() {
  return false;
}

void ImportIntoDatabase(const Options&, const std::vector<std::string>&, std::ostream&) {
  throw RunError{"this ostrel-map was built without database support"};
}

std::unique_ptr<StoredRecords> ReadDatabase(const std::string&) {
  throw RunError{"this ostrel-map was built without database support"};
}

}  // namespace ostrel::map
