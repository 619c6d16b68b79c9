-- Upgrade to schema version 19: Adjuntos múltiples.
CREATE TABLE IF NOT EXISTS clave_adjuntos (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  clave_id INTEGER NOT NULL,
  keepass_uuid TEXT NOT NULL DEFAULT '',
  nombre TEXT NOT NULL DEFAULT '',
  datos BLOB,
  notas TEXT NOT NULL DEFAULT '',
  orden INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_clave_adjuntos_clave ON clave_adjuntos (clave_id);
-- The single legacy attachment of each entry becomes its first attachment.
INSERT INTO clave_adjuntos (clave_id, keepass_uuid, nombre, datos, notas, orden, created_at)
SELECT c.id, 'LEGACY:' || c.id, COALESCE(c.adjunto_nombre, ''), c.adjunto, '', 0, COALESCE(c.created_at, 0)
FROM claves c
WHERE c.adjunto IS NOT NULL AND length(c.adjunto) > 0
AND NOT EXISTS (SELECT 1 FROM clave_adjuntos a WHERE a.keepass_uuid = 'LEGACY:' || c.id);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.19', 'serial', 'clave_adjuntos (adjuntos múltiples)', datetime('now'), 19);
