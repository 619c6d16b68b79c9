-- Zandor Manager vault schema, version 23.
-- Every table and index is created only when missing, so this script also runs on existing vaults
-- before their upgrades. Rules for every script in this folder: one statement per ";",
-- no ";" inside literals, comments only on whole lines.
CREATE TABLE IF NOT EXISTS dispositivo (
  uuid TEXT PRIMARY KEY NOT NULL,
  nombre TEXT,
  usuario TEXT,
  notas TEXT,
  created_at INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL DEFAULT 0,
  permite_edicion INTEGER NOT NULL DEFAULT 1,
  permite_backup INTEGER NOT NULL DEFAULT 1,
  permite_anadir_claves INTEGER NOT NULL DEFAULT 1,
  pair_salt BLOB,
  link_secret BLOB,
  pair_confirmed INTEGER NOT NULL DEFAULT 0,
  pair_confirmed_at INTEGER NOT NULL DEFAULT 0,
  mac_autorizadas TEXT NOT NULL DEFAULT '',
  pair_notas TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS grupos (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  titulo TEXT,
  notas TEXT,
  id_padre INTEGER,
  created_at INTEGER NOT NULL DEFAULT 0,
  icono BLOB,
  keepass_uuid TEXT NOT NULL DEFAULT '',
  desactivado INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS claves (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  grupo_id INTEGER NOT NULL DEFAULT 1,
  icono BLOB,
  titulo TEXT,
  usuario TEXT,
  clave TEXT,
  clave_otp TEXT,
  otp_desc TEXT,
  url TEXT,
  enviar_enter INTEGER NOT NULL DEFAULT 0,
  enviar_tab INTEGER NOT NULL DEFAULT 0,
  pin_uso_clave TEXT,
  fecha_caducidad INTEGER,
  notas TEXT,
  texto_libre TEXT,
  script TEXT,
  script_paso_a_paso INTEGER NOT NULL DEFAULT 0,
  requiere_biometria INTEGER NOT NULL DEFAULT 0,
  ocultar_clave INTEGER NOT NULL DEFAULT 0,
  keyboard_layout TEXT,
  created_at INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL DEFAULT 0,
  bt_mac TEXT,
  favorito INTEGER NOT NULL DEFAULT 0,
  desactivada INTEGER NOT NULL DEFAULT 0,
  adjunto BLOB,
  adjunto_nombre TEXT,
  keepass_uuid TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_claves_grupo ON claves (grupo_id);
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
CREATE TABLE IF NOT EXISTS clave_secuencias (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  clave_id INTEGER NOT NULL,
  descripcion TEXT NOT NULL DEFAULT '',
  notas TEXT NOT NULL DEFAULT '',
  pasos_json TEXT NOT NULL DEFAULT '[]',
  orden INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_clave_secuencias_clave ON clave_secuencias (clave_id);
CREATE TABLE IF NOT EXISTS ovversion (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  version VARCHAR(10) UNIQUE,
  serial VARCHAR(32),
  validacion VARCHAR(64),
  fecha TIMESTAMP,
  idversiondb INTEGER UNIQUE
);
CREATE TABLE IF NOT EXISTS historial_claves (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  clave_id INTEGER NOT NULL,
  titulo TEXT,
  snapshot_json TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_historial_claves_clave ON historial_claves (clave_id);
CREATE INDEX IF NOT EXISTS idx_historial_claves_created ON historial_claves (created_at);
INSERT OR IGNORE INTO ovversion (version, serial, validacion, fecha, idversiondb)
VALUES ('1.0.0.23', 'serial', 'DDL canónico Zandor Manager', datetime('now'), 23);
