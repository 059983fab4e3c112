#pragma once
// A stand-in for the desktop's dialogs: records what the program asked to show instead of
// blocking the test on a modal box.

#include "ui/services.h"

#include <QDialog>
#include <QFile>
#include <QList>
#include <QPrinter>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace kivra::test {

class RecordingUiServices : public ui::UiServices {
public:
    struct Message {
        QString caption;
        QString text;
        ui::MessageIcon icon;
    };

    void ShowMessage(const QString& caption, const QString& text, ui::MessageIcon icon) override {
        messages.append({caption, text, icon});
    }
    // Records the dialog's caption. With `onDialog` set, the dialog is shown (without blocking)
    // and handed to it, as to a user; a dialog the user left open is then cancelled.
    int ExecDialog(QDialog& dialog) override {
        dialogs.append(dialog.windowTitle());
        if (!onDialog)
            return QDialog::Rejected;
        dialog.show();
        onDialog(dialog);
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result();
    }
    // Shows help whenever the file is there, as the real help window does; with `helpError`
    // set, the request fails with that error instead.
    bool ShowHelp(const QString& helpFile) override {
        helpRequests.append(helpFile);
        if (!helpError.isEmpty())
            throw std::runtime_error(helpError.toStdString());
        return QFile::exists(helpFile);
    }
    void OpenUrl(const QUrl& url) override { urls.append(url); }
    // Answers the print dialog as the test set it: print to the PDF file `printToPdf`, or
    // cancel when it is empty.
    bool ShowPrintDialog(QPrinter& printer) override {
        ++printDialogs;
        if (printToPdf.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printToPdf);
        return true;
    }

    // Records the save dialog and answers with `saveFileName` (empty: cancelled).
    QString GetSaveFileName(const ui::SaveFileDialog& dialog) override {
        saveDialogs.append(dialog);
        return saveFileName;
    }

    QStringList MessageTexts() const {
        QStringList texts;
        for (const Message& message : messages)
            texts.append(message.text);
        return texts;
    }

    QList<Message> messages;
    QStringList dialogs;
    std::function<void(QDialog&)> onDialog;
    QString helpError;
    QStringList helpRequests;
    QList<QUrl> urls;
    QString printToPdf;
    int printDialogs = 0;
    QList<ui::SaveFileDialog> saveDialogs;
    QString saveFileName;
};

} // namespace kivra::test
