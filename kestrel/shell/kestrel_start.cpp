#include "kestrel/shell/kestrel_start.h"

#include <clocale>

#include "platform/ui_thread.h"
#include "shared/ui/program_start.h"

std::unique_ptr<QApplication> StartAsKestrel(char** argv) {
    ChooseX11WhenDisplayed();
    SendPicturesThroughTheConnection();
    RequireDisplay();
    // The application object keeps a reference to its count of arguments.
    static int qt_argc = 1;
    auto app = std::make_unique<QApplication>(qt_argc, argv);
    setlocale(LC_NUMERIC, "C");
    kp::MarkUiThread();
    return app;
}
