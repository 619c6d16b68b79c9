#pragma once
// Small line drawings for the workspace's icon-only buttons (no picture files needed).
#include <QIcon>

enum TWorkspaceGlyph { wgImport, wgAjustes, wgAcercaDe, wgBuscar, wgFavoritos };

QIcon WorkspaceGlyph(TWorkspaceGlyph glyph);
