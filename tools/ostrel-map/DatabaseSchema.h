#pragma once

#include <array>
#include <string_view>

namespace ostrel::map {

// The layout of the tables in the schema "ostrel", one step per version:
// step i turns version i into version i + 1. A new database runs them all;
// one of an older version the steps it has not had. ostrel.schema_version
// holds the version reached.
inline constexpr std::array<std::string_view, 2> kSchemaSteps{
    // 1: drives, records, runs as lines, the grid's squares and figures.
    R"sql(
CREATE SCHEMA IF NOT EXISTS ostrel;
CREATE TABLE ostrel.schema_version (version integer NOT NULL);
INSERT INTO ostrel.schema_version VALUES (0);
CREATE TABLE ostrel.settings (grid_metres double precision NOT NULL);
CREATE TABLE ostrel.drives (
  id bigserial PRIMARY KEY,
  file_name text NOT NULL,
  label text NOT NULL DEFAULT '',
  content_sha256 text NOT NULL,
  bytes_imported bigint NOT NULL,
  lines_imported bigint NOT NULL,
  records bigint NOT NULL DEFAULT 0,
  first_imported_at timestamptz NOT NULL DEFAULT now(),
  imported_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX drives_bytes ON ostrel.drives (bytes_imported);
CREATE TABLE ostrel.records (
  drive_id bigint NOT NULL REFERENCES ostrel.drives (id),
  line bigint NOT NULL,
  run integer NOT NULL,
  columns smallint NOT NULL,
  network text NOT NULL,
  network_name text NOT NULL,
  time timestamptz,
  geom geometry(Point, 4326),
  signal_dbm smallint,
  class text NOT NULL,
  plmn text,
  lac text,
  cid text,
  square text,
  PRIMARY KEY (drive_id, line));
CREATE INDEX records_square ON ostrel.records (square);
CREATE INDEX records_geom ON ostrel.records USING gist (geom);
CREATE TABLE ostrel.runs (
  drive_id bigint NOT NULL REFERENCES ostrel.drives (id),
  run integer NOT NULL,
  network text NOT NULL,
  network_name text NOT NULL,
  records bigint NOT NULL,
  start_time timestamptz,
  end_time timestamptz,
  geom geometry(LineString, 4326),
  PRIMARY KEY (drive_id, run));
CREATE TABLE ostrel.squares (
  name text PRIMARY KEY,
  geom geometry(Polygon, 4326) NOT NULL);
CREATE INDEX squares_geom ON ostrel.squares USING gist (geom);
CREATE TABLE ostrel.grid_cells (
  square text NOT NULL REFERENCES ostrel.squares (name),
  period text NOT NULL,
  period_start date,
  records bigint NOT NULL,
  drives bigint NOT NULL,
  runs bigint NOT NULL,
  with_signal bigint NOT NULL,
  median_dbm double precision,
  min_dbm smallint,
  max_dbm smallint,
  share_excellent double precision NOT NULL,
  share_good double precision NOT NULL,
  share_fair double precision NOT NULL,
  share_poor double precision NOT NULL,
  share_dead double precision NOT NULL,
  share_no_service double precision NOT NULL,
  share_unknown double precision NOT NULL,
  cells_seen bigint NOT NULL,
  last_time timestamptz,
  PRIMARY KEY (square, period));
)sql",
    // 2: the radio columns, each import's own row, and the views for GIS
    // clients.
    R"sql(
ALTER TABLE ostrel.records
  ADD COLUMN technology text, ADD COLUMN rsrp real, ADD COLUMN rsrq real, ADD COLUMN sinr real,
  ADD COLUMN rscp real, ADD COLUMN ecio real, ADD COLUMN rssi real, ADD COLUMN pci integer,
  ADD COLUMN channel integer, ADD COLUMN band integer;
CREATE TABLE ostrel.imports (
  id bigserial PRIMARY KEY,
  drive_id bigint NOT NULL REFERENCES ostrel.drives (id),
  file_name text NOT NULL,
  label text NOT NULL,
  from_byte bigint NOT NULL,
  to_byte bigint NOT NULL,
  records bigint NOT NULL,
  imported_at timestamptz NOT NULL DEFAULT now());
INSERT INTO ostrel.imports (drive_id, file_name, label, from_byte, to_byte, records, imported_at)
  SELECT id, file_name, label, 0, bytes_imported, records, imported_at FROM ostrel.drives;
CREATE VIEW ostrel.coverage AS
  SELECT g.*, s.geom FROM ostrel.grid_cells g JOIN ostrel.squares s ON s.name = g.square
  WHERE g.period = 'all';
CREATE VIEW ostrel.coverage_weekly AS
  SELECT g.square || ' ' || g.period AS id, g.*, s.geom
  FROM ostrel.grid_cells g JOIN ostrel.squares s ON s.name = g.square
  WHERE g.period <> 'all';
CREATE VIEW ostrel.coverage_latest AS
  SELECT DISTINCT ON (g.square) g.*, s.geom
  FROM ostrel.grid_cells g JOIN ostrel.squares s ON s.name = g.square
  WHERE g.period <> 'all' ORDER BY g.square, g.period_start DESC;
CREATE VIEW ostrel.dead_spots AS
  SELECT * FROM ostrel.coverage WHERE share_dead + share_no_service >= 0.5;
CREATE VIEW ostrel.coverage_by_plmn AS
  SELECT t.square || ' ' || t.plmn AS id, t.*, s.geom FROM (
    SELECT square, plmn, count(*) AS records, count(DISTINCT drive_id) AS drives,
      percentile_cont(0.5) WITHIN GROUP (ORDER BY signal_dbm)
        FILTER (WHERE class <> 'no_service') AS median_dbm,
      count(*) FILTER (WHERE class IN ('dead', 'no_service'))::float8 / count(*) AS share_dead_or_none,
      max(time) AS last_time
    FROM ostrel.records WHERE columns = 8 AND square IS NOT NULL GROUP BY square, plmn) t
  JOIN ostrel.squares s ON s.name = t.square;
CREATE VIEW ostrel.coverage_by_technology AS
  SELECT t.square || ' ' || t.technology AS id, t.*, s.geom FROM (
    SELECT square, coalesce(technology, network) AS technology, count(*) AS records,
      count(DISTINCT drive_id) AS drives,
      percentile_cont(0.5) WITHIN GROUP (ORDER BY signal_dbm)
        FILTER (WHERE class <> 'no_service') AS median_dbm,
      count(*) FILTER (WHERE class IN ('dead', 'no_service'))::float8 / count(*) AS share_dead_or_none,
      max(time) AS last_time
    FROM ostrel.records WHERE square IS NOT NULL GROUP BY 1, 2) t
  JOIN ostrel.squares s ON s.name = t.square;
)sql"};

inline constexpr int kSchemaVersion = static_cast<int>(kSchemaSteps.size());

}  // namespace ostrel::map
