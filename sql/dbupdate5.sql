-- Upgrade to schema version 5: Favoritos.
ALTER TABLE claves ADD COLUMN favorito INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.5', 'serial', 'Favorito por clave (deploy a VeDiduva)', datetime('now'), 5);
