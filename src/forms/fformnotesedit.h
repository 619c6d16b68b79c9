#pragma once
// A large modal editor for a notes text, with a read-only mode and a question before discarding
// changes.
#include "forms/fformbase.h"

#include <functional>

class QPlainTextEdit;

class TFormNotesEdit : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormNotesEdit(QWidget* parent = nullptr);

    QPlainTextEdit* memoNotas = nullptr;

    void SetNotes(const QString& text);
    // The edited text; the text as it was given when nothing was changed (so that its own line
    // breaks survive).
    QString Notes() const;
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return FReadOnly; }
    void ApplyReadOnlyMode();
    // The memo's text differs from the loaded one (never in read-only mode).
    bool HasUnsavedChanges() const;

    // The memo's text: the unsaved-changes question of the base editor.
    QVariantList EditorValues() const override;
    void btAceptarClick() override;

protected:
    void FormShow() override;

private:
    bool FReadOnly = false;
    QString FLoadedText;  // as given
    QString FLoadedShown; // as the memo shows it
};

// Edits a notes text; the caption is "Editor de notas" (translated), followed by " — " and the
// section when given. True when the user accepted (text then holds the new notes).
bool EditNotesDialog(QString& text, const QString& sectionCaption, bool readOnly);
// Edits a memo's text (read-only when the memo is) and writes it back on OK. False for null.
bool EditNotesFromMemo(QPlainTextEdit* memo, const QString& sectionCaption);
// Runs action on a double click in the memo.
void OnMemoDoubleClick(QPlainTextEdit* memo, std::function<void()> action);
// A double click in the memo opens it in the notes editor (EditNotesFromMemo); the section caption
// is read at that moment.
void EditNotesOnDoubleClick(QPlainTextEdit* memo, std::function<QString()> sectionCaption);
// The notes editor's section caption from the heading of the notes (a label's text, a group's
// title): without accelerator and blanks, or the translated fallback when that is empty.
QString NotesSectionCaption(const QString& heading, const QString& fallback = QStringLiteral("Notas"));
