#pragma once
// F1 in every window: the topic of the window in front, shown in the read-only text viewer.
#include "workspace/uhelpcontent.h"

class QWidget;

// Set (true) on a command-picker window opened for a sequence step: F1 then shows the keys-only topic.
inline constexpr const char* C_HELP_KEYS_ONLY_PROP = "ovHelpKeysOnly";
// The class of the command picker, whose topic depends on that mode.
inline constexpr const char* C_SCRIPT_CMDS_CLASS = "TFormScriptCmds";

// The topic F1 shows for a window (htNone: the window has no help).
THelpTopic HelpTopicForForm(const QWidget* form);
// Shows a topic in the text viewer, translated; htNone shows the generic topic.
void ShowHelpTopic(THelpTopic topic);
// The F1 hook of the base forms (and of the main window): true when it showed a topic.
bool HandleHelpKeyForForm(QWidget* form);
// Installs HandleHelpKeyForForm as the base forms' F1 hook.
void RegisterZandorManagerHelp();
