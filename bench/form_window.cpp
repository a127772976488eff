// SPDX-License-Identifier: MIT

// A third yardstick for start-up: tiempo's own window (the same form description, the
// same icon) without the request, reply table and bindings behind it.

#include "ui_Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Ui::TForm1 form;
    form.setupUi(&window);
    window.setWindowIcon(QIcon(QStringLiteral(":/tiempo/tiempo.png")));
    window.show();
    return app.exec();
}
