-- Upgrade to schema version 4: Confirmación del emparejamiento.
ALTER TABLE dispositivo ADD COLUMN pair_confirmed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE dispositivo ADD COLUMN pair_confirmed_at INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.4', 'serial', 'Confirmación admin emparejamiento móvil', datetime('now'), 4);
