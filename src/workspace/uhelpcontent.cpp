/*
 * Maps window class names to help topics and builds each topic's caption and multi-line body text.
 * The kTopics table pairs every topic that has a window with its exact class name and its caption:
 * HelpTopicForFormClass scans it by class name, HelpTopicCaption scans it by topic, and
 * HelpTopicText goes through topicText, which assembles the body with lines(). Everything comes
 * out in the source language. TranslateHelpText then splits a body on LF and translates each
 * non-empty line on its own, so the line breaks produced by lines() must match the catalogue texts
 * one to one. The only shared state is the constant table and the generic caption.
 */
#include "workspace/uhelpcontent.h"

#include "base/ovlang.h"

#include <QStringList>
#include <initializer_list>

namespace {

// One row of kTopics. ClassName is compared with a window's exact class name, and a null ClassName
// makes the row reachable only by topic. This is how htScriptKeyCmds gets a caption of its own
// without taking the class of the command picker, which already belongs to htScriptCmds.
struct TopicClass {
    THelpTopic Topic;
    const char* ClassName;
    const char* Caption;
};

// Window class and caption of every topic (htScriptKeyCmds shares the command picker's class).
const TopicClass kTopics[] = {
    {htVaultStart, "TFormVaultStart", OV_TR("Zandor Manager — Abrir o crear base de datos")},
    {htMain, "TFormMain", OV_TR("Zandor Manager — Administración")},
    {htClaveEdit, "TFormClaveEdit", OV_TR("Zandor Manager — Edición de clave")},
    {htGrupoEdit, "TFormGrupoEdit", OV_TR("Zandor Manager — Edición de grupo")},
    {htPairing, "TFormPairing", OV_TR("Zandor Manager — Emparejamiento móvil")},
    {htAjustes, "TFormAjustes", OV_TR("Zandor Manager — Ajustes")},
    {htClaveSearch, "TFormClaveSearch", OV_TR("Zandor Manager — Búsqueda")},
    {htGenClave, "TFormGenClave", OV_TR("Zandor Manager — Generador de claves")},
    {htScriptCmds, "TFormScriptCmds", OV_TR("Zandor Manager — Comandos de script")},
    {htScriptKeyCmds, nullptr, OV_TR("Zandor Manager — Teclas de secuencia")},
    {htSecuenciaEdit, "TFormSecuenciaEdit", OV_TR("Zandor Manager — Edición de secuencia")},
    {htQr, "TFormQr", OV_TR("Zandor Manager — Código QR")},
    {htOtpShow, "TFormOtpShow", OV_TR("Zandor Manager — Código OTP")},
    {htOtpCamera, "TFormOtpCamera", OV_TR("Zandor Manager — Escanear OTP con cámara")},
    {htHistorial, "TFormHistorialClave", OV_TR("Zandor Manager — Historial de clave")},
    {htIconWeb, "TFormIconWeb", OV_TR("Zandor Manager — Iconos en Internet")},
};
// Fallback caption that HelpTopicCaption returns when its scan finds no row. This covers
// htGeneric, htNone and any enum value missing from kTopics. It is a plain source text, like the
// captions in the table.
const char* const kGenericCaption = OV_TR("Zandor Manager — Ayuda");

// One line per element; an empty element separates paragraphs.
QString lines(std::initializer_list<const char*> parts) {
    // Each argument becomes exactly one line, and an empty argument gives an empty line. For
    // example, {"A", "", "B"} gives "A\n\nB": three lines with the middle one blank, which
    // TranslateHelpText leaves as it is.
    QStringList out;
    // Decoded as UTF-8 because the source texts contain accented letters, em dashes, the star and
    // the ≥ sign, which a Latin-1 reading would garble.
    for (const char* p : parts)
        out << QString::fromUtf8(p);
    // Joined with LF only and with no trailing newline. TranslateHelpText splits on the same
    // character, so any other separator would turn a whole topic into a single catalogue text that
    // no entry matches.
    return out.join(QLatin1Char('\n'));
}

// Body of the window that opens or creates a database. Like the other long topics it is only
// reached through topicText and is rebuilt on every call.
QString vaultStartText() {
    // Blank elements separate the paragraphs. Each non-blank element is one whole OV_TR text, so
    // splitting a sentence across two elements would need two catalogue entries.
    return lines({
        OV_TR("Filosofía de Zandor Manager"),
        "",
        OV_TR(
            "Zandor Manager es la consola de administración de bases de datos cifradas de credenciales que "
            "se publican en teléfonos con la app Zandor para Android. Desde el móvil, el usuario o un dongle "
            "USB escriben usuario, contraseña, OTP y scripts en un PC como si fueran un teclado USB."),
        "",
        OV_TR("Cadena de confianza:"),
        OV_TR("1. Cree la base de datos cifrada con su contraseña."),
        OV_TR(
            "2. Emparéjela con un móvil mediante QR y PIN; después podrá emitir paquetes cifrados «.zandor» "
            "para ese móvil."),
        OV_TR("3. El móvil se empareja con dongles Bluetooth que envían las credenciales al PC donde está "
              "enchufado el dongle."),
        "",
        OV_TR("Seguridad importante"),
        OV_TR("- Todo el contenido se cifra con la contraseña de la base de datos."),
        OV_TR("- La contraseña no se puede recuperar: guarde copias de seguridad de la base de datos."),
        OV_TR(
            "- Revocar el emparejamiento invalida las emisiones futuras y los paquetes del vínculo anterior, "
            "pero no cambia las contraseñas en los servidores destino; tras una revocación actualice en el "
            "programa las claves y secretos correspondientes."),
        "",
        OV_TR("Campos de esta pantalla"),
        OV_TR("Modo — Abrir una base de datos existente o crear una nueva."),
        OV_TR("Ruta — Fichero «.zandordb»; también abre ficheros «.db» y los antiguos «.zandor»."),
        OV_TR("Contraseña — Clave de cifrado de la base de datos (al menos 5 caracteres)."),
        OV_TR("Repetir contraseña — Solo al crear: la misma clave otra vez."),
        OV_TR("Idioma — Se guarda al elegirlo; se aplica al reiniciar cuando el programa lo indique."),
        "",
        OV_TR("Botones — Aceptar abre o crea la base de datos; Salir cierra el programa."),
        "",
        OV_TR("Atajo — F1 en cualquier ventana muestra su ayuda."),
    });
}

// Body of the administration window. It has one heading per area of the window, followed by one
// "Control — effect" line per control, and uses the same blank-line paragraph scheme as the other
// topics.
QString mainText() {
    // Long sentences are split across string literals only inside a single OV_TR argument.
    // Adjacent literals join at compile time, so each argument is still one catalogue line.
    return lines({
        OV_TR("Vista general"),
        "",
        OV_TR("Cabecera — dispositivo / vault"),
        OV_TR(
            "Identificador — UUID de la base de datos para el emparejamiento; el botón del ojo lo muestra u "
            "oculta."),
        OV_TR("Nombre — Nombre del almacén de datos."),
        OV_TR("Usuario asignado — Persona a la que se asigna esta base de datos."),
        OV_TR("Notas — Texto libre del dispositivo (doble clic para editarlo en una ventana amplia)."),
        OV_TR("Versión BD — Versión del esquema de la base de datos abierta."),
        "",
        OV_TR("Política Zandor móvil"),
        OV_TR(
            "Permite edición / Permite backup / Permite añadir nuevas claves — Permisos de la app móvil; se "
            "guardan con «Guardar datos»."),
        "",
        OV_TR("Lista blanca MAC (dongles autorizados)"),
        OV_TR("MAC — Direcciones de los dongles que puede usar el móvil; una lista vacía no pone ninguna "
              "restricción."),
        OV_TR("Dongle preferente — Cada clave puede indicar su dongle, que debe estar en la lista."),
        OV_TR("Añadir MAC / Borrar MAC — Añaden o quitan filas; el ancho de las columnas se recuerda."),
        "",
        OV_TR("Árbol de grupos y claves"),
        OV_TR("Columnas — Marcador, Título, Usuario / contenido y Fecha de caducidad (en rojo cuando ha "
              "pasado)."),
        OV_TR("[+] / [-] — Un clic en el marcador (primera columna) expande o contrae el grupo."),
        OV_TR("Doble clic, Enter o Espacio — En un grupo lo expande o contrae; en una clave la edita."),
        OV_TR("Menú contextual — Nuevo grupo, Nueva clave, Editar, Eliminar y Duplicar."),
        OV_TR("Expandir / Contraer — Muestran todo el árbol o solo el primer nivel."),
        "",
        OV_TR("Búsqueda"),
        OV_TR("Busca en el título y el usuario de las claves y en el nombre de los grupos; el elemento "
              "elegido se muestra y se selecciona en el árbol."),
        "",
        OV_TR("Acciones principales"),
        OV_TR("Nuevo grupo / Nueva clave — Crean un elemento en el grupo seleccionado."),
        OV_TR("Editar — Abre la ficha del grupo o de la clave seleccionada."),
        OV_TR("Eliminar — Borra la clave o el grupo con todo su contenido; eliminar el grupo raíz vacía la "
              "base de datos tras confirmarlo y conserva la raíz."),
        OV_TR("Emparejar — Vincula la base de datos con la app Zandor del móvil."),
        OV_TR("Guardar datos — Guarda los datos del dispositivo."),
        OV_TR("Emitir a móvil — Pide la validez en días y horas (mínimo una hora) y genera el fichero "
              "«.zandor» cifrado con AES-GCM para el móvil emparejado. Pasada la caducidad el móvil no podrá "
              "importarlo; las claves ya importadas no se borran. Revocar el emparejamiento invalida las "
              "emisiones futuras."),
        OV_TR("Ajustes — Opciones del programa, contraseña de la base de datos, exportación e importación."),
        OV_TR("Salir — Cierra la base de datos y vuelve al selector inicial."),
        "",
        OV_TR("Atajo — F1 muestra esta ayuda."),
    });
}

// Body of the entry edit form, arranged by the form's tabs. An empty element comes before each tab
// heading, so every tab starts a new paragraph in the viewer.
QString claveEditText() {
    // The numeric limits quoted here, 32768 characters of steps and 1024 KB per attachment, are
    // only text. Nothing in this file enforces them, so they must be kept in step with the code
    // that does.
    return lines({
        OV_TR("Ficha de clave"),
        "",
        OV_TR("Cabecera de la ficha"),
        OV_TR("Grupo — Grupo al que pertenece la clave."),
        OV_TR("Título — Nombre visible en el árbol y en el móvil."),
        OV_TR("Usuario — Usuario que se envía al PC."),
        OV_TR("Clave — Contraseña; puede generarla, mostrarla u ocultarla y ver el QR de credencial para el "
              "móvil emparejado."),
        OV_TR("URL — Dirección asociada; el botón la abre en el navegador."),
        OV_TR("Desactivada — La clave no se envía al móvil; tampoco las de un grupo desactivado."),
        OV_TR("Favoritos (★) — Vista previa de los favoritos como en el móvil."),
        OV_TR("Notas — Texto libre de la clave."),
        OV_TR("Icono — Imagen de la clave en el árbol y en el móvil."),
        "",
        OV_TR("Pestaña TOTP (Google Authenticator)"),
        OV_TR("Secreto OTP — En Base32 o como URI otpauth://."),
        OV_TR("Descripción OTP — Nombre que muestra el código."),
        OV_TR("Leer QR — Desde una imagen o con la cámara."),
        OV_TR("Ver código — Muestra el código actual de 6 dígitos."),
        OV_TR("QR OTP — Muestra el QR otpauth para otra app TOTP."),
        "",
        OV_TR("Pestaña Script (Comandos)"),
        OV_TR("Scripts — Varios scripts de tipado por clave, cada uno con su editor y sus comandos "
              "especiales."),
        OV_TR("Todos se exportan en el fichero de despliegue; el primero también en las columnas de script "
              "único."),
        "",
        OV_TR("Pestaña Secuencia"),
        OV_TR("Secuencias — Logins de varios pasos: enviar usuario, clave, URL, OTP o texto, login de "
              "Windows, tecla o atajo, introducir texto, espera y pausa."),
        OV_TR("No se añade Enter automático; no use las macros de flujo como tecla; como máximo 32768 "
              "caracteres de pasos."),
        OV_TR("Se exportan en el fichero de despliegue, no en el QR de credencial."),
        OV_TR("Distribución de teclado — Debe coincidir con el teclado del PC donde está enchufado el "
              "dongle."),
        "",
        OV_TR("Pestaña Texto libre"),
        OV_TR("Texto libre — Texto que el dongle puede escribir en el PC."),
        "",
        OV_TR("Pestaña Adjuntos"),
        OV_TR("Adjuntos — Varios ficheros por clave, de 1024 KB como máximo cada uno."),
        "",
        OV_TR("Pestaña Configuración"),
        OV_TR("Dongle preferente — MAC del dongle al que va esta clave (dentro de la lista blanca)."),
        OV_TR("PIN — PIN de uso de la clave en el móvil."),
        OV_TR("Biometría — El móvil pide huella o clave de acceso antes de enviar."),
        OV_TR("Enter tras envío — El dongle pulsa Enter después de enviar."),
        OV_TR("Ocultar clave — El móvil no muestra la contraseña."),
        OV_TR("Favorito — La clave aparece en la pestaña Favoritos del móvil."),
        OV_TR("Fecha de caducidad — Fecha a partir de la cual la clave se marca como caducada."),
        OV_TR("Historial — Cambios guardados de la clave."),
        OV_TR("No hay casilla para enviar Tab: si hace falta, use un script o una secuencia."),
        "",
        OV_TR("Guardar — Aceptar valida y guarda; Cancelar pregunta solo si hay cambios sin guardar."),
        "",
        OV_TR("Atajos — Ctrl+Enter acepta; Escape cancela; F1 ayuda."),
    });
}

// Body of the pairing window, built the same way as the other long topics. It is selected for the
// htPairing row, whose class name is "TFormPairing".
QString pairingText() {
    return lines({
        OV_TR("Emparejamiento móvil (PAIR)"),
        "",
        OV_TR("Vincula esta base de datos con la app Zandor para Android, que así puede importar las "
              "emisiones «.zandor» y usar los QR cifrados de credenciales y OTP."),
        "",
        OV_TR("UUID — Identificador de la base de datos; solo se puede generar uno nuevo mientras no hay "
              "vínculo."),
        OV_TR("Notas del teléfono — Descripción del móvil con el que se empareja."),
        OV_TR("PIN — Dos PIN de seis dígitos; comuníquelos por otro canal, nunca junto al QR."),
        OV_TR("QR de emparejamiento — También como fichero «.rodazoz1-pair» o como texto copiado; la imagen "
              "PNG solo sirve para escanearla."),
        OV_TR("Confirmación — Tras escanear e introducir el PIN en el móvil, confirme el vínculo."),
        OV_TR("Revocar — Anula el vínculo; los paquetes del vínculo anterior dejan de poder importarse."),
        "",
        OV_TR("Si ya existe vínculo, no se permite un segundo PAIR sin revocar antes."),
        "",
        OV_TR("Atajo — F1 ayuda; Escape cierra."),
    });
}

// Picks the body text for a topic. The four longest topics delegate to their builder functions and
// the rest are built inline. Each call builds a new QString and nothing is cached, so every help
// request rebuilds the text and TranslateHelpText translates it again. htNone, htGeneric and any
// value without a case leave the switch and get the generic text at the end.
QString topicText(THelpTopic topic) {
    switch (topic) {
    case htVaultStart:
        return vaultStartText();
    case htMain:
        return mainText();
    case htClaveEdit:
        return claveEditText();
    case htPairing:
        return pairingText();
    // Body of the group edit window; it reaches here for class "TFormGrupoEdit".
    case htGrupoEdit:
        return lines({
            OV_TR("Edición de grupo"),
            "",
            OV_TR("Los grupos organizan claves en carpetas jerárquicas (como en la app móvil)."),
            "",
            OV_TR(
                "Grupo padre — Combo con ruta completa. Indica dónde se creará o moverá este grupo. No puede "
                "elegirse a sí mismo ni un subgrupo propio como padre."),
            OV_TR("Título — Nombre del grupo visible en el árbol."),
            OV_TR(
                "Icono — Imagen opcional (por defecto carpeta en grupos nuevos). Cargar, Internet, descargar "
                "a fichero o quitar."),
            "",
            OV_TR("Al guardar con padre distinto al original, el grupo se mueve en la jerarquía."),
            "",
            OV_TR("Atajos — Ctrl+Enter acepta; Escape cancela; F1 ayuda."),
        });
    // Body of the settings window, split into password, general options and USB dongle paragraphs
    // by empty elements.
    case htAjustes:
        return lines({
            OV_TR("Ajustes de Zandor Manager"),
            "",
            OV_TR("Contraseña de la base de datos"),
            "",
            OV_TR("Nueva clave / Repetir — Cambia la contraseña de cifrado del vault abierto. Requiere "
                  "confirmación. Tras cambiarla, use la nueva clave en el selector de inicio."),
            OV_TR("Recuerde: si olvida la contraseña, los datos no son recuperables."),
            "",
            OV_TR("Opciones generales"),
            "",
            OV_TR(
                "Enviar tecla Enter tras envío — Valor por defecto para claves nuevas (Zandor escribe Enter "
                "después de usuario/clave/OTP)."),
            "",
            OV_TR("Dongle Zandor (USB)"),
            "",
            OV_TR("Consultar versión firmware — Lee versión, puerto COM, MAC y estado del certificado del "
                  "dongle conectado (protocolo PROV1)."),
            OV_TR("Actualizar firmware — No está disponible desde Zandor Manager: se hace con la herramienta "
                  "del fabricante o a través de soporte."),
            "",
            OV_TR("Probar informe de error — Abre el diálogo de informe de excepciones (soporte)."),
            "",
            OV_TR("Atajos — Ctrl+Enter cierra; Escape cancela; F1 ayuda."),
        });
    // Body of the search results window that the main window's search opens.
    case htClaveSearch:
        return lines({
            OV_TR("Resultados de búsqueda"),
            "",
            OV_TR("Muestra grupos y claves que coinciden con el texto buscado en la pantalla principal."),
            "",
            OV_TR("Columnas — Tipo (Grupo/Clave), Nombre, Detalle (ruta o usuario)."),
            OV_TR(
                "Seleccione una fila y pulse Aceptar, doble clic, Enter o Espacio para ir a ese elemento en "
                "el árbol principal."),
            "",
            OV_TR("Atajo — F1 ayuda."),
        });
    // Body of the password generator window; it reaches here for class "TFormGenClave".
    case htGenClave:
        return lines({
            OV_TR("Generador de contraseñas"),
            "",
            OV_TR("Longitud — Número de caracteres (spin)."),
            OV_TR("Mayúsculas / Minúsculas / Dígitos / Especiales — Conjuntos de caracteres a usar."),
            OV_TR("Caracteres especiales — Conjunto personalizado (editable)."),
            OV_TR("Generar — Rellena el campo de resultado con una clave aleatoria."),
            OV_TR("Las opciones se recuerdan entre sesiones."),
            "",
            OV_TR("Aceptar copia la clave generada al campo Clave de la ficha; Cancelar descarta."),
            "",
            OV_TR("Atajo — F1 ayuda."),
        });
    // Command picker in its full mode. Class lookup alone always yields this topic for
    // "TFormScriptCmds", so the keys-only text below needs the separate check done in
    // HelpTopicForForm.
    case htScriptCmds:
        return lines({
            OV_TR("Comandos especiales del script Zandor"),
            "",
            OV_TR("Misma lista que Zandor Android, agrupada en Teclas / Control / Alt / Win / CAD / Flujo."),
            "",
            OV_TR("Teclas — {ENTER} {TAB} {ESC} {BACKSPACE}."),
            OV_TR("Control — {CTRL+C} {CTRL+V} {CTRL+X} {CTRL+A} {CTRL+S} (acordes; FW ≥ 1.20)."),
            OV_TR("Alt — {ALT+F4} {ALT+TAB}."),
            OV_TR("Win — {WIN+L} {WIN+D} {WIN+E}."),
            OV_TR("CAD — {CAD} / {CTRL+ALT+DEL} (Ctrl+Alt+Supr; login Windows; FW ≥ 1.20)."),
            OV_TR("Flujo — {PAUSE} {STOP} {DELAY:ms} {MSG:texto}."),
            "",
            OV_TR("También puede escribir acordes libres, p. ej. {CTRL+F5} o {ALT+A}."),
            OV_TR("El primer script de la clave viaja en el paquete DEPLOY (.zandor); no en CRED QR. Puede "
                  "haber "
                  "varios scripts por clave en el Manager; el editor se abre desde la pestaña Script de la "
                  "ficha."),
            "",
            OV_TR("Seleccione una fila e Insertar (o doble clic) para añadir el comando al script."),
            "",
            OV_TR("Atajo — F1 ayuda."),
        });
    // Keys-only mode of the same picker window. HelpTopicForForm returns this topic when the
    // picker reports KeysOnly(), and kTopics gives it a caption with a null class name so that
    // class lookup never returns it.
    case htScriptKeyCmds:
        return lines({
            OV_TR("Teclas para pasos de secuencia"),
            "",
            OV_TR(
                "Lista de teclas y acordes para el tipo de paso «Tecla / atajo» (ADR-0027). No incluye "
                "macros "
                "de Flujo de scripts: la espera y la pausa se añaden como tipos de paso aparte en el editor "
                "de secuencia."),
            "",
            OV_TR("Teclas — {ENTER} {TAB} {ESC} {BACKSPACE}."),
            OV_TR("Control / Alt / Win — acordes (firmware ≥ 1.20)."),
            OV_TR("CAD — {CAD} (Ctrl+Alt+Supr; firmware ≥ 1.20)."),
            "",
            OV_TR("También puede escribir acordes libres, p. ej. {CTRL+F5} o {ALT+A}."),
            OV_TR("Seleccione una fila e Insertar (o doble clic) para rellenar la tecla."),
            "",
            OV_TR("Atajo — F1 ayuda."),
        });
    // Body of the sequence editor window. Its 32768-character limit repeats the one stated in the
    // entry form text, so both texts need changing together.
    case htSecuenciaEdit:
        return lines({
            OV_TR("Edición de secuencia de login"),
            "",
            OV_TR("Define una secuencia multi-paso independiente de los scripts (ADR-0027)."),
            "",
            OV_TR("Descripción — Nombre visible en la lista y en el menú de Zandor («Secuencia: …»)."),
            OV_TR("Notas — Texto libre (no se envía al tipar)."),
            OV_TR("Pasos — Lista ordenada. Tipos: enviar usuario/clave/URL/OTP/texto libre, login Windows (± "
                  "CAD), tecla/atajo, introducir texto, espera (ms), pausa."),
            "",
            OV_TR("El Enter de la ficha no se aplica a los campos tipados: si hace falta Enter, añádalo como "
                  "tecla. No use {PAUSE}/{STOP}/{DELAY}/{MSG} como tecla."),
            OV_TR("Tope: 32768 caracteres en el JSON de pasos."),
            "",
            OV_TR("Se exporta en DEPLOY (secuencias[], dataVersion 4); no va en CRED QR."),
            "",
            OV_TR("Atajos — Ctrl+Enter acepta; Escape cancela; F1 ayuda."),
        });
    // One QR window serves three contexts, so a single text describes all of them instead of one
    // topic per context.
    case htQr:
        return lines({
            OV_TR("Visualización de código QR"),
            "",
            OV_TR("Muestra un QR según el contexto desde el que se abrió:"),
            OV_TR("- PAIR — Emparejamiento móvil (UUID + PIN cifrado)."),
            OV_TR("- CRED — Credencial cifrada para el móvil emparejado (usuario, clave, OTP…)."),
            OV_TR("- OTP — URI otpauth para Google Authenticator u otra app TOTP."),
            "",
            OV_TR("Guardar fichero — Exporta el mismo texto cifrado que lleva el QR (.rodazoz1-pair / "
                  ".rodazoz1-cred) para abrirlo en Zandor Android sin escanear."),
            OV_TR(
                "Guardar imagen — PNG del QR (útil para escanear en pantalla o imprimir; no es el fichero de "
                "importación de la app)."),
            OV_TR("Copiar texto — Copia el payload al portapapeles para pegarlo o enviarlo."),
            OV_TR("El PIN de emparejamiento debe comunicarse por otro canal."),
            "",
            OV_TR("Atajo — F1 ayuda; Escape cierra."),
        });
    // Body of the live code window; it reaches here for class "TFormOtpShow".
    case htOtpShow:
        return lines({
            OV_TR("Código TOTP en vivo"),
            "",
            OV_TR("Muestra la descripción OTP (campo de la ficha, no el título), el código de 6 dígitos "
                  "actual y "
                  "un reloj con la cuenta atrás de la ventana de 30 segundos."),
            "",
            OV_TR("El código se actualiza automáticamente cada pocos instantes."),
            "",
            OV_TR("Atajo — F1 ayuda; Escape cierra."),
        });
    // Body of the camera scanning window; it reaches here for class "TFormOtpCamera".
    case htOtpCamera:
        return lines({
            OV_TR("Escanear OTP con cámara"),
            "",
            OV_TR("Use la webcam para leer un QR otpauth o secret OTP. Requiere driver de vídeo (VFW en "
                  "Windows)."),
            "",
            OV_TR(
                "Enfoque el QR en el recuadro y confirme la captura. El secret y la descripción se rellenan "
                "en la ficha de clave."),
            "",
            OV_TR("Atajo — F1 ayuda; Escape cancela."),
        });
    // Body of the history window defined in uhistorialclave.cpp. Its row in kTopics uses the class
    // name "TFormHistorialClave".
    case htHistorial:
        return lines({
            OV_TR("Historial de cambios de la clave"),
            "",
            OV_TR("Lista snapshots guardados al modificar campos sensibles. Seleccione una fecha para ver el "
                  "contenido JSON legible de esa versión (solo consulta)."),
            "",
            OV_TR("Atajo — F1 ayuda; Escape cierra."),
        });
    // Body of the icon links window; it reaches here for class "TFormIconWeb".
    case htIconWeb:
        return lines({
            OV_TR("Fuentes de iconos en Internet"),
            "",
            OV_TR("Enlaces a sitios donde descargar iconos libres (Iconmonstr, Icons8, Pixabay, etc.). "
                  "Seleccione una fila y Aceptar para abrir la URL en el navegador."),
            "",
            OV_TR("Atajo — F1 ayuda."),
        });
    // Neither topic has a body of its own. They break out of the switch instead of returning, so
    // they fall through to the generic text after it.
    case htNone:
    case htGeneric:
        break;
    }
    // Generic body, returned for htNone, htGeneric and any value without a case. ShowHelpTopic
    // already turns htNone into htGeneric, and both paths end here.
    return lines({
        OV_TR("Ayuda contextual"),
        "",
        OV_TR("Pulse F1 en la pantalla principal o en un diálogo para abrir la ayuda de ese apartado."),
        "",
        OV_TR("Zandor Manager administra bases de credenciales cifradas, emparejamiento con móvil Zandor y "
              "emisión hacia dongles USB. La contraseña de la base no se puede recuperar si se pierde."),
    });
}

} // namespace

// Linear scan in table order, where the first row whose non-null ClassName equals className
// exactly (case-sensitive) wins. Rows with a null ClassName are skipped, so htScriptKeyCmds never
// comes from here. For example, "TFormScriptCmds" gives htScriptCmds, while an empty string, a
// differently cased name or a subclass's own class name gives htNone.
THelpTopic HelpTopicForFormClass(const QString& className) {
    for (const TopicClass& t : kTopics)
        if (t.ClassName && className == QLatin1String(t.ClassName)) return t.Topic;
    return htNone;
}

// Scans kTopics by topic value. Each topic occurs at most once in the table, so the first match is
// the only one. htGeneric and htNone have no row and get kGenericCaption.
QString HelpTopicCaption(THelpTopic topic) {
    for (const TopicClass& t : kTopics)
        if (t.Topic == topic) return QString::fromUtf8(t.Caption);
    return QString::fromUtf8(kGenericCaption);
}

// Gives outside callers the body built by topicText in the anonymous namespace. The result is
// still in the source language and needs TranslateHelpText before it is shown.
QString HelpTopicText(THelpTopic topic) {
    return topicText(topic);
}

QString TranslateHelpText(const QString& text) {
    // Splitting on LF keeps the blank paragraph separators as empty items, so the line count and
    // order survive translation.
    QStringList out = text.split(QLatin1Char('\n'));
    for (QString& line : out)
        if (!line.isEmpty()) line = TranslateTR(line);
    return out.join(QLatin1Char('\n'));
}
