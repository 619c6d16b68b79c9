-- Upgrade to schema version 15: Icono de grupo.
ALTER TABLE grupos ADD COLUMN icono BLOB;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.15', 'serial', 'icono en grupos', datetime('now'), 15);
