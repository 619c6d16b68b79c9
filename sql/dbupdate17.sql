-- Upgrade to schema version 17: Enviar tabulador.
ALTER TABLE claves ADD COLUMN enviar_tab INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.17', 'serial', 'enviar_tab en claves', datetime('now'), 17);
