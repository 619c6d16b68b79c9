#pragma once
// The help topics of the program: which window class selects which topic, each topic's caption and
// its text. Texts are Spanish source texts with LF line ends; each line is one catalogue text, so
// a topic is translated line by line (TranslateHelpText).
#include <QString>

enum THelpTopic {
    htNone,
    htVaultStart,
    htMain,
    htClaveEdit,
    htGrupoEdit,
    htPairing,
    htAjustes,
    htClaveSearch,
    htGenClave,
    htScriptCmds,
    htScriptKeyCmds,
    htSecuenciaEdit,
    htQr,
    htOtpShow,
    htOtpCamera,
    htHistorial,
    htIconWeb,
    htGeneric
};

// The topic of a window class (exact class name); htNone for a class without help. The keys-only
// mode of the command picker is decided by the caller (HandleHelpKeyForForm).
THelpTopic HelpTopicForFormClass(const QString& className);
// Spanish caption; "Zandor Manager — Ayuda" for htGeneric and any value without a caption of its own.
QString HelpTopicCaption(THelpTopic topic);
// Spanish text; htNone gives the generic text.
QString HelpTopicText(THelpTopic topic);
// Translates a help text line by line in the active language (blank lines stay blank).
QString TranslateHelpText(const QString& text);
