#include "app/application.h"
#include "app/startup.h"

int main(int argc, char* argv[]) {
    zembrel::app::Application application(argc, argv);
    return zembrel::app::Run(QCoreApplication::applicationDirPath());
}
