#pragma once
// F1 in every window: the topic of the window in front, shown in the read-only text viewer.
#include "workspace/uhelpcontent.h"

class QWidget;

// The topic F1 shows for a window (htNone: the window has no help); the token picker gets the
// sequence keys topic in its keys-only mode.
THelpTopic HelpTopicForForm(const QWidget* form);
// Shows a topic in the text viewer, translated; htNone shows the generic topic.
void ShowHelpTopic(THelpTopic topic);
// The F1 hook of the base forms (and of the main window): true when it showed a topic.
bool HandleHelpKeyForForm(QWidget* form);
// Installs HandleHelpKeyForForm as the base forms' F1 hook.
void RegisterZandorManagerHelp();
