-- Upgrade to schema version 10: Distribución de teclado por clave.
ALTER TABLE claves ADD COLUMN keyboard_layout TEXT;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.10', 'serial', 'keyboard_layout por clave (ADR-0021)', datetime('now'), 10);
