#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Grid.h"
#include "JoinedColumns.h"
#include "MapWriter.h"

namespace ostrel::map {
namespace {

// An OGC GeoPackage 1.3 written through SQLite: the required tables, and
// three feature layers in WGS 84 (EPSG 4326) -- the records as points, each
// run as a line, and with --grid the grid's squares. Every write of a run
// goes into one transaction, so a large log is not a commit per record.
constexpr std::int32_t kSrs = 4326;

// The database connection and its statements, closed when they go.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The bounds of what a layer holds, for gpkg_contents and the blobs' envelopes.
struct Envelope {
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
  double minY = minX, maxY = -minX;
  void Add(LonLat p) {
    minX = std::min(minX, p.lon);
    maxX = std::max(maxX, p.lon);
    minY = std::min(minY, p.lat);
    maxY = std::max(maxY, p.lat);
  }
  bool Empty() const { return minX > maxX; }
};

// A geometry as the GeoPackage keeps it: its binary header ("GP", version 0,
// flags, SRS id, for a line or polygon the envelope) and then the geometry
// as little-endian WKB.
class Blob {
 public:
  // WKB's geometry types.
  enum Type : std::uint32_t { Point = 1, LineString = 2, Polygon = 3 };

  Blob(Type type, const std::vector<LonLat>& points) {
    Envelope envelope;
    for (const LonLat& p : points) envelope.Add(p);
    const bool withEnvelope = type != Point;
    bytes_ = {'G', 'P', 0};
    // Bit 0: little-endian; bits 1 to 3: 1 for the [minx, maxx, miny, maxy] envelope.
    bytes_.push_back(static_cast<std::uint8_t>(withEnvelope ? 0x03 : 0x01));
    Put32(static_cast<std::uint32_t>(kSrs));
    if (withEnvelope) {
      for (double v : {envelope.minX, envelope.maxX, envelope.minY, envelope.maxY}) Put(v);
    }
    bytes_.push_back(1);  // WKB little-endian
    Put32(type);
    if (type == Polygon) Put32(1);  // one ring
    if (type != Point) Put32(static_cast<std::uint32_t>(points.size()));
    for (const LonLat& p : points) {
      Put(p.lon);
      Put(p.lat);
    }
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  // The machines the tool is built for are little-endian, as the flags say.
  void Put32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void Put(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

constexpr std::string_view kSchema = R"(
PRAGMA application_id = 1196444487;
PRAGMA user_version = 10300;
CREATE TABLE gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84 geodetic', 4326, 'EPSG', 4326,
   'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]',
   'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');
CREATE TABLE gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE,
  description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE,
  srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (
  table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));
CREATE TABLE gpkg_extensions (
  table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL, definition TEXT NOT NULL,
  scope TEXT NOT NULL, CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));
CREATE TABLE points (
  fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT, time DATETIME, signal_dbm INTEGER,
  signal_class TEXT, plmn TEXT, lac TEXT, cid TEXT, run INTEGER, file TEXT, line INTEGER);
CREATE TABLE runs (
  fid INTEGER PRIMARY KEY AUTOINCREMENT, geom LINESTRING, run INTEGER, file TEXT,
  records INTEGER, start_time DATETIME, end_time DATETIME);
)";

// The spatial index of a layer's geometry column "geom", as GDAL makes it
// (the R-tree extension, gpkg_rtree_index): a virtual R-tree table of each
// row's bounds, declared in gpkg_extensions, and the triggers that keep it
// current when a program changes the layer. The triggers call the
// geometry functions that GeoPackage readers (GDAL, QGIS) give SQLite; this
// writer has none, so it fills the index itself as it inserts the rows and
// makes the triggers last, when nothing more is written.
std::string IndexTable(std::string_view table) {
  return "rtree_" + std::string(table) + "_geom";
}

// GDAL's triggers, word for word, for the layer <t> and its index <r>.
constexpr std::string_view kIndexTriggers = R"(
CREATE TRIGGER "<r>_insert" AFTER INSERT ON "<t>" WHEN (new."geom" NOT NULL AND NOT ST_IsEmpty(NEW."geom")) BEGIN INSERT OR REPLACE INTO "<r>" VALUES (NEW."fid",ST_MinX(NEW."geom"), ST_MaxX(NEW."geom"),ST_MinY(NEW."geom"), ST_MaxY(NEW."geom")); END;
CREATE TRIGGER "<r>_update1" AFTER UPDATE OF "geom" ON "<t>" WHEN OLD."fid" = NEW."fid" AND (NEW."geom" NOTNULL AND NOT ST_IsEmpty(NEW."geom")) BEGIN INSERT OR REPLACE INTO "<r>" VALUES (NEW."fid",ST_MinX(NEW."geom"), ST_MaxX(NEW."geom"),ST_MinY(NEW."geom"), ST_MaxY(NEW."geom")); END;
CREATE TRIGGER "<r>_update2" AFTER UPDATE OF "geom" ON "<t>" WHEN OLD."fid" = NEW."fid" AND (NEW."geom" ISNULL OR ST_IsEmpty(NEW."geom")) BEGIN DELETE FROM "<r>" WHERE id = OLD."fid"; END;
CREATE TRIGGER "<r>_update3" AFTER UPDATE ON "<t>" WHEN OLD."fid" != NEW."fid" AND (NEW."geom" NOTNULL AND NOT ST_IsEmpty(NEW."geom")) BEGIN DELETE FROM "<r>" WHERE id = OLD."fid"; INSERT OR REPLACE INTO "<r>" VALUES (NEW."fid",ST_MinX(NEW."geom"), ST_MaxX(NEW."geom"),ST_MinY(NEW."geom"), ST_MaxY(NEW."geom")); END;
CREATE TRIGGER "<r>_update4" AFTER UPDATE ON "<t>" WHEN OLD."fid" != NEW."fid" AND (NEW."geom" ISNULL OR ST_IsEmpty(NEW."geom")) BEGIN DELETE FROM "<r>" WHERE id IN (OLD."fid", NEW."fid"); END;
CREATE TRIGGER "<r>_delete" AFTER DELETE ON "<t>" WHEN old."geom" NOT NULL BEGIN DELETE FROM "<r>" WHERE id = OLD."fid"; END;
)";

std::string IndexTriggers(std::string_view table) {
  std::string sql(kIndexTriggers);
  const std::string index = IndexTable(table);
  for (const auto& [mark, name] : {std::pair<std::string_view, std::string_view>{"<r>", index},
                                   std::pair<std::string_view, std::string_view>{"<t>", table}}) {
    for (std::size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at)) {
      sql.replace(at, mark.size(), name);
      at += name.size();
    }
  }
  return sql;
}

// GeoPackage's DATETIME is ISO 8601 with milliseconds: "1994-03-23T12:35:19.000Z".
std::string GeoPackageTime(std::string_view iso) {
  if (!iso.ends_with('Z')) return std::string(iso);
  return std::string(iso.substr(0, iso.size() - 1)) + ".000Z";
}

// "100 m", "12.5 m".
std::string MetresText(double metres) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), metres).ptr;
  return std::string(text.data(), end) + " m";
}

class GeoPackageWriter final : public MapWriter {
 public:
  GeoPackageWriter(const std::string& path, bool radioColumns)
      : path_(path), radioColumns_(radioColumns) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(db);
    if (opened != SQLITE_OK) Fail("cannot open");
    // The file is the run's own until it is complete, and a failed run
    // throws it away: no journal is needed on disk, and none is made.
    Execute("PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = MEMORY;");
    Execute(kSchema);
    for (std::string_view table : {"points", "runs"}) {
      Execute("CREATE VIRTUAL TABLE \"" + IndexTable(table) +
              "\" USING rtree(id, minx, maxx, miny, maxy)");
    }
    std::string pointColumns =
        "geom, time, signal_dbm, signal_class, plmn, lac, cid, run, file, line";
    std::string pointValues = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    // The joined radio columns after the record's own, typed as the radio
    // log types them.
    if (radioColumns_) {
      for (const radiolog::Column& column : JoinedColumns()) {
        const std::string_view type = IsIntegerColumn(column)  ? "INTEGER"
                                      : IsNumberColumn(column) ? "REAL"
                                                               : "TEXT";
        Execute("ALTER TABLE points ADD COLUMN " + std::string(column.name) + " " +
                std::string(type));
        pointColumns += ", " + std::string(column.name);
        pointValues += ", ?";
      }
    }
    Execute("BEGIN");
    insertPoint_ =
        Prepare("INSERT INTO points (" + pointColumns + ") VALUES (" + pointValues + ")");
    insertRun_ = Prepare(
        "INSERT INTO runs (geom, run, file, records, start_time, end_time)"
        " VALUES (?, ?, ?, ?, ?, ?)");
    indexPoint_ = PrepareIndex("points");
    indexRun_ = PrepareIndex("runs");
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    const LonLat where{r.longitude, r.latitude};
    if (point.run != run_.number) {
      EndRun();
      run_ = {point.run, std::string(point.file), {}, {}, {}};
    }
    // A run's times are those of its records that have one.
    if (r.time) {
      if (run_.startTime.empty()) run_.startTime = point.time;
      run_.endTime = point.time;
    }
    // A record without a position is a row with a NULL geometry, as GDAL
    // reads it: its values stay in the layer, but it has no place on the
    // map and none in its run's line.
    sqlite3_stmt* s = insertPoint_.get();
    if (r.hasPosition) {
      pointsEnvelope_.Add(where);
      run_.points.push_back(where);
      BindBlob(s, 1, Blob(Blob::Point, {where}));
    } else {
      sqlite3_bind_null(s, 1);
    }
    Envelope bounds;
    if (r.hasPosition) bounds.Add(where);
    BindTime(s, 2, point.time);
    if (const auto dbm = MeasuredDbm(point)) {
      sqlite3_bind_int(s, 3, *dbm);
    } else {
      sqlite3_bind_null(s, 3);
    }
    BindText(s, 4, ClassName(point.signalClass));
    for (int i = 0; const std::string* text : {&point.plmn, &point.lac, &point.cid}) {
      if (r.columns == 8) {
        BindText(s, 5 + i, *text);
      } else {
        sqlite3_bind_null(s, 5 + i);
      }
      ++i;
    }
    sqlite3_bind_int(s, 8, point.run);
    BindText(s, 9, point.file);
    sqlite3_bind_int64(s, 10, static_cast<sqlite3_int64>(r.line));
    if (radioColumns_) BindJoined(s, 11, point.radio);
    Step(s);
    AddToIndex(indexPoint_.get(), bounds);
  }

  void WriteGrid(const Grid& grid) override {
    std::string columns;
    for (SignalClass c : kAllClasses) columns += ", share_" + std::string(ClassName(c)) + " REAL";
    Execute(
        "CREATE TABLE grid (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POLYGON, square TEXT,"
        " records INTEGER, runs INTEGER, single BOOLEAN, median_dbm REAL, min_dbm INTEGER,"
        " max_dbm INTEGER" +
        columns + ", cells TEXT, more_cells INTEGER, last_time DATETIME)");
    std::string sql = "INSERT INTO grid VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?";
    for (std::size_t i = 0; i < kAllClasses.size(); ++i) sql += ", ?";
    const Statement insert = Prepare(sql + ", ?, ?, ?)");
    Execute("CREATE VIRTUAL TABLE \"" + IndexTable("grid") +
            "\" USING rtree(id, minx, maxx, miny, maxy)");
    const Statement index = PrepareIndex("grid");
    Envelope envelope;
    for (const Grid::Cell* cell : grid.Cells()) {
      sqlite3_stmt* s = insert.get();
      const auto ring = grid.Ring(*cell);
      Envelope bounds;
      for (const LonLat& corner : ring) bounds.Add(corner);
      for (const LonLat& corner : ring) envelope.Add(corner);
      BindBlob(s, 1, Blob(Blob::Polygon, {ring.begin(), ring.end()}));
      BindText(s, 2, cell->name);
      sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(cell->records));
      sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(cell->runs));
      sqlite3_bind_int(s, 5, cell->Single() ? 1 : 0);
      int at = 6;
      if (const auto median = cell->MedianDbm()) {
        sqlite3_bind_double(s, at, *median);
      } else {
        sqlite3_bind_null(s, at);
      }
      for (const auto value : {cell->MinDbm(), cell->MaxDbm()}) {
        ++at;
        if (value) {
          sqlite3_bind_int(s, at, *value);
        } else {
          sqlite3_bind_null(s, at);
        }
      }
      for (SignalClass c : kAllClasses) sqlite3_bind_double(s, ++at, cell->Share(c));
      std::string cells;
      for (const std::string& radio : cell->radioCells) cells += (cells.empty() ? "" : " ") + radio;
      BindText(s, ++at, cells);
      sqlite3_bind_int64(s, ++at, static_cast<sqlite3_int64>(cell->moreRadioCells));
      BindTime(s, ++at, cell->lastTime);
      Step(s);
      AddToIndex(index.get(), bounds);
    }
    Register("grid", "POLYGON", "squares of " + MetresText(grid.Size()) + " in UTM/UPS zones",
             envelope);
  }

  void Finish(const Summary&) override {
    EndRun();
    Register("points", "POINT", "one point per record", pointsEnvelope_);
    Register("runs", "LINESTRING", "one line per run of the program", runsEnvelope_);
    insertPoint_.reset();
    insertRun_.reset();
    indexPoint_.reset();
    indexRun_.reset();
    for (const std::string& table : indexed_) Execute(IndexTriggers(table));
    Execute("COMMIT");
    if (sqlite3_close(db_.get()) != SQLITE_OK) Fail("cannot close");
    (void)db_.release();
  }

 private:
  struct Run {
    int number = 0;
    std::string file, startTime, endTime;
    std::vector<LonLat> points;
  };

  // A line needs two points: a run of one record is in the points layer only.
  void EndRun() {
    if (run_.points.size() >= 2) {
      sqlite3_stmt* s = insertRun_.get();
      for (const LonLat& p : run_.points) runsEnvelope_.Add(p);
      BindBlob(s, 1, Blob(Blob::LineString, run_.points));
      sqlite3_bind_int(s, 2, run_.number);
      BindText(s, 3, run_.file);
      sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(run_.points.size()));
      BindTime(s, 5, run_.startTime);
      BindTime(s, 6, run_.endTime);
      Step(s);
      Envelope bounds;
      for (const LonLat& p : run_.points) bounds.Add(p);
      AddToIndex(indexRun_.get(), bounds);
    }
    run_ = {};
  }

  void Register(const std::string& table, const std::string& type, const std::string& description,
                const Envelope& envelope) {
    const Statement contents = Prepare(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, min_x, min_y,"
        " max_x, max_y, srs_id) VALUES (?, 'features', ?, ?, ?, ?, ?, ?, 4326)");
    BindText(contents.get(), 1, table);
    BindText(contents.get(), 2, table);
    BindText(contents.get(), 3, description);
    int at = 3;
    for (double v : {envelope.minX, envelope.minY, envelope.maxX, envelope.maxY}) {
      if (envelope.Empty()) {
        sqlite3_bind_null(contents.get(), ++at);
      } else {
        sqlite3_bind_double(contents.get(), ++at, v);
      }
    }
    Step(contents.get());
    const Statement column =
        Prepare("INSERT INTO gpkg_geometry_columns VALUES (?, 'geom', ?, 4326, 0, 0)");
    BindText(column.get(), 1, table);
    BindText(column.get(), 2, type);
    Step(column.get());
    const Statement extension = Prepare(
        "INSERT INTO gpkg_extensions VALUES (?, 'geom', 'gpkg_rtree_index',"
        " 'http://www.geopackage.org/spec120/#extension_rtree', 'write-only')");
    BindText(extension.get(), 1, table);
    Step(extension.get());
    indexed_.push_back(table);
  }

  Statement PrepareIndex(std::string_view table) {
    return Prepare("INSERT INTO \"" + IndexTable(table) + "\" VALUES (?, ?, ?, ?, ?)");
  }
  // The row just inserted, in its layer's index; a row without a geometry
  // has no place there.
  void AddToIndex(sqlite3_stmt* s, const Envelope& bounds) {
    if (bounds.Empty()) return;
    sqlite3_bind_int64(s, 1, sqlite3_last_insert_rowid(db_.get()));
    int at = 1;
    for (double v : {bounds.minX, bounds.maxX, bounds.minY, bounds.maxY}) {
      sqlite3_bind_double(s, ++at, v);
    }
    Step(s);
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(what + " " + path_ + ": " +
                             (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
  }
  void Execute(std::string_view sql) {
    if (sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail("cannot write");
    }
  }
  Statement Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      Fail("cannot write");
    }
    return Statement(statement);
  }
  void Step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE) Fail("cannot write");
  }
  static void BindText(sqlite3_stmt* s, int at, std::string_view text) {
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // An unknown time (empty) is NULL.
  static void BindTime(sqlite3_stmt* s, int at, std::string_view iso) {
    if (iso.empty()) {
      sqlite3_bind_null(s, at);
    } else {
      BindText(s, at, GeoPackageTime(iso));
    }
  }
  // The joined values from `at` on; a value the record lacks is NULL.
  static void BindJoined(sqlite3_stmt* s, int at, const JoinedRadio& radio) {
    const auto columns = JoinedColumns();
    const auto values = JoinedValues(radio);
    for (std::size_t i = 0; i < values.size(); ++i, ++at) {
      const std::string& value = values[i];
      const auto whole = IsIntegerColumn(columns[i]) ? WholeValue(value) : std::nullopt;
      const auto real = IsNumberColumn(columns[i]) ? RealValue(value) : std::nullopt;
      if (value.empty()) {
        sqlite3_bind_null(s, at);
      } else if (whole) {
        sqlite3_bind_int64(s, at, *whole);
      } else if (real) {
        sqlite3_bind_double(s, at, *real);
      } else {
        BindText(s, at, value);
      }
    }
  }
  static void BindBlob(sqlite3_stmt* s, int at, const Blob& blob) {
    sqlite3_bind_blob(s, at, blob.Bytes().data(), static_cast<int>(blob.Bytes().size()),
                      SQLITE_TRANSIENT);
  }

  std::string path_;
  bool radioColumns_ = false;
  Database db_;
  Statement insertPoint_, insertRun_, indexPoint_, indexRun_;
  std::vector<std::string> indexed_;  // the layers whose index wants its triggers
  Envelope pointsEnvelope_, runsEnvelope_;
  Run run_;
};

}  // namespace

std::unique_ptr<MapWriter> MakeGeoPackageWriter(const std::string& path, bool radioColumns) {
  return std::make_unique<GeoPackageWriter>(path, radioColumns);
}

bool GeoPackageAvailable() {
  return true;
}

}  // namespace ostrel::map
