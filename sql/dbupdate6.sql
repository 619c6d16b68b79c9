-- Upgrade to schema version 6: Descripción OTP.
ALTER TABLE claves ADD COLUMN otp_desc TEXT;
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.6', 'serial', 'Descripción OTP (issuer/cuenta)', datetime('now'), 6);
