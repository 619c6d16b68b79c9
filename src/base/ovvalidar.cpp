#include "base/ovvalidar.h"

TOvItemMensaje::TOvItemMensaje(int tipo, const QString& mensaje)
    : TOvItemMensaje(tipo, mensaje, QString(), QString(), 0, nullptr, nullptr) {}

TOvItemMensaje::TOvItemMensaje(int tipo, const QString& mensaje, const QString& icono,
                               const QString& nombreElemento, int pagina, QObject* objeto,
                               TOvItemMensajeClick listener)
    : mTipo(tipo), mMensaje(mensaje), mIcono(icono.trimmed().isEmpty() ? IconoPorTipo(tipo) : icono),
      mNombreElemento(nombreElemento), mPagina(pagina), mObjeto(objeto), mListener(std::move(listener)) {}

QString TOvItemMensaje::IconoPorTipo(int tipo) {
    switch (tipo) {
    case OVERROR:
        return QString::fromLatin1(C_OV_VALIDAR_ICON_ERROR);
    case OVCONFIRMATION:
        return QString::fromLatin1(C_OV_VALIDAR_ICON_CONFIRM);
    default:
        return QString::fromLatin1(C_OV_VALIDAR_ICON_ALERT);
    }
}

void TOvValidar::AddItem(int tipo, const QString& mensaje) {
    mLista.push_back(std::make_unique<TOvItemMensaje>(tipo, mensaje));
}

void TOvValidar::AddItem(TOvItemMensaje* item) {
    if (item) mLista.emplace_back(item);
}

int TOvValidar::Contar(int tipo) const {
    int n = 0;
    for (const auto& it : mLista)
        if (it->Tipo() == tipo) ++n;
    return n;
}

TOvItemMensaje* TOvValidar::GetItem(int index) const {
    if (index < 0 || index >= int(mLista.size())) return nullptr;
    return mLista[size_t(index)].get();
}
