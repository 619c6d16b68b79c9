#pragma once
// The library's named icons. A PNG compiled in as ":/resources/icons/<name>.png" wins; otherwise
// the icon is drawn here, so every name always has a picture.
#include <QImage>
#include <QString>

inline constexpr const char* C_OV_ICON_INFO = "icon_info";
inline constexpr const char* C_OV_ICON_WARNING = "icon_warning";
inline constexpr const char* C_OV_ICON_ERROR = "icon_error";
inline constexpr const char* C_OV_ICON_QUESTION = "icon_question";
inline constexpr const char* C_OV_ICON_PREGUNTA = "icon_pregunta";
inline constexpr const char* C_OV_ICON_ATENCION = "icon_atencion";
inline constexpr const char* C_OV_ICON_CUTANDPASTE = "icon_cutandpaste";

class QLabel;

bool OvLibIconExists(const QString& resName);
// A null image for an unknown name.
QImage OvLibIconImage(const QString& resName);
bool OvLibIconLoadImage(QImage& image, const QString& resName);
// Sets the icon, scaled to the label's size, on a picture label.
bool OvLibIconLoadPicture(QLabel* picture, const QString& resName);
