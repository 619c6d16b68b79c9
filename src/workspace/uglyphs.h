#pragma once
// Small line drawings for the workspace's icon-only buttons (no picture files needed), drawn to
// show on the palette's button face, light or dark.
#include <QIcon>

enum TWorkspaceGlyph { wgImport, wgAjustes, wgAcercaDe, wgBuscar, wgFavoritos };

QIcon WorkspaceGlyph(TWorkspaceGlyph glyph);

// The key-entry editor's speed buttons (64 x 64, scaled by the button).
enum TEditorGlyph { egQr, egGenerate, egWeb };
QIcon EditorGlyph(TEditorGlyph glyph);
