-- Upgrade to schema version 20: Grupos desactivados.
ALTER TABLE grupos ADD COLUMN desactivado INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.20', 'serial', 'desactivado en grupos (no exportar DEPLOY)', datetime('now'), 20);
