#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "LogRecord.h"
#include "SignalClasses.h"

namespace ostrel::map {

struct Options;

// The team's shared store in PostgreSQL with PostGIS, reached through
// libpq. The rest of the tool sees only this: a build without libpq (the
// Windows ones) links DatabaseMissing.cpp instead, where every call says so.

// False where the tool was built without libpq.
bool DatabaseAvailable();

// Imports each of `logs` (the output logs among the inputs) as one drive, each in a transaction of
// its own: a log imported before is skipped, one that grew adds what follows the part imported
// before. Says what it did for each log on `err`. A fault (connection, schema, file) is thrown as
// RunError; the logs imported before it stay.
void ImportIntoDatabase(const Options& options, const std::vector<std::string>& logs,
                        std::ostream& err);

// One record as it was imported, in the order of drives and lines.
struct StoredRecord {
  std::string fileName;    // the drive's, as it was given at import
  std::int64_t drive = 0;  // its id
  int run = 0;             // counted from 1 in its drive
  LogHeader header;        // of the record's run
  LogRecord record;
};

// Every record in the database, a drive at a time.
class StoredRecords {
 public:
  virtual ~StoredRecords() = default;
  // The header of the first run that names a network (for the legends).
  virtual LogHeader FirstHeader() = 0;
  virtual std::optional<StoredRecord> Next() = 0;
};

std::unique_ptr<StoredRecords> ReadDatabase(const std::string& connection);

}  // namespace ostrel::map
