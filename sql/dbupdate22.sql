-- Upgrade to schema version 22: Notas de emparejamiento.
ALTER TABLE dispositivo ADD COLUMN pair_notas TEXT NOT NULL DEFAULT '';
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.22', 'serial', 'dispositivo.pair_notas (notas PAIR)', datetime('now'), 22);
