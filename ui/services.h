#pragma once
// Services of the desktop that the program asks for but must never block a test on: message
// boxes, the program's own modal dialogs, the help window, the browser, the file-save and print
// dialogs. The program talks to
// this interface; QtUiServices shows real dialogs, tests install a recording double.

#include <QString>
#include <QUrl>

class QDialog;
class QPrinter;
class QWidget;

namespace kivra::ui {

enum class MessageIcon { Information, Warning, Error };

// What a file-save dialog offers: its filters in Qt's form ("Text Document (*.txt);;All Files
// (*)"), the suffix added to a name typed without one, and the name proposed at first.
struct SaveFileDialog {
    QString filter;
    QString defaultSuffix;
    QString fileName;
    // Whether choosing an existing file asks before replacing it.
    bool confirmOverwrite = true;
};

class UiServices {
public:
    virtual ~UiServices() = default;

    // A modal box with one OK button.
    virtual void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) = 0;
    // Shows one of the program's dialogs modally and returns its result once it is closed.
    virtual int ExecDialog(QDialog& dialog) = 0;
    // Shows the contents page of the help file; false when it cannot be shown.
    virtual bool ShowHelp(const QString& helpFile) = 0;
    // Opens a web address in the user's browser; failures are not reported.
    virtual void OpenUrl(const QUrl& url) = 0;
    // The print dialog on `printer`: true when the user chose to print, with the printer set
    // up as chosen; false when cancelled.
    virtual bool ShowPrintDialog(QPrinter& printer) = 0;
    // The file-save dialog: the chosen file's path, or empty when cancelled.
    virtual QString GetSaveFileName(const SaveFileDialog& dialog) = 0;
};

// The services of the running desktop.
class QtUiServices : public UiServices {
public:
    explicit QtUiServices(QWidget* dialogParent = nullptr) : m_parent(dialogParent) {}
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override;
    int ExecDialog(QDialog& dialog) override;
    bool ShowHelp(const QString& helpFile) override;
    void OpenUrl(const QUrl& url) override;
    bool ShowPrintDialog(QPrinter& printer) override;
    QString GetSaveFileName(const SaveFileDialog& dialog) override;

private:
    QWidget* m_parent;
};

} // namespace kivra::ui
