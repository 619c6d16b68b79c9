-- Upgrade to schema version 16: Adjunto en claves.
ALTER TABLE claves ADD COLUMN adjunto BLOB;
ALTER TABLE claves ADD COLUMN adjunto_nombre TEXT;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.16', 'serial', 'adjunto en claves', datetime('now'), 16);
