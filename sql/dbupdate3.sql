-- Upgrade to schema version 3: Emparejamiento móvil.
ALTER TABLE dispositivo ADD COLUMN pair_salt BLOB;
ALTER TABLE dispositivo ADD COLUMN link_secret BLOB;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.3', 'serial', 'Emparejamiento móvil pair_salt/link_secret', datetime('now'), 3);
