-- Upgrade to schema version 14: Claves desactivadas.
ALTER TABLE claves ADD COLUMN desactivada INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.14', 'serial', 'desactivada (no exportar DEPLOY)', datetime('now'), 14);
