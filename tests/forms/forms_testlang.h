#pragma once
// Runs a test with a language's compiled-in catalogue active, as the program runs, and leaves no
// catalogue active afterwards.
#include "base/ovlang.h"
#include "base/uilang.h"

#include <QLocale>
#include <QString>

struct TScopedTestLanguage {
    explicit TScopedTestLanguage(const QString& code) { Active = ActivateAppLanguage(code); }
    ~TScopedTestLanguage() {
        QLocale::setDefault(PrevLocale);
        ResetTransToSourceMap();
        OvLangSetPoContent(QString(), QString());
        OvLangSetResolveMsgid(nullptr);
    }
    TScopedTestLanguage(const TScopedTestLanguage&) = delete;
    TScopedTestLanguage& operator=(const TScopedTestLanguage&) = delete;
    QLocale PrevLocale; // the default locale before (activation changes it)
    bool Active = false;
};
