-- Upgrade to schema version 21: Scripts múltiples.
CREATE TABLE IF NOT EXISTS clave_scripts (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  clave_id INTEGER NOT NULL,
  descripcion TEXT NOT NULL DEFAULT '',
  notas TEXT NOT NULL DEFAULT '',
  script TEXT NOT NULL DEFAULT '',
  paso_a_paso INTEGER NOT NULL DEFAULT 0,
  orden INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_clave_scripts_clave ON clave_scripts (clave_id);
-- The single legacy script of each entry becomes its first script (blank ones are left out).
INSERT INTO clave_scripts (clave_id, descripcion, notas, script, paso_a_paso, orden, created_at)
SELECT c.id, 'Script', '', c.script, COALESCE(c.script_paso_a_paso, 0), 0, COALESCE(c.created_at, 0)
FROM claves c
WHERE c.script IS NOT NULL AND trim(c.script, ' ' || char(9) || char(10) || char(11) || char(12) || char(13)) <> ''
AND NOT EXISTS (SELECT 1 FROM clave_scripts s WHERE s.clave_id = c.id);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.21', 'serial', 'clave_scripts (scripts múltiples)', datetime('now'), 21);
