#pragma once
// The application object. Every event handler of the program runs inside notify(), so this is
// where an error escaping a handler ends that handler and is shown to the user, after which the
// program keeps running.

#include <QApplication>

namespace kivra::ui {
class UiServices;
}

namespace kivra::app {

inline constexpr char kProductCaption[] = "Kivra v2.1";

// The text of the general error box: a full stop is added when the last character's code is
// above that of the full stop (letters, digits, "?"), not after ".", "!" or a space.
QString ErrorBoxText(const QString& message);

// Shows an error that ended a handler: a box captioned with the product caption.
void ShowErrorBox(ui::UiServices& services, const QString& message);

class KivraApplication : public QApplication {
    Q_OBJECT
public:
    KivraApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    void SetUiServices(ui::UiServices* services) { m_services = services; }

private:
    ui::UiServices* m_services = nullptr;
};

} // namespace kivra::app
