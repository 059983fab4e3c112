// The test drive of a product build: never asked for, whatever the environment says.
#include "app/testdrive.h"

namespace kivra::app {

std::unique_ptr<TestDrive> TestDrive::FromEnvironment() {
    return nullptr;
}

void TestDrive::Start(TMainForm&) {}

} // namespace kivra::app
