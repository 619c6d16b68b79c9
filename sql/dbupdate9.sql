-- Upgrade to schema version 9: Script paso a paso.
ALTER TABLE claves ADD COLUMN script_paso_a_paso INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.9', 'serial', 'script_paso_a_paso (ADR-0020 F1b)', datetime('now'), 9);
