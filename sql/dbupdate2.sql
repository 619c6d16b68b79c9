-- Upgrade to schema version 2: Historial de claves.
CREATE TABLE IF NOT EXISTS historial_claves (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  clave_id INTEGER NOT NULL,
  titulo TEXT,
  snapshot_json TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_historial_claves_clave ON historial_claves (clave_id);
CREATE INDEX IF NOT EXISTS idx_historial_claves_created ON historial_claves (created_at);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.2', 'serial', 'Historial de cambios de claves', datetime('now'), 2);
