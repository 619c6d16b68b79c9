-- Upgrade to schema version 23: Secuencias multi-paso.
CREATE TABLE IF NOT EXISTS clave_secuencias (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  clave_id INTEGER NOT NULL,
  descripcion TEXT NOT NULL DEFAULT '',
  notas TEXT NOT NULL DEFAULT '',
  pasos_json TEXT NOT NULL DEFAULT '[]',
  orden INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_clave_secuencias_clave ON clave_secuencias (clave_id);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.23', 'serial', 'clave_secuencias (secuencias multi-paso)', datetime('now'), 23);
