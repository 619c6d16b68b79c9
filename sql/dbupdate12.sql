-- Upgrade to schema version 12: Ocultar clave.
ALTER TABLE claves ADD COLUMN ocultar_clave INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.12', 'serial', 'ocultar_clave (noVisibleClave)', datetime('now'), 12);
