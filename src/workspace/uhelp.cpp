#include "workspace/uhelp.h"

#include "forms/fformbase.h"
#include "forms/fforminfomemo.h"
#include "workspace/uscriptcmds.h"

#include <QWidget>

THelpTopic HelpTopicForForm(const QWidget* form) {
    if (!form) return htNone;
    if (const auto* picker = qobject_cast<const TFormScriptCmds*>(form))
        return picker->KeysOnly() ? htScriptKeyCmds : htScriptCmds;
    return HelpTopicForFormClass(OvClassNameOf(form));
}

void ShowHelpTopic(THelpTopic topic) {
    if (topic == htNone) topic = htGeneric;
    // The viewer translates its caption; the text is translated here line by line, because each line
    // is its own catalogue text.
    ShowFormInfoMemoTR(nullptr, HelpTopicCaption(topic), TranslateHelpText(HelpTopicText(topic)));
}

bool HandleHelpKeyForForm(QWidget* form) {
    const THelpTopic topic = HelpTopicForForm(form);
    if (topic == htNone) return false;
    ShowHelpTopic(topic);
    return true;
}

void RegisterZandorManagerHelp() {
    OvFormHelpHandler = &HandleHelpKeyForForm;
}
