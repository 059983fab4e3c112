#pragma once
// A stand-in for the desktop's dialogs: records what the program asked to show instead of
// blocking the test on a modal box.

#include "ui/services.h"

#include <QFile>
#include <QList>
#include <QPrinter>
#include <QStringList>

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
    // Shows help whenever the file is there, as the real help window does.
    bool ShowHelp(const QString& helpFile) override {
        helpRequests.append(helpFile);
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

    QStringList MessageTexts() const {
        QStringList texts;
        for (const Message& message : messages)
            texts.append(message.text);
        return texts;
    }

    QList<Message> messages;
    QStringList helpRequests;
    QList<QUrl> urls;
    QString printToPdf;
    int printDialogs = 0;
};

} // namespace kivra::test
