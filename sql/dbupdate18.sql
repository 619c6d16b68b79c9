-- Upgrade to schema version 18: Identificador estable.
ALTER TABLE claves ADD COLUMN keepass_uuid TEXT NOT NULL DEFAULT '';
ALTER TABLE grupos ADD COLUMN keepass_uuid TEXT NOT NULL DEFAULT '';
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.18', 'serial', 'keepass_uuid en claves y grupos', datetime('now'), 18);
