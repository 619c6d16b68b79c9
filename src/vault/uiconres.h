#pragma once
// The built-in icons of new key entries (a key) and new groups (a folder), as complete PNG files.
#include <QByteArray>

// Bytes of the compiled-in "icono_defecto" picture (128 x 128 PNG); empty when the resource is missing.
void LoadDefaultIconBytes(QByteArray& bytes);
// Bytes of the compiled-in "icon_carpeta" picture (96 x 96 PNG).
void LoadDefaultGrupoIconBytes(QByteArray& bytes);
