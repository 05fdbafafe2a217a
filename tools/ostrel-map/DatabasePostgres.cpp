// The shared store through libpq: the schema, the import of logs with COPY
// and the records read back for drawing.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"
#include "DatabaseSchema.h"
#include "Grid.h"
#include "LogReader.h"
#include "MapRun.h"
#include "SafeText.h"
#include "Sha256.h"

namespace ostrel::map {
namespace {

namespace fs = std::filesystem;

// Imports and schema changes take this transaction lock, so that two
// imports of the same log cannot both count it, and the grid's figures are
// computed by one import at a time.
constexpr std::string_view kLockKey = "7431296051";

// The grid's square size for a database made without --grid.
constexpr double kDefaultGridMetres = 100;

// Lets unique_ptr end a connection. libpq wants PQfinish after a failed attempt too, which the
// throws in Connection's constructor rely on.
struct ConnectionClose {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// The server's or libpq's message, first line only. The connection string
// is never part of it: libpq does not repeat a password.
std::string ErrorLine(std::string_view message) {
  // Without a line break find gives npos and the whole message stays. The prefix cut below is
  // eight characters: ERROR, the colon and two spaces.
  message = message.substr(0, message.find('\n'));
  if (message.starts_with("ERROR:  ")) message.remove_prefix(8);
  return std::string(message);
}

// Owns one libpq connection and turns failed commands into RunError. A connection carries one
// command at a time, so a COPY begun through Get has to be finished before Exec is used again.
class Connection {
 public:
  explicit Connection(const std::string& connection)
      : connection_(PQconnectdb(connection.c_str())) {
    if (!connection_) throw RunError{"database: out of memory"};
    // PQconnectdb gives an object even when the connection fails, and the reason is read from it.
    // connection_ is already built here, so a throw still closes it.
    if (PQstatus(connection_.get()) != CONNECTION_OK) {
      throw RunError{"cannot reach the database: " + ErrorLine(PQerrorMessage(connection_.get()))};
    }
    PQsetClientEncoding(connection_.get(), "UTF8");
    // The session's zone decides how a timestamp with time zone is cut into days and weeks; with
    // UTC the result does not depend on the server's setting.
    Exec("SET TIME ZONE 'UTC'");
    Exec("SET client_min_messages = warning");
  }

  PGconn* Get() const { return connection_.get(); }

  // Runs one statement, with the parameters sent apart from the SQL as text, so they need no
  // quoting. The server infers their types. A parameter cannot be NULL this way: an empty string
  // arrives as an empty string.
  Result Exec(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
    Result result(PQexecParams(connection_.get(), sql.c_str(), static_cast<int>(values.size()),
                               nullptr, values.data(), nullptr, nullptr, 0));
    // A null result, as libpq gives when out of memory, reads as a fatal error here and ends in
    // Fail as well.
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail();
    return result;
  }

  // Several statements in one text, without parameters.
  void ExecScript(std::string_view sql) {
    // PQexec takes several statements where PQexecParams takes one. It stops at the first that
    // fails, and its result is that of the last one run.
    Result result(PQexec(connection_.get(), std::string(sql).c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
        PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      Fail();
    }
  }

  // Reads the connection's latest error, so it has to be called before another command replaces
  // the message.
  [[noreturn]] void Fail() const {
    throw RunError{"database: " + ErrorLine(PQerrorMessage(connection_.get()))};
  }

 private:
  std::unique_ptr<PGconn, ConnectionClose> connection_;
};

// NULL and an empty text both come back empty. PrepareSchema uses this: to_regclass gives NULL for
// a table that does not exist.
std::string Value(const Result& result, int row, int column) {
  return PQgetisnull(result.get(), row, column)
             ? std::string()
             : std::string(PQgetvalue(result.get(), row, column));
}

// A text that does not begin with a number gives 0, and so does the empty text Value makes of
// NULL.
std::int64_t Integer(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
  // to_chars ignores the locale, so the decimal sign is a point as SQL and WKT need it: 0.5 gives
  // 0.5 and 100 gives 100.
  std::array<char, 64> text{};
  const auto [end, fault] = std::to_chars(text.data(), text.data() + text.size(), value);
  return fault == std::errc{} ? std::string(text.data(), end) : std::string("0");
}

// Makes the schema (for an import), or brings an older one up to this
// tool's version, in one transaction; a newer one is refused. The grid size
// of a new database is `gridMetres` (or the default); an existing one keeps
// its own, which is returned.
enum class SchemaUse { Import, Read };
// Works under the same lock as the imports, from BEGIN to COMMIT. A throw in between leaves the
// transaction open for the server to drop when the connection closes, so a half-made schema is not
// kept. Reading an existing older schema brings it up to date as well.
double PrepareSchema(Connection& db, std::optional<double> gridMetres, SchemaUse use) {
  db.Exec("BEGIN");
  db.Exec("SELECT pg_advisory_xact_lock(" + std::string(kLockKey) + ")");
  // Reading makes nothing: a database without drives is said so.
  if (use == SchemaUse::Read &&
      Value(db.Exec("SELECT to_regclass('ostrel.schema_version')"), 0, 0).empty()) {
    throw RunError{"the database holds no drives: import logs into it first"};
  }
  if (PQntuples(db.Exec("SELECT 1 FROM pg_extension WHERE extname = 'postgis'").get()) == 0) {
    try {
      db.Exec("CREATE EXTENSION postgis");
    } catch (const RunError& error) {
      throw RunError{"the database has no PostGIS and cannot add it (" + error.text +
                     "): CREATE EXTENSION postgis as its owner"};
    }
  }
  // Looked up by name first, because selecting from a missing table would fail and abort the whole
  // transaction. Without the table the version stays 0 and the loop below runs each step.
  const bool exists = !Value(db.Exec("SELECT to_regclass('ostrel.schema_version')"), 0, 0).empty();
  int version = 0;
  if (exists) {
    version = static_cast<int>(
        Integer(Value(db.Exec("SELECT max(version) FROM ostrel.schema_version"), 0, 0)));
  }
  if (version > kSchemaVersion) {
    throw RunError{"the database's schema is version " + std::to_string(version) +
                   ", newer than this ostrel-map's " + std::to_string(kSchemaVersion) +
                   ": use a newer ostrel-map"};
  }
  // Step i takes the schema from version i to i + 1: a database at version 1 starts with
  // kSchemaSteps[1], and one already at kSchemaVersion runs none.
  for (int step = version; step < kSchemaVersion; ++step) {
    db.ExecScript(kSchemaSteps[static_cast<std::size_t>(step)]);
  }
  db.Exec("UPDATE ostrel.schema_version SET version = " + std::to_string(kSchemaVersion));
  const Result size = db.Exec("SELECT grid_metres FROM ostrel.settings");
  double metres = gridMetres.value_or(kDefaultGridMetres);
  // No row means the settings are new, and the size chosen now is fixed for later imports. Squares
  // of another size would not match those already stored, hence the refusal below.
  if (PQntuples(size.get()) == 0) {
    db.Exec("INSERT INTO ostrel.settings VALUES ($1)", {NumberText(metres)});
  } else {
    metres = std::stod(Value(size, 0, 0));
    if (gridMetres && *gridMetres != metres) {
      throw RunError{"the database keeps its grid in squares of " + NumberText(metres) +
                     " m; --grid " + NumberText(*gridMetres) + " would not line up with them"};
    }
  }
  db.Exec("COMMIT");
  return metres;
}

// A stream of the first `limit` bytes of a file: an import takes the
// complete lines there were when the file was hashed, not a line still
// being written.
class PrefixBuffer : public std::streambuf {
 public:
  // Keeps a reference to the stream, which must outlive the buffer and stand at the file's start
  // for the limit to count from there.
  PrefixBuffer(std::istream& in, std::uint64_t limit) : in_(in), left_(limit) {}

 protected:
  // Called by the stream when its buffer is used up. Each refill takes at most 64 KiB and lowers
  // left_, so with a limit of 100000 bytes the reads are 65536 and 34464, then end of file.
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left_, buffer_.size()));
    in_.read(buffer_.data(), want);
    const std::streamsize got = in_.gcount();
    // The file may have become shorter since the scan; that ends the stream early instead of
    // looping.
    if (got <= 0) return traits_type::eof();
    left_ -= static_cast<std::uint64_t>(got);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    // to_int_type keeps a byte of 0xFF apart from the end-of-file value.
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::istream& in_;
  std::uint64_t left_;
  std::array<char, 64 * 1024> buffer_{};
};

// A drive imported before, as far as it was imported.
struct KnownDrive {
  // The bytes and lines say where the next import goes on, and the hash covers exactly those
  // bytes.
  std::int64_t id = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::string sha256;
};

// What one pass over the file tells: where its complete lines end, their
// hash and count, and the drive imported before whose bytes the file starts
// with (the one imported furthest).
struct FileScan {
  std::uint64_t completeBytes = 0;
  std::uint64_t completeLines = 0;
  std::string sha256;
  std::optional<KnownDrive> grownFrom;
};

// Reads the file once, hashing as it goes, and compares the running hash with each known drive at
// that drive's length. `known` must be sorted by bytes, since candidates are passed in that order
// and not revisited.
FileScan ScanFile(const std::string& name, const std::vector<KnownDrive>& known) {
  std::ifstream file(fs::path(name), std::ios::binary);
  if (!file) throw RunError{"cannot read " + name};
  FileScan scan;
  // atLastLine is a copy of the running hash as it stood after the latest newline. Bytes of an
  // unfinished last line go into hash but not into the copy.
  Sha256 hash, atLastLine;
  std::size_t next = 0;  // the next candidate, by its bytes
  std::vector<char> chunk(256 * 1024);
  std::uint64_t lines = 0;
  const auto check = [&](const Sha256& state) {
    // Several drives may have the same length, so all of them are tried here. A later match
    // replaces an earlier one, which leaves the longest.
    while (next < known.size() && known[next].bytes == state.Length()) {
      if (known[next].sha256 == state.HexDigest()) scan.grownFrom = known[next];
      ++next;
    }
  };
  // Candidates of zero bytes are passed before the first read, so that the next one lies ahead of
  // the hash's position.
  check(hash);
  // The last read usually comes up short and sets the stream's fail state, but its bytes are still
  // handled through gcount before the loop ends.
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::string_view piece(chunk.data(), static_cast<std::size_t>(file.gcount()));
    while (!piece.empty()) {
      // Fed up to the next place where a candidate ends or a line ends.
      std::size_t take = piece.size();
      // The difference cannot wrap below zero: check has passed every candidate at the current
      // length, and no piece goes beyond the next one. With a candidate at byte 100 and a newline
      // ending at byte 60, the pieces are 60 and 40 bytes.
      if (next < known.size() && known[next].bytes - hash.Length() < take) {
        take = static_cast<std::size_t>(known[next].bytes - hash.Length());
      }
      const std::size_t newline = piece.substr(0, take).find('\n');
      if (newline != std::string_view::npos) take = newline + 1;
      hash.Update(piece.substr(0, take));
      piece.remove_prefix(take);
      if (newline != std::string_view::npos) {
        ++lines;
        atLastLine = hash;
      }
      check(hash);
    }
  }
  if (file.bad()) throw RunError{"cannot read " + name + ": read error"};
  scan.completeBytes = atLastLine.Length();
  scan.completeLines = lines;
  scan.sha256 = atLastLine.HexDigest();
  // A drive imported past the complete lines is not this file's prefix.
  if (scan.grownFrom && scan.grownFrom->bytes > scan.completeBytes) scan.grownFrom.reset();
  return scan;
}

// A text field of COPY's text format.
void AppendField(std::string& row, std::string_view text) {
  // Tabs and newlines separate COPY's fields and rows, so inside a text they are escaped. Doubling
  // the backslash also keeps a text that reads \N from being taken for NULL.
  for (char c : text) {
    switch (c) {
      case '\\':
        row += "\\\\";
        break;
      case '\t':
        row += "\\t";
        break;
      case '\n':
        row += "\\n";
        break;
      case '\r':
        row += "\\r";
        break;
      default:
        row += c;
    }
  }
}

// Has to be added to a row directly: AppendField would double its backslash and store the two
// characters as text.
constexpr std::string_view kNull = "\\N";

// Sends COPY's rows in pieces of about a megabyte.
class CopyIn {
 public:
  // Puts the connection into COPY mode. Until Finish has run, no other statement can be sent on
  // it.
  CopyIn(Connection& db, const std::string& statement) : db_(db) {
    const Result result(PQexec(db.Get(), statement.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COPY_IN) db.Fail();
  }
  // The buffer may still hold earlier rows, so callers append to it and must not assign or clear
  // it.
  std::string& Row() { return buffer_; }
  void EndRow() {
    buffer_ += '\n';
    if (buffer_.size() >= 1 << 20) Flush();
  }
  void Finish() {
    Flush();
    // Ends the data; whether the server took the rows is known only from the result read next,
    // where a bad value or a broken constraint shows.
    if (PQputCopyEnd(db_.Get(), nullptr) != 1) db_.Fail();
    const Result result(PQgetResult(db_.Get()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) db_.Fail();
    // libpq counts the command as finished once PQgetResult gives null, and the next statement
    // needs that.
    while (Result(PQgetResult(db_.Get()))) {
    }
  }

 private:
  // Sends what has gathered, if anything, and empties the buffer. Finish calls it for the
  // remainder below a megabyte.
  void Flush() {
    if (!buffer_.empty() &&
        PQputCopyData(db_.Get(), buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
      db_.Fail();
    }
    buffer_.clear();
  }
  Connection& db_;
  std::string buffer_;
};

// The figures of a square over a set of records, in grid_cells' order
// after square and period.
constexpr std::string_view kCellFigures = R"sql(
  count(*), count(DISTINCT r.drive_id), count(DISTINCT (r.drive_id, r.run)),
  count(r.signal_dbm) FILTER (WHERE r.class <> 'no_service'),
  percentile_cont(0.5) WITHIN GROUP (ORDER BY r.signal_dbm) FILTER (WHERE r.class <> 'no_service'),
  min(r.signal_dbm) FILTER (WHERE r.class <> 'no_service'),
  max(r.signal_dbm) FILTER (WHERE r.class <> 'no_service'),
  count(*) FILTER (WHERE r.class = 'excellent')::float8 / count(*),
  count(*) FILTER (WHERE r.class = 'good')::float8 / count(*),
  count(*) FILTER (WHERE r.class = 'fair')::float8 / count(*),
  count(*) FILTER (WHERE r.class = 'poor')::float8 / count(*),
  count(*) FILTER (WHERE r.class = 'dead')::float8 / count(*),
  count(*) FILTER (WHERE r.class = 'no_service')::float8 / count(*),
  count(*) FILTER (WHERE r.class = 'unknown')::float8 / count(*),
  count(DISTINCT r.plmn || '/' || r.lac || '/' || r.cid) FILTER (WHERE r.columns = 8),
  max(r.time))sql";

// IYYY is the ISO year that belongs to week IW, which can differ from the calendar year: 30
// December 2024 falls in 2025-W01. A record without a time gives NULL.
constexpr std::string_view kWeek = "to_char(r.time, 'IYYY-\"W\"IW')";

// Recomputes the figures of every square and week the drive's records from
// `afterLine` on fall into, from all the records there.
void UpdateGrid(Connection& db, std::int64_t drive, std::uint64_t afterLine) {
  const std::vector<std::string> parameters{std::to_string(drive), std::to_string(afterLine)};
  // The temporary table goes at commit, so the next log's transaction can create it again under
  // the same name.
  db.Exec("CREATE TEMP TABLE touched ON COMMIT DROP AS SELECT DISTINCT r.square, " +
              std::string(kWeek) +
              " AS week FROM ostrel.records r WHERE r.drive_id = $1 AND r.line > $2 "
              "AND r.square IS NOT NULL",
          parameters);
  // Old figures go first, since medians and distinct counts cannot be added to and have to be
  // computed afresh. A record without a time has a NULL week, which matches no weekly row but
  // still renews the square's row for all time.
  db.Exec(
      "DELETE FROM ostrel.grid_cells g USING touched t WHERE g.square = t.square AND "
      "(g.period = 'all' OR g.period = t.week)");
  db.Exec(
      "INSERT INTO ostrel.grid_cells SELECT r.square, 'all', NULL, " + std::string(kCellFigures) +
      " FROM ostrel.records r WHERE r.square IN (SELECT square FROM touched) GROUP BY r.square");
  // The join takes in records of other drives in the same square and week. Their earliest time,
  // cut to its week, gives the Monday as the period's start.
  db.Exec("INSERT INTO ostrel.grid_cells SELECT r.square, " + std::string(kWeek) +
          ", date_trunc('week', min(r.time))::date, " + std::string(kCellFigures) +
          " FROM ostrel.records r JOIN (SELECT DISTINCT square, week FROM touched WHERE week IS "
          "NOT NULL) t ON r.square = t.square AND " +
          std::string(kWeek) + " = t.week GROUP BY r.square, " + std::string(kWeek));
}

// Rebuilds the lines of the drive's runs from `fromRun` on.
void UpdateRuns(Connection& db, std::int64_t drive, int fromRun) {
  const std::vector<std::string> parameters{std::to_string(drive), std::to_string(fromRun)};
  db.Exec("DELETE FROM ostrel.runs WHERE drive_id = $1 AND run >= $2", parameters);
  // A line needs two points. A run with fewer still gets its row, with NULL for the line.
  db.Exec(
      "INSERT INTO ostrel.runs SELECT drive_id, run, min(network), min(network_name), count(*), "
      "min(time), max(time), CASE WHEN count(geom) >= 2 THEN "
      "ST_MakeLine(geom ORDER BY line) FILTER (WHERE geom IS NOT NULL) END "
      "FROM ostrel.records WHERE drive_id = $1 AND run >= $2 GROUP BY drive_id, run",
      parameters);
}

// Imports one log in one transaction: finds the drive it continues, copies the new records, then
// renews squares, runs and grid figures from the stored rows. Those later steps read
// ostrel.records, so the COPY has to be finished before them. A throw leaves the transaction to
// the caller's ROLLBACK.
void ImportLog(Connection& db, const std::string& name, const Options& options, double gridMetres,
               std::ostream& err) {
  const std::string shown = SafeText(name);
  if (name == "-") throw RunError{"standard input cannot be imported: give the log's file name"};
  std::error_code error;
  const std::uint64_t size = fs::file_size(fs::path(name), error);
  if (error) throw RunError{"cannot read " + name + ": " + error.message()};

  db.Exec("BEGIN");
  // Taken before the drives are read, so that no other import can add the same log between that
  // look and the insert. The server lets go of it at COMMIT or ROLLBACK.
  db.Exec("SELECT pg_advisory_xact_lock(" + std::string(kLockKey) + ")");
  std::vector<KnownDrive> known;
  {
    // A drive with more bytes than the file cannot be its beginning and is left out. ScanFile
    // needs the order by length.
    const Result rows = db.Exec(
        "SELECT id, bytes_imported, lines_imported, content_sha256 FROM ostrel.drives "
        "WHERE bytes_imported <= $1 ORDER BY bytes_imported",
        {std::to_string(size)});
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
      known.push_back(
          {Integer(Value(rows, row, 0)), static_cast<std::uint64_t>(Integer(Value(rows, row, 1))),
           static_cast<std::uint64_t>(Integer(Value(rows, row, 2))), Value(rows, row, 3)});
    }
  }
  const FileScan scan = ScanFile(name, known);
  if (scan.completeBytes == 0) {
    db.Exec("ROLLBACK");
    throw RunError{name + " holds no complete line"};
  }
  // Nothing but perhaps an unfinished line follows the part imported before. That line waits for
  // an import after its newline is written.
  if (scan.grownFrom && scan.grownFrom->bytes == scan.completeBytes) {
    db.Exec("ROLLBACK");
    err << "ostrel-map: " << shown << ": already imported as drive " << scan.grownFrom->id
        << ", skipped\n";
    return;
  }
  const std::uint64_t fromByte = scan.grownFrom ? scan.grownFrom->bytes : 0;
  const std::uint64_t afterLine = scan.grownFrom ? scan.grownFrom->lines : 0;
  std::int64_t drive = 0;
  if (scan.grownFrom) {
    drive = scan.grownFrom->id;
  } else {
    // The rows need the drive's id, so it is made first with an empty hash and zero counts. The
    // UPDATE near the end fills them in within the same transaction.
    drive = Integer(Value(db.Exec("INSERT INTO ostrel.drives (file_name, label, content_sha256, "
                                  "bytes_imported, lines_imported) VALUES ($1, $2, '', 0, 0) "
                                  "RETURNING id",
                                  {shown, SafeText(options.label)}),
                          0, 0));
  }

  // The records after the part imported before, classed and placed in the
  // grid's squares as the file outputs do.
  std::ifstream file(fs::path(name), std::ios::binary);
  // Ends where the scan's last complete line ended, so the records read match the hash and byte
  // count stored for the drive.
  PrefixBuffer prefix(file, scan.completeBytes);
  std::istream in(&prefix);
  std::size_t skipped = 0;
  LogReader reader(in, name, [&](std::string_view) { ++skipped; });
  // Serves here to name each record's square and give its outline; the stored figures come from
  // UpdateGrid, which sees other drives' records too.
  Grid grid(gridMetres);
  std::set<const Grid::Cell*> squares;
  int run = 0;
  std::optional<int> firstNewRun;
  std::uint64_t records = 0;
  CopyIn copy(db,
              "COPY ostrel.records (drive_id, line, run, columns, network, network_name, time, "
              "geom, signal_dbm, class, plmn, lac, cid, square) FROM STDIN");
  const std::string driveText = std::to_string(drive);
  while (auto record = reader.Next()) {
    if (record->startsRun) ++run;
    if (record->line <= afterLine) continue;
    if (!firstNewRun) firstNewRun = run;
    ++records;
    const LogHeader& header = reader.Header();
    // The header is asked for at each record, because the default thresholds depend on the network
    // in force there. Thresholds given in the options apply to every network.
    const Thresholds thresholds =
        options.thresholds ? *options.thresholds : DefaultThresholds(header.network);
    const SignalClass signalClass = thresholds.Classify(*record);
    const std::string time = record->time ? IsoText(*record->time) : std::string();
    const std::string plmn = SafeText(record->plmn), lac = SafeText(record->lac),
                      cid = SafeText(record->cid);
    const Grid::Cell* cell = grid.Add(*record, signalClass, run, time, plmn, lac, cid);
    if (cell) squares.insert(cell);
    std::string& row = copy.Row();
    // The fields have to follow the column list of the COPY statement above, one tab between each
    // two. Numbers need no escaping; texts from the log go through AppendField.
    row += driveText + '\t' + std::to_string(record->line) + '\t' + std::to_string(run) + '\t' +
           std::to_string(record->columns) + '\t';
    AppendField(row, NetworkTypeText(header.network));
    row += '\t';
    AppendField(row, SafeText(header.networkName));
    row += '\t';
    row += record->time ? time : std::string(kNull);
    row += '\t';
    if (record->hasPosition) {
      // WKT puts x before y, so longitude comes first.
      row += "SRID=4326;POINT(" + NumberText(record->longitude) + ' ' +
             NumberText(record->latitude) + ')';
    } else {
      row += kNull;
    }
    row += '\t';
    row += record->signalDbm ? std::to_string(*record->signalDbm) : std::string(kNull);
    row += '\t';
    row += ClassName(signalClass);
    for (const std::string* text : {&plmn, &lac, &cid}) {
      row += '\t';
      // Tells a cell the log had no columns for, stored as NULL, from one that was left empty.
      // kCellFigures counts radio cells over the same eight-column records.
      if (record->columns == 8) {
        AppendField(row, *text);
      } else {
        row += kNull;
      }
    }
    row += '\t';
    if (cell) {
      AppendField(row, cell->name);
    } else {
      row += kNull;
    }
    copy.EndRow();
  }
  // The rows are in the table from here on, and the connection is free again for the statements
  // below.
  copy.Finish();
  // A read error looks like the end of the stream to the reader, so it is asked for here, before a
  // shortened import could be committed.
  if (file.bad()) throw RunError{"cannot read " + name + ": read error"};
  // A drive is kept only with a record: one of a header line alone would
  // be the beginning of every other log of the same network, and pass for
  // the drive they grew from.
  if (records == 0 && !scan.grownFrom) {
    // Takes back the drive row inserted above along with the rest.
    db.Exec("ROLLBACK");
    err << "ostrel-map: " << shown << ": no record to import yet, skipped\n";
    return;
  }

  // The squares met for the first time, with their polygons.
  db.Exec("CREATE TEMP TABLE new_squares (name text, wkt text) ON COMMIT DROP");
  // The set holds each square once, however many records fell into it. With no positions in the
  // new part it is empty, and the table stays empty too.
  if (!squares.empty()) {
    CopyIn squareCopy(db, "COPY new_squares FROM STDIN");
    for (const Grid::Cell* cell : squares) {
      AppendField(squareCopy.Row(), cell->name);
      squareCopy.Row() += '\t' + PolygonWkt(grid.Ring(*cell));
      squareCopy.EndRow();
    }
    squareCopy.Finish();
  }
  // A square known from an earlier import keeps its row.
  db.Exec(
      "INSERT INTO ostrel.squares SELECT name, ST_GeomFromText(wkt, 4326) FROM new_squares "
      "ON CONFLICT DO NOTHING");
  // Unset when a grown log has new complete lines but no record among them; the drive's bytes and
  // lines still move forward below.
  if (firstNewRun) UpdateRuns(db, drive, *firstNewRun);
  UpdateGrid(db, drive, afterLine);
  // The hash and the two counts must describe the same prefix, as the next import compares the
  // hash at that length and skips that many lines. An empty label keeps the one the drive has.
  db.Exec(
      "UPDATE ostrel.drives SET content_sha256 = $2, bytes_imported = $3, lines_imported = $4, "
      "records = records + $5, imported_at = now(), label = CASE WHEN $6 = '' THEN label ELSE "
      "$6 END WHERE id = $1",
      {driveText, scan.sha256, std::to_string(scan.completeBytes),
       std::to_string(scan.completeLines), std::to_string(records), SafeText(options.label)});
  // One row for each import that is kept, with the byte range it covered: a log grown from 4000 to
  // 6500 bytes gets 4000 and 6500.
  db.Exec(
      "INSERT INTO ostrel.imports (drive_id, file_name, label, from_byte, to_byte, records) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      {driveText, shown, SafeText(options.label), std::to_string(fromByte),
       std::to_string(scan.completeBytes), std::to_string(records)});
  // The message follows the commit, so it does not announce records that a failed commit would
  // have lost.
  db.Exec("COMMIT");
  const std::string counted = std::to_string(records) + (scan.grownFrom ? " new" : "") +
                              (records == 1 ? " record" : " records");
  if (scan.grownFrom) {
    err << "ostrel-map: " << shown << ": grew; imported " << counted << " into drive " << drive
        << '\n';
  } else {
    err << "ostrel-map: " << shown << ": imported " << counted << " as drive " << drive << '\n';
  }
}

// COPY's text field back: the escapes undone; nothing for \N.
std::optional<std::string> ReadField(std::string_view field) {
  // Compared before the escapes are undone: a stored text that reads \N arrives with its backslash
  // doubled and so is not NULL.
  if (field == kNull) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept as it is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    const char c = field[++i];
    text += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return text;
}

// Seconds since 1970 as a date and time in UTC (days to civil date after
// Howard Hinnant's algorithm).
UtcTime TimeOfSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a day borrowed: -1 gives day 0 and rest
  // -1, which becomes day -1 and 86399, or 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts the days from 1 March of year 0 instead. With years beginning in March the leap day
  // comes last, and 146097 days make a full cycle of 400 years.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months from March on repeat in groups of five with 153 days. For 1 January 1970 the day of the
  // year is 306, which gives index 10, then day 1 and month 1; January and February belong to the
  // next calendar year, hence the added 1 below.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  UtcTime time;
  time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return time;
}

// Finds the type by the same text the import wrote, so the two directions cannot drift apart.
// Other texts give Unknown.
NetworkType NetworkOfText(std::string_view text) {
  for (NetworkType network : {NetworkType::GpsOnly, NetworkType::Gprs, NetworkType::Umts}) {
    if (text == NetworkTypeText(network)) return network;
  }
  return NetworkType::Unknown;
}

// Streams the stored records through one COPY that stays open between calls of Next, so they are
// not all held in memory. The connection is its own, because nothing else can run on it meanwhile.
class PostgresRecords : public StoredRecords {
 public:
  explicit PostgresRecords(const std::string& connection) : db_(connection) {
    PrepareSchema(db_, std::nullopt, SchemaUse::Read);
    // Asked before the COPY begins, since the connection is busy afterwards. Without such a run
    // first_ keeps its default values.
    const Result first = db_.Exec(
        "SELECT network, network_name FROM ostrel.runs WHERE network NOT IN ('unknown', "
        "'GPS only') ORDER BY drive_id, run LIMIT 1");
    if (PQntuples(first.get()) > 0) {
      first_.network = NetworkOfText(Value(first, 0, 0));
      first_.networkName = Value(first, 0, 1);
    }
    // Next reads these fields by position, so a change in this list has to be made there too. The
    // order by drive and line lets it find where a run starts.
    const Result copy(PQexec(db_.Get(),
                             "COPY (SELECT d.file_name, r.drive_id, r.run, r.line, r.columns, "
                             "r.network, r.network_name, extract(epoch FROM r.time)::bigint, "
                             "ST_Y(r.geom), ST_X(r.geom), r.signal_dbm, r.plmn, r.lac, r.cid "
                             "FROM ostrel.records r JOIN ostrel.drives d ON d.id = r.drive_id "
                             "ORDER BY r.drive_id, r.line) TO STDOUT"));
    if (PQresultStatus(copy.get()) != PGRES_COPY_OUT) db_.Fail();
  }

  LogHeader FirstHeader() override { return first_; }

  std::optional<StoredRecord> Next() override {
    char* buffer = nullptr;
    const int length = PQgetCopyData(db_.Get(), &buffer, 0);
    // -1 means the rows are through, but the server may still have ended with an error; the final
    // result tells which.
    if (length == -1) {
      const Result result(PQgetResult(db_.Get()));
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) db_.Fail();
      return std::nullopt;
    }
    if (length < 0) db_.Fail();
    // libpq allocates each row, and it has to be given back with PQfreemem, also when a check
    // below throws.
    const std::unique_ptr<char, decltype(&PQfreemem)> held(buffer, &PQfreemem);
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::vector<std::optional<std::string>> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      // A tab inside a text comes escaped, so each raw one ends a field. For the last field tab is
      // npos and substr stops at the end of the line.
      fields.push_back(ReadField(line.substr(start, tab - start)));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 14) throw RunError{"database: a record row of an unknown layout"};
    const auto text = [&](std::size_t i) { return fields[i].value_or(std::string()); };
    StoredRecord stored;
    stored.fileName = text(0);
    stored.drive = Integer(text(1));
    stored.run = static_cast<int>(Integer(text(2)));
    LogRecord& record = stored.record;
    record.line = static_cast<std::size_t>(Integer(text(3)));
    record.columns = static_cast<int>(Integer(text(4)));
    stored.header.network = NetworkOfText(text(5));
    stored.header.networkName = text(6);
    // A NULL time leaves record.time unset, as for a log line without one; the date is rebuilt
    // from whole seconds in UTC.
    if (fields[7]) {
      record.seconds = Integer(*fields[7]);
      record.time = TimeOfSeconds(record.seconds);
    }
    record.hasPosition = fields[8].has_value();
    if (record.hasPosition) {
      record.latitude = std::stod(*fields[8]);
      record.longitude = std::stod(*fields[9]);
    }
    if (fields[10]) record.signalDbm = static_cast<int>(Integer(*fields[10]));
    record.plmn = text(11);
    record.lac = text(12);
    record.cid = text(13);
    // The table does not hold this flag, so it is derived from a change of drive or run. Both are
    // compared, because run 1 of one drive may follow run 1 of another.
    record.startsRun = stored.drive != lastDrive_ || stored.run != lastRun_;
    lastDrive_ = stored.drive;
    lastRun_ = stored.run;
    return stored;
  }

 private:
  Connection db_;
  LogHeader first_;
  std::int64_t lastDrive_ = 0;
  int lastRun_ = 0;
};

}  // namespace

bool DatabaseAvailable() {
  return true;
}

// Reads options.database without a check, so the caller must have set it. One connection and one
// grid size serve all the logs, and the first that fails ends the import.
void ImportIntoDatabase(const Options& options, const std::vector<std::string>& logs,
                        std::ostream& err) {
  Connection db(*options.database);
  const double gridMetres = PrepareSchema(db, options.gridMetres, SchemaUse::Import);
  for (const std::string& input : logs) {
    try {
      ImportLog(db, input, options, gridMetres, err);
    } catch (...) {
      // The transaction of this log, if open, leaves nothing behind.
      const Result rollback(PQexec(db.Get(), "ROLLBACK"));
      throw;
    }
  }
}

std::unique_ptr<StoredRecords> ReadDatabase(const std::string& connection) {
  return std::make_unique<PostgresRecords>(connection);
}

}  // namespace ostrel::map
