-- Upgrade to schema version 11: Biometría.
ALTER TABLE claves ADD COLUMN requiere_biometria INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.11', 'serial', 'requiere_biometria (Fase 5)', datetime('now'), 11);
