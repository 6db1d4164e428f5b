// vantok-e2e-client: the real client's start-up, driven by line commands on stdin (see
// driver.h). "--time-scale X" runs the client's clock X times real time.
#include <QApplication>

#include <cstdlib>
#include <cstring>

#include "app/startup/run_client.h"
#include "crypto/random_byte.h"
#include "platform/clock.h"
#include "platform/freed_memory.h"
#include "tests/e2e_client/driver.h"

int main(int argc, char** argv) {
    LimitMallocArenas();
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--time-scale") == 0)
            SetTimeScale(std::atof(argv[i + 1]));
    RandomSeed();
    QApplication app(argc, argv);
    TE2eDriver driver;
    return RunClient(app, [&driver] { driver.Start(); });
}
