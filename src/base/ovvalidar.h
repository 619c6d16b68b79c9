#pragma once
// Findings of the checks made before an action: errors block it, alerts are shown for the user to
// go on, confirmations must be accepted.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

inline constexpr int OVERROR = 1;
inline constexpr int OVALERT = 5;
inline constexpr int OVCONFIRMATION = 7;

inline constexpr const char* C_OV_VALIDAR_ICON_ERROR = "icon_error";
inline constexpr const char* C_OV_VALIDAR_ICON_ALERT = "icon_atencion";
inline constexpr const char* C_OV_VALIDAR_ICON_CONFIRM = "icon_pregunta";

class TOvItemMensaje;
using TOvItemMensajeClick = std::function<void(TOvItemMensaje&)>;

class TOvItemMensaje {
public:
    TOvItemMensaje(int tipo, const QString& mensaje);
    TOvItemMensaje(int tipo, const QString& mensaje, const QString& icono, const QString& nombreElemento,
                   int pagina, QObject* objeto, TOvItemMensajeClick listener);

    int Tipo() const { return mTipo; }
    QString Mensaje() const { return mMensaje; }
    QString Icono() const { return mIcono; }
    QString NombreElemento() const { return mNombreElemento; }
    int Pagina() const { return mPagina; }
    QObject* Objeto() const { return mObjeto; }
    const TOvItemMensajeClick& Listener() const { return mListener; }

    // The kind's default icon; any unknown kind counts as an alert.
    static QString IconoPorTipo(int tipo);

private:
    int mTipo;
    QString mMensaje;
    QString mIcono;
    QString mNombreElemento;
    int mPagina;
    QPointer<QObject> mObjeto;
    TOvItemMensajeClick mListener;
};

class TOvValidar {
public:
    void Clear() { mLista.clear(); }
    void AddItem(int tipo, const QString& mensaje);
    // Takes ownership; null is ignored.
    void AddItem(TOvItemMensaje* item);
    void AddError(const QString& mensaje) { AddItem(OVERROR, mensaje); }
    void AddAlert(const QString& mensaje) { AddItem(OVALERT, mensaje); }
    void AddConfirmation(const QString& mensaje) { AddItem(OVCONFIRMATION, mensaje); }
    int Contar(int tipo) const;
    // True when there is an error or a confirmation: the messages need the dialog's decision.
    bool Confirmar() const { return Contar(OVERROR) > 0 || Contar(OVCONFIRMATION) > 0; }
    int Mensajes() const { return int(mLista.size()); }
    // Null outside the list.
    TOvItemMensaje* GetItem(int index) const;

private:
    std::vector<std::unique_ptr<TOvItemMensaje>> mLista;
};
