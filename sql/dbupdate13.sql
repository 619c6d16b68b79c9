-- Upgrade to schema version 13: Lista blanca de dongles.
ALTER TABLE dispositivo ADD COLUMN mac_autorizadas TEXT NOT NULL DEFAULT '';
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.13', 'serial', 'mac_autorizadas (lista blanca dongles)', datetime('now'), 13);
