// GoogleTest main for the tests of a small screen: the program's own
// application set-up, on the offscreen platform with two screens side by side
// at scale factor 2. The first holds the window's designed place and is smaller
// than the window; the second, larger one lies to its right.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "app/application.h"

int main(int argc, char** argv) {
    char path[] = "/tmp/melodex-screens-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 2;
    const std::string config =
        R"({"screens": [)"
        R"({"name": "petit", "x": 0, "y": 0, "width": 960, "height": 640},)"
        R"({"name": "voisin", "x": 960, "y": 0, "width": 2560, "height": 1600}]})";
    const bool written = write(fd, config.data(), config.size()) == ssize_t(config.size());
    close(fd);
    if (!written) return 2;
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + path);
    qputenv("QT_SCALE_FACTOR", "2");
    int result = 0;
    {
        QApplication app(argc, argv);
        std::remove(path);
        melodex::setUpApplication(app);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
