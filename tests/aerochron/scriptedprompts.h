#pragma once
// Prompts that answer from a script instead of a person: while an object lives it is the process's
// prompts (SetPrompts), and every file dialog, folder dialog, dialog object and message box takes the
// next answer of its kind, in order. A prompt with no answer left gets the "cancelled" answer (an empty
// name, QDialog::Rejected, QMessageBox::Cancel) and is marked unexpected. Every prompt is recorded.
#include "applications/aerochron/prompts.h"

#include <QStringList>
#include <deque>
#include <functional>

namespace aerochron::test
{
class ScriptedPrompts : public Prompts
{
public:
    struct Asked
    {
        QString kind; // "open", "save", "directory", "dialog", "question", "critical", "warning", "information"
        QString caption;
        QString text; // the message, or the filter of a file dialog
    };

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    // Answers, each used once in order.
    void AnswerFileName(const QString& name) { fileNames.push_back(name); }
    void AnswerButton(QMessageBox::StandardButton button) { buttons.push_back(button); }
    // A dialog object is handed to the function, which may set it up (select a file, change its folder)
    // and returns its result code.
    void AnswerDialog(std::function<int(QDialog&)> answer) { dialogs.push_back(std::move(answer)); }

    const std::vector<Asked>& Prompted() const { return asked; }
    int Unexpected() const { return unexpected; }

    QString getOpenFileName(QWidget*, const QString& caption, const QString&, const QString& filter) override;
    QString getSaveFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                            QString* selectedFilter = nullptr) override;
    QString getExistingDirectory(QWidget*, const QString& caption, const QString&, QFileDialog::Options) override;
    int exec(QDialog& dialog) override;
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override;
    QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) override;

private:
    QString NextFileName(const QString& kind, const QString& caption, const QString& text);
    QMessageBox::StandardButton NextButton(const QString& kind, const QString& caption, const QString& text);

    std::deque<QString> fileNames;
    std::deque<QMessageBox::StandardButton> buttons;
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<Asked> asked;
    int unexpected = 0;
};
} // namespace aerochron::test
