#include "app/application.h"
#include "ui/services.h"

int main(int argc, char** argv) {
    kivra::app::KivraApplication app(argc, argv);
    kivra::ui::QtUiServices services;
    app.SetUiServices(&services);
    return app.exec();
}
