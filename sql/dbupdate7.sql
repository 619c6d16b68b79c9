-- Upgrade to schema version 7: Grupos jerárquicos.
CREATE TABLE IF NOT EXISTS grupos (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  titulo TEXT,
  notas TEXT,
  id_padre INTEGER,
  created_at INTEGER NOT NULL DEFAULT 0
);
-- The root group (id 1) only when the vault has none yet.
INSERT INTO grupos (id, titulo, notas, id_padre, created_at)
SELECT 1, 'Raíz', '', NULL, CAST(strftime('%s', 'now') AS INTEGER) * 1000
WHERE NOT EXISTS (SELECT 1 FROM grupos WHERE id_padre IS NULL);
ALTER TABLE claves ADD COLUMN grupo_id INTEGER NOT NULL DEFAULT 1;
-- Entries without a valid group go to the root (the parentless group with the lowest id).
UPDATE claves SET grupo_id = (SELECT id FROM grupos WHERE id_padre IS NULL ORDER BY id LIMIT 1)
WHERE grupo_id IS NULL OR grupo_id = 0 OR grupo_id NOT IN (SELECT id FROM grupos);
CREATE INDEX IF NOT EXISTS idx_claves_grupo ON claves (grupo_id);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.7', 'serial', 'Grupos jerárquicos (paridad VeDiduva)', datetime('now'), 7);
