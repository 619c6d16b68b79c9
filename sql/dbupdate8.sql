-- Upgrade to schema version 8: Texto libre y script.
ALTER TABLE claves ADD COLUMN texto_libre TEXT;
ALTER TABLE claves ADD COLUMN script TEXT;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.8', 'serial', 'Texto libre y script (ADR-0020)', datetime('now'), 8);
