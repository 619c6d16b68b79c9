-- Upgrade to schema version 1: Registro de versiones de esquema.
CREATE TABLE IF NOT EXISTS ovversion (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  version VARCHAR(10) UNIQUE,
  serial VARCHAR(32),
  validacion VARCHAR(64),
  fecha TIMESTAMP,
  idversiondb INTEGER UNIQUE
);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.1', 'serial', 'DDL inicial RODAZOZ1', datetime('now'), 1);
