#pragma once
// Library icons on buttons, and the shared colours of grids and read-only edits.
#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QImage;
class QLineEdit;
class QPushButton;
class QWidget;

enum TOvBitBtnIcon { ibiAceptar, ibiCancelar, ibiSalir, ibiGuardar, ibiCorreoSoporte };

inline constexpr const char* C_RES[] = {"icon_aceptar", "icon_cancelar", "icon_salir", "icon_guardar",
                                        "icon_correo_soporte"};
inline constexpr const char* C_RES_MOSTRAR = "icon_mostrar";
inline constexpr const char* C_RES_OCULTAR = "icon_ocultar";
inline constexpr const char* C_RES_VERMAS = "icon_vermas";
inline constexpr const char* C_RES_VERMENOS = "icon_vermenos";

// Glyph size and spacing of the library's button icons at 144 PPI.
inline constexpr int C_OV_GLYPH_DESIGN = 32;
inline constexpr int C_OV_GLYPH_SPACING_DESIGN = 20;

void ApplyBitBtnIcon(QAbstractButton* btn, TOvBitBtnIcon icon);
// Puts a library icon on a button (glyph left of the caption) and fits the button.
void LoadGlyphFromResource(QAbstractButton* btn, const QString& resName);
bool LoadBitmapFromResource(QImage& bmp, const QString& resName);
// The progress windows' Cancel: result mrCancel when none is set, caption "Cancelar" (translated)
// when blank.
void StyleCancelButton(QPushButton* btn);
// The error report's button: caption "Enviar a soporte" (translated) when blank.
void StyleSupportMailButton(QPushButton* btn);
// The show/hide button of a guarded text: no caption, eye icon, hint "Mostrar" / "Ocultar"
// (translated).
void ApplyRevealSpeedButton(QAbstractButton* btn, bool contentVisible);
// A guarded edit and its show/hide button: the edit shows its text or hides it behind dots, and the
// button (checked while shown) follows with ApplyRevealSpeedButton.
void ApplyRevealEdit(QLineEdit* edit, QAbstractButton* btn, bool shown);

// Grid colours: selection RGB(210, 228, 245), focus RGB(120, 160, 200) (on a dark palette, the
// base shaded towards them), the selected text readable on the selection with a margin; check
// boxes in cells whose outline shows on any palette (TOvGridDelegate).
void StyleOveltaGrid(QAbstractItemView* grid);
// Read-only edits and memos get RGB(251, 254, 199) (on a dark palette, the base shaded towards it)
// with a readable text; editable ones the normal base and text colours.
void ApplyReadonlyEditColor(QWidget* edit);
void SetEditReadonly(QWidget* edit, bool readOnly);
