// SPDX-License-Identifier: MIT

// A second yardstick for start-up: the least a window that shows text does, so that the
// font set-up any such window pays can be told apart from tiempo's own cost.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Iniciar"));
    window.setWindowTitle(QStringLiteral("minimal"));
    window.show();
    return app.exec();
}
