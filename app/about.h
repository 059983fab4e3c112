#pragma once
// The About box: the product picture with the product name, its trademark sign and a one-line
// notice. A click on the picture, the name or the notice closes it.

#include <QDialog>

class QLabel;

namespace kivra::ui {
class UiServices;
}

namespace kivra::app {

class Tfrm_About : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_About(QWidget* parent = nullptr);

    QLabel* img_About = nullptr;
    QLabel* lbl_Product = nullptr;
    QLabel* lbl_TM = nullptr;
    QLabel* lbl_Notice = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Creates a fresh About box, shows it modally over `parent` through the dialog service and
// destroys it once it is closed.
void ShowAboutBox(ui::UiServices& services, QWidget* parent);

} // namespace kivra::app
