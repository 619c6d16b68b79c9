#pragma once
// The boxes of check boxes and the circles of radio buttons outside the grids. The Fusion style
// draws their outline in a shade of the window colour and fills them with the base, so on a dark
// desktop an unticked box or an empty circle all but vanishes into the window (and on Fusion's own
// light palette it is a pale grey on a pale grey). Those buttons get a palette of their class whose
// window colour the style turns into an outline that reads on the real window: found by drawing the
// style's own indicator aside and measuring it, so a style whose indicator shows is left alone, and
// nothing else of the buttons changes (they draw no background and their label takes the window's
// text colour). The application's palette and style stay as the desktop gives them.
#include <QPalette>
#include <QStyle>

// The palette `style` draws `indicator` (PE_IndicatorCheckBox or PE_IndicatorRadioButton) with on
// the window of `pal`: `pal` itself where the unticked indicator stands out from the window by 3:1;
// otherwise, in each colour group, the window colour moved the least that makes the indicator read
// as text does (4.5:1; 3:1 when disabled). The window colour is the only role changed.
QPalette OvIndicatorPalette(const QPalette& pal, const QStyle* style, QStyle::PrimitiveElement indicator);

// Gives QCheckBox and QRadioButton those palettes for the running application's palette and style,
// now and again whenever the application's palette changes (a desktop switching between light and
// dark, a theme resetting the class palettes). Called once after the application object exists.
void OvInstallIndicatorPalettes();
